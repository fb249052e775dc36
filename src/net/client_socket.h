// CClientSocket: one outgoing TCP connection, non-blocking, optionally inside TLS.
// Declared here for the portable HTTP code; the sockets live in net/posix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class CClientSocket {
public:
    enum STATE { CLOSED, CONNECTING, HANDSHAKING, CONNECTED, FAILED };
    // Where a connection failed: the first of the two numbers in failure texts.
    enum STEP {
        STEP_NONE = 0,
        STEP_RESOLVE = 1,
        STEP_SOCKET = 2,
        STEP_CONNECT = 3,
        STEP_TLS_SETUP = 4,
        STEP_TLS_HANDSHAKE = 5,
        STEP_TLS_VERIFY = 6,
        STEP_SEND = 7,
        STEP_RECEIVE = 8,
        STEP_TIMEOUT = 9,
    };

    CClientSocket();
    virtual ~CClientSocket();
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    // PEM certificates trusted instead of the system's store (a private CA); empty: the
    // system's store.
    void setTrustedCertificates(std::string pem) { trustedPem_ = std::move(pem); }

    // Resolves the host and starts connecting; with secure, TLS follows the connection
    // and the server's certificate is checked against the host name. Error flag: true when
    // nothing could be started (name not resolved, no socket, refused at once).
    bool connect(const std::string& host, uint16_t port, bool secure);
    // Advances connecting and the TLS handshake; the state reached.
    STATE progress();
    STATE getState() const { return state_; }
    // Bytes taken (0: try again later); -1 on failure.
    ptrdiff_t send(const char* data, size_t size);
    // Bytes read (0: nothing yet); -1 on failure. isPeerClosed tells a clean end.
    ptrdiff_t receive(char* buffer, size_t size);
    bool isPeerClosed() const { return peerClosed_; }
    // Blocks until the socket can make progress or `milliseconds` pass (blocking loops).
    void waitReady(int milliseconds);
    void close();

    // Records a failure seen above the socket (a time-out, a bad response).
    void fail(STEP step, int systemError = 0);
    int32_t getStepCode() const { return step_; }
    int32_t getSystemError() const { return systemError_; }
    // The TLS library's reason for the last failure (certificate problems); "" otherwise.
    const std::string& getFailureDetail() const { return failureDetail_; }
    bool isCertificateFailure() const { return step_ == STEP_TLS_VERIFY; }

    const std::string& getHost() const { return host_; }
    uint16_t getPort() const { return port_; }

private:
    struct CImpl;
    bool tryNextAddress();
    STATE startTls();
    STATE stepHandshake();
    void setFailure(STEP step, int systemError, std::string detail = {});

    std::unique_ptr<CImpl> impl_;
    std::string host_;
    uint16_t port_ = 80;
    bool secure_ = false;
    std::string trustedPem_;
    STATE state_ = CLOSED;
    bool peerClosed_ = false;
    int32_t step_ = STEP_NONE;
    int32_t systemError_ = 0;
    std::string failureDetail_;
};

// The local IPv4 address the system would use to reach the internet (a UDP socket
// "connected" to a documentation address; no packet is sent); "" when there is none.
std::string probeLocalIpv4Address();

} // namespace velmora
