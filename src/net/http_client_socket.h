// CHttpSocket: one HTTP/1.1 request over a CClientSocket, with its response.
#pragma once

#include "net/client_socket.h"
#include "net/http_response_parser.h"
#include "net/url.h"
#include "storage/file.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace velmora {

class CHttpSocket : public CClientSocket {
public:
    static constexpr const char* kUserAgent = "CHttpSocket/1.0 (Windows) Velmora Framework";

    enum RESULT { RUNNING, COMPLETE, SEND_FAILED, RECEIVE_FAILED };

    struct COptions {
        // Connecting, the TLS handshake and sending the request must end within this.
        int connectTimeoutMs = 30000;
        // The longest silence while the response arrives.
        int receiveTimeoutMs = 60000;
        int maxRedirects = 10;
        // A body kept in memory (for a variable) larger than this fails the request.
        uint64_t maxMemoryBody = 64u << 20;
        // PEM certificates trusted instead of the system store; "" for the system store.
        std::string trustedPem;
        // Rewrites the host to connect to (NAT64 on IPv6-only networks); none: unchanged.
        std::function<std::string(const std::string&)> mapHost;
    };

    CHttpSocket() = default;
    ~CHttpSocket() override;

    void setOptions(COptions options) { options_ = std::move(options); }
    // Error flag: a name or value with a line break is refused, as it would add lines.
    bool setHeader(const std::string& name, const std::string& value);
    // The body goes to this file (engine name, relative to the current folder) through a
    // temporary file beside it, which replaces it only when the body is complete.
    void setResponseFile(const std::string& name) { responseFile_ = name; }

    // Error flag: the request could not be started (bad URL, name not resolved, refused).
    bool requestGet(const CUrl& url);
    bool requestPost(const CUrl& url, std::string body);
    // Advances the request without blocking.
    RESULT update();
    // Runs the request to its end, waiting for the socket between steps.
    RESULT runBlocking();
    // Drops the request: the connection closes and a partly written body file goes.
    void cancel();

    int32_t getStatusCode() const { return parser_.getStatusCode(); }
    // The body when no response file was given.
    const std::string& getBody() const { return body_; }
    int getRedirectCount() const { return redirects_; }
    const std::string& getMethod() const { return method_; }

    // The exact request bytes: method, target, Host, the fixed headers, then the request
    // headers in name order and, for a body, its length.
    static std::string buildRequest(const std::string& method, const std::string& hostHeader,
        const std::string& target, const std::map<std::string, std::string>& headers, const std::string& body,
        bool withBody);
    // The Host value: the host as written, plus the port when it is not the scheme's own.
    static std::string hostHeaderOf(const CUrl& url);

private:
    using Clock = std::chrono::steady_clock;
    enum PHASE { IDLE, SENDING, RECEIVING, FINISHED };

    bool start(const CUrl& url);
    RESULT stepSending();
    RESULT stepReceiving();
    RESULT finishResponse();
    RESULT failWith(RESULT result, STEP step, int systemError = 0);
    bool onHeaders();
    bool onBody(std::string_view piece);
    bool followRedirect();
    void discardResponseFile();
    bool timedOut(int limitMs) const;

    COptions options_;
    std::map<std::string, std::string> headers_;
    std::string method_;
    std::string postBody_;
    CUrl url_;
    CUrl redirectTo_;
    int redirects_ = 0;
    std::string request_;
    size_t sent_ = 0;
    PHASE phase_ = IDLE;
    RESULT result_ = COMPLETE;
    Clock::time_point phaseStart_;
    CHttpResponseParser parser_;
    std::string body_;
    std::string responseFile_;
    std::string temporaryFile_;
    FileHandle file_;
};

} // namespace velmora
