// CProcessCommunication: the debugger link over POSIX shared memory and named semaphores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace velmora {

// Both sides share one mapping holding one message at a time: uint32 little-endian
// length, then the bytes. The engine writes and posts "<base>_server"; the debugger reads,
// writes its reply and posts "<base>_client". The debugger creates the three objects, the
// engine only opens them, and only when they belong to the same user with mode 0600.
class CProcessCommunication {
public:
    enum ROLE { ROLE_ENGINE = 0, ROLE_DEBUGGER = 1 };

    static constexpr const char* kDefaultName = "Velmora_Debug";
    static constexpr std::size_t kDefaultMappingSize = (1u << 20) + 4;
    static constexpr std::size_t kMaxMappingSize = 64u << 20;

    // The engine's side opens existing objects; the debugger's side creates them anew
    // (replacing stale ones of its own user) and removes them when it goes.
    CProcessCommunication(
        ROLE role, std::string baseName = kDefaultName, std::size_t mappingSize = kDefaultMappingSize);
    ~CProcessCommunication();
    CProcessCommunication(const CProcessCommunication&) = delete;
    CProcessCommunication& operator=(const CProcessCommunication&) = delete;

    bool isConnected() const { return memory_ != nullptr; }
    bool isWaiting() const { return waiting_; }
    std::size_t getQueueLength() const { return queue_.size(); }
    // The largest message the mapping holds.
    std::size_t getCapacity() const { return size_ > 4 ? size_ - 4 : 0; }
    // Why the link is not connected ("" when it is).
    const std::string& getError() const { return error_; }

    // ---- the engine's side ----
    // True when refused: not connected, or longer than the mapping holds. While a reply
    // is awaited the message joins the queue.
    bool send(const void* bytes, std::size_t length);
    // Once per frame, never waiting: takes the reply, then sends the oldest queued message.
    void poll();
    // Shutdown: waits up to timeoutMs for replies until the queue is sent; true when done.
    bool flush(int timeoutMs);
    // Receives the debugger's replies (the text without its terminating zero byte).
    void setReplyHandler(std::function<void(const std::string&)> handler)
    {
        replyHandler_ = std::move(handler);
    }

    // ---- the debugger's side ----
    // Waits up to timeoutMs for a message from the engine; error flag (timeout, refused).
    bool receive(std::string& message, int timeoutMs);
    // Answers the message received; error flag.
    bool reply(const void* bytes, std::size_t length);

    // ---- for tests: what a lying peer could leave in the mapping ----
    void writeRawLength(uint32_t length);

private:
    bool openObjects();
    bool createObjects();
    bool write(const void* bytes, std::size_t length);
    bool readMessage(std::string& message);
    void takeReply();
    bool fail(std::string error);
    void closeObjects();

    ROLE role_;
    std::string baseName_;
    std::size_t size_;
    uint8_t* memory_ = nullptr;
    // The two named semaphores, kept out of this header so users see no platform types.
    struct CEvents;
    std::unique_ptr<CEvents> events_;
    bool waiting_ = false;
    std::deque<std::string> queue_;
    std::function<void(const std::string&)> replyHandler_;
    std::string error_;
};

} // namespace velmora
