// CActor and CActorFactory: what one connection of a server does with the bytes it gets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace velmora {

// Sockets stay with the server: an actor sees bytes in and queues bytes out, so the HTTP
// logic runs in tests and fuzzers without a network.
class CActor {
public:
    virtual ~CActor() = default;
    virtual void receive(const uint8_t* bytes, std::size_t length) = 0;
    // The peer closed its sending side; nothing more will arrive.
    virtual void finish() { }

    bool hasOutput() const { return !responses_.empty(); }
    // The oldest queued buffer; the server drops what it sent with consume.
    const std::string& frontOutput() const { return responses_.front(); }
    void consume(std::size_t sent);
    // No more requests are read: the connection closes once the queue is sent.
    bool isClosing() const { return closing_; }

protected:
    void queue(std::string bytes);
    void closeAfterSending() { closing_ = true; }

private:
    std::deque<std::string> responses_;
    bool closing_ = false;
};

class CActorFactory {
public:
    virtual ~CActorFactory() = default;
    virtual std::unique_ptr<CActor> createActor() = 0;
};

} // namespace velmora
