// A small HTTP(S) server on loopback for the HTTP client's tests: records each request and
// answers with the exact bytes a test gives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

struct CTestHttpRequest {
    std::string raw; // every byte received: request line, headers and body
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;
};

struct CTestHttpResponse {
    std::string bytes; // sent as they are
    int delayMs = 0; // wait before sending
    bool silent = false; // send nothing; hold the connection until the client or the test ends
    bool holdOpen = false; // after the bytes, hold the connection like a silent answer
};

// A CA and a server certificate made at run time (ECDSA P-256), all in PEM.
struct CTestTlsIdentity {
    std::string caPem;
    std::string certificatePem;
    std::string keyPem;
    // A server certificate for the DNS name (and the IPv4 address when given), signed by a
    // fresh CA.
    static CTestTlsIdentity make(const std::string& dnsName, const std::string& ipv4 = "");
};

class CHttpTestServer {
public:
    using Handler = std::function<CTestHttpResponse(const CTestHttpRequest&)>;

    // Listens on 127.0.0.1 (or ::1) at a free port; with tls, speaks TLS with that identity.
    explicit CHttpTestServer(Handler handler, const CTestTlsIdentity* tls = nullptr, bool ipv6 = false);
    ~CHttpTestServer();
    CHttpTestServer(const CHttpTestServer&) = delete;
    CHttpTestServer& operator=(const CHttpTestServer&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" + path ("https://localhost:<port>" with TLS).
    std::string url(const std::string& path = "/") const;
    std::vector<CTestHttpRequest> requests() const;
    bool listening() const { return listenFd_ >= 0; }

private:
    void serve();
    void serveConnection(int fd);

    Handler handler_;
    const CTestTlsIdentity* tls_;
    bool ipv6_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_ { false };
    mutable std::mutex mutex_;
    std::vector<CTestHttpRequest> requests_;
    std::thread thread_;
};

// "HTTP/1.1 <status>\r\nContent-Length: n\r\n<extra>\r\n<body>".
std::string httpResponse(
    const std::string& body, const std::string& status = "200 OK", const std::string& extraHeaders = "");

} // namespace velmora::test
