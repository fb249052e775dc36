// CServerSocket: the debug server's listening socket and its connections, polled per frame.
#pragma once

#include "net/server_actor.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

struct CServerLimits {
    std::size_t maxConnections = 16;
    std::size_t readBytesPerPoll = 64 * 1024; // per connection: a flood cannot stall a frame
    std::chrono::milliseconds idleTimeout { 10000 }; // a silent client is dropped after this
};

class CServerSocket {
public:
    // Where start stopped: the step code recorded with the system error.
    enum STEP { STEP_NONE, STEP_RESOLVE, STEP_SOCKET, STEP_OPTIONS, STEP_BIND, STEP_LISTEN };

    using CLimits = CServerLimits;

    explicit CServerSocket(std::unique_ptr<CActorFactory> factory, CLimits limits = {});
    ~CServerSocket();
    CServerSocket(const CServerSocket&) = delete;
    CServerSocket& operator=(const CServerSocket&) = delete;

    // Listens on address (numeric; "" = 127.0.0.1) and port (0 = any free port). Error flag;
    // a failure leaves the server inactive with getStep and getSystemError set.
    bool start(const std::string& address, uint16_t port);
    // One pass, never waiting: accept, read, hand to the actors, send, close.
    void poll();

    bool isActive() const { return listener_ >= 0; }
    uint16_t getPort() const { return port_; }
    STEP getStep() const { return step_; }
    int getSystemError() const { return systemError_; }
    std::size_t getConnectionCount() const { return connections_.size(); }

    // True when the numeric address is a loopback one.
    static bool isLoopbackAddress(const std::string& address);

private:
    struct CConnection {
        int socket = -1;
        std::unique_ptr<CActor> actor;
        std::chrono::steady_clock::time_point lastActivity;
        bool peerClosed = false;
        bool failed = false;
    };

    bool fail(STEP step, int error);
    void acceptPending();
    void readFrom(CConnection& connection);
    void sendTo(CConnection& connection);
    bool isFinished(const CConnection& connection, std::chrono::steady_clock::time_point now) const;
    static void closeConnection(CConnection& connection);

    std::unique_ptr<CActorFactory> factory_;
    CLimits limits_;
    int listener_ = -1;
    uint16_t port_ = 0;
    STEP step_ = STEP_NONE;
    int systemError_ = 0;
    std::vector<CConnection> connections_;
};

} // namespace velmora
