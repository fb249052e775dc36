// A loopback client for the server tests: every wait is a bounded loop of server polls.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::test {

// Connects a non-blocking client to 127.0.0.1:port; -1 on failure.
inline int connectClient(uint16_t port)
{
    // connect runs while the socket is still blocking, so on loopback it either completes or fails
    // before returning. O_NONBLOCK is added only afterwards, so later send and recv calls return
    // EAGAIN instead of hanging the test.
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Short-circuit evaluation keeps connect from running on a failed socket, and the inner check
    // closes only a descriptor that was opened.
    if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (client >= 0)
            close(client);
        return -1;
    }
    fcntl(client, F_SETFL, fcntl(client, F_GETFL, 0) | O_NONBLOCK);
    return client;
}

inline bool sendAll(int client, const std::string& bytes)
{
    std::size_t at = 0;
    // The loop is bounded to 10000 rounds, and each EAGAIN, EINTR or zero-byte send sleeps 100 µs.
    // A stalled peer therefore gives up after about one second of sleeping, and the function
    // returns false because at falls short.
    for (int round = 0; at < bytes.size() && round < 10000; ++round) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would kill the test process.
        ssize_t sent = send(client, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent > 0)
            at += static_cast<std::size_t>(sent);
        else if (sent < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else
            usleep(100);
    }
    return at == bytes.size();
}

// Reads until the server closes, polling it between reads; closed tells whether it did.
inline std::string readUntilClosed(
    int client, const std::function<void()>& pollServer, bool& closed, int rounds = 4000)
{
    std::string received;
    closed = false;
    for (int round = 0; round < rounds; ++round) {
        pollServer();
        char buffer[4096];
        ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got > 0) {
            received.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        // A return of 0 is an orderly shutdown. Any error other than EAGAIN or EINTR, such as a
        // reset, also counts as closed.
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            closed = true;
            break;
        }
        usleep(250);
    }
    return received;
}

inline std::string bodyOf(const std::string& response)
{
    std::size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

inline std::string statusOf(const std::string& response)
{
    return response.substr(0, response.find("\r\n"));
}

inline std::string headerOf(const std::string& response, const std::string& name)
{
    // The leading CRLF keeps the status line and headers whose names merely end in name from
    // matching. The match is case-sensitive, and matches past the blank line are rejected.
    std::size_t at = response.find("\r\n" + name + ": ");
    if (at == std::string::npos || at > response.find("\r\n\r\n"))
        return {};
    // This skips the 2-character CRLF and the 2-character ": ". For name "Location" found at p,
    // the value starts at p + 12.
    at += name.size() + 4;
    return response.substr(at, response.find("\r\n", at) - at);
}

} // namespace velmora::test
