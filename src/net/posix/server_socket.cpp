// CServerSocket: non-blocking accept, read and send over POSIX sockets.
#include "net/posix/server_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {
namespace {

// Runs a non-blocking TCP listener that its owner drives by calling poll each frame. Each accepted
// connection gets an actor from the factory, which takes the received bytes and supplies the
// output. start resolves a numeric address, binds, listens and records the bound port; a failure
// is kept as a step plus a system error. poll accepts waiting clients, moves bytes in and out of
// each actor, then closes connections that failed, finished or stayed idle past the limit. No call
// waits on the network.
bool setNonBlocking(int socket)
{
    int flags = fcntl(socket, F_GETFL, 0);
    // Returns true when either fcntl call fails.
    return flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0;
}

void setNoDelay(int socket)
{
    int on = 1;
    // Disables Nagle's delay so that small answers go out at once; the result is ignored.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

CServerSocket::CServerSocket(std::unique_ptr<CActorFactory> factory, CLimits limits)
    : factory_(std::move(factory))
    , limits_(limits)
{
}

CServerSocket::~CServerSocket()
{
    for (CConnection& connection : connections_)
        closeConnection(connection);
    if (listener_ >= 0)
        close(listener_);
}

bool CServerSocket::isLoopbackAddress(const std::string& address)
{
    in_addr v4 {};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Returns true for use as the caller's error flag, and leaves step_ and systemError_ for getStep
// and getSystemError.
bool CServerSocket::fail(STEP step, int error)
{
    step_ = step;
    systemError_ = error;
    if (listener_ >= 0)
        close(listener_);
    listener_ = -1;
    return true;
}

bool CServerSocket::start(const std::string& address, uint16_t port)
{
    // An already listening server is left unchanged and reported as no error.
    if (listener_ >= 0)
        return false;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST rules out name lookups, so only literal addresses work, and an empty address
    // means 127.0.0.1.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    int resolved
        = getaddrinfo(address.empty() ? "127.0.0.1" : address.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0 || !found)
        return fail(STEP_RESOLVE, resolved == EAI_SYSTEM ? errno : resolved);
    // From here on, the result list is freed on every return. Only its first entry is used.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> info(found, freeaddrinfo);
    listener_ = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (listener_ < 0)
        return fail(STEP_SOCKET, errno);
    int on = 1;
    int off = 0;
    linger noLinger {};
    // The any-address of IPv6 also takes IPv4 clients, as the server always did.
    if (found->ai_family == AF_INET6)
        setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    // A zeroed linger keeps the default close behaviour. SO_REUSEADDR lets a restart rebind a port
    // still in TIME_WAIT.
    if (setNonBlocking(listener_) || setsockopt(listener_, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger)
        || setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on))
        return fail(STEP_OPTIONS, errno);
    setNoDelay(listener_);
    if (bind(listener_, found->ai_addr, found->ai_addrlen) < 0)
        return fail(STEP_BIND, errno);
    if (listen(listener_, SOMAXCONN) < 0)
        return fail(STEP_LISTEN, errno);
    sockaddr_storage bound {};
    socklen_t length = sizeof bound;
    // The port is read back because port 0 lets the kernel choose one, and getPort must report it.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    step_ = STEP_NONE;
    systemError_ = 0;
    return false;
}

void CServerSocket::poll()
{
    if (listener_ < 0)
        return;
    acceptPending();
    // The time is taken once, so every connection is judged against the same moment in this poll.
    const auto now = std::chrono::steady_clock::now();
    for (CConnection& connection : connections_) {
        readFrom(connection);
        sendTo(connection);
    }
    // stable_partition keeps the surviving connections in order and moves the finished ones to the
    // tail, where they are closed and then erased.
    auto finished = std::stable_partition(
        connections_.begin(), connections_.end(), [&](const CConnection& c) { return !isFinished(c, now); });
    for (auto it = finished; it != connections_.end(); ++it)
        closeConnection(*it);
    connections_.erase(finished, connections_.end());
}

void CServerSocket::acceptPending()
{
    // Bounded by the backlog the kernel holds; every pending client is taken or turned away
    // so a flood of connections never waits on the frame.
    for (int round = 0; round < 256; ++round) {
        // Accepted sockets are non-blocking from the start, and the loop ends when no client is
        // waiting.
        int client = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            return;
        // Over the limit, a client is accepted and closed at once rather than left in the backlog.
        if (connections_.size() >= limits_.maxConnections) {
            close(client);
            continue;
        }
        setNoDelay(client);
        CConnection connection;
        connection.socket = client;
        connection.actor = factory_->createActor();
        connection.lastActivity = std::chrono::steady_clock::now();
        connections_.push_back(std::move(connection));
    }
}

void CServerSocket::readFrom(CConnection& connection)
{
    uint8_t buffer[8192];
    std::size_t taken = 0;
    // The budget is checked before each recv, so a poll can overshoot it by up to one buffer. For
    // example, with a limit of 10000 the loop reads 8192 bytes, then up to 8192 more, for 16384 in
    // total.
    while (!connection.peerClosed && !connection.failed && taken < limits_.readBytesPerPoll) {
        ssize_t got = recv(connection.socket, buffer, sizeof buffer, 0);
        if (got > 0) {
            taken += static_cast<std::size_t>(got);
            connection.lastActivity = std::chrono::steady_clock::now();
            // Bytes after the answer that closes the connection are read and dropped.
            if (!connection.actor->isClosing())
                connection.actor->receive(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            // A zero-length read means the peer closed its side; the actor is told so that it can
            // finish a request that ends at close.
            connection.peerClosed = true;
            connection.actor->finish();
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else if (errno != EINTR) {
            connection.failed = true;
        }
    }
}

void CServerSocket::sendTo(CConnection& connection)
{
    while (!connection.failed && connection.actor->hasOutput()) {
        const std::string& front = connection.actor->frontOutput();
        ssize_t sent = send(connection.socket, front.data(), front.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            // A partial send consumes only the bytes that went out, and the rest is retried on the
            // next pass.
            connection.actor->consume(static_cast<std::size_t>(sent));
            connection.lastActivity = std::chrono::steady_clock::now();
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else {
            connection.failed = true;
        }
    }
}

bool CServerSocket::isFinished(const CConnection& connection, std::chrono::steady_clock::time_point now) const
{
    if (connection.failed)
        return true;
    // While output is pending, only failure or the idle timeout ends the connection, so a closing
    // actor or a half-closed peer still gets its answer.
    if (connection.actor->hasOutput())
        return now - connection.lastActivity > limits_.idleTimeout;
    return connection.actor->isClosing() || connection.peerClosed
        || now - connection.lastActivity > limits_.idleTimeout;
}

void CServerSocket::closeConnection(CConnection& connection)
{
    // Already closed sockets are skipped, so the destructor can call this on every connection.
    if (connection.socket < 0)
        return;
    // Say we are done sending first, and drop what the peer still sent, so the kernel
    // does not reset the connection before the answer arrives.
    shutdown(connection.socket, SHUT_WR);
    uint8_t buffer[4096];
    // Draining stops at the first empty or failed read and reads at most 16 × 4096 = 65,536 bytes.
    // The socket is non-blocking, so this never waits.
    for (int round = 0; round < 16 && recv(connection.socket, buffer, sizeof buffer, 0) > 0; ++round) { }
    close(connection.socket);
    connection.socket = -1;
}

} // namespace velmora
