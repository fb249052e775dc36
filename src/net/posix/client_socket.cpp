// CClientSocket over POSIX non-blocking sockets, with TLS through GnuTLS.
#include "net/client_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace velmora {

// Holds the resolved addresses, tried in order through next, along with the descriptor and the TLS
// session and credentials; closeAll releases all of them, while closeSocket releases only the
// descriptor between address attempts.
struct CClientSocket::CImpl {
    struct Address {
        sockaddr_storage storage {};
        socklen_t length = 0;
    };
    std::vector<Address> addresses;
    size_t next = 0;
    int fd = -1;
    gnutls_session_t session = nullptr;
    gnutls_certificate_credentials_t credentials = nullptr;

    ~CImpl() { closeAll(); }

    void closeAll()
    {
        // The session is freed before the credentials it was given.
        if (session) {
            gnutls_deinit(session);
            session = nullptr;
        }
        if (credentials) {
            gnutls_certificate_free_credentials(credentials);
            credentials = nullptr;
        }
        closeSocket();
    }

    void closeSocket()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

namespace {

// GnuTLS writes through send() with MSG_NOSIGNAL so a peer that hangs up cannot raise
// SIGPIPE and end the game.
ssize_t pushToSocket(gnutls_transport_ptr_t transport, const void* data, size_t size)
{
    // The descriptor travels inside the transport pointer itself, as startTls stores it.
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(transport));
    return ::send(fd, data, size, MSG_NOSIGNAL);
}

ssize_t pullFromSocket(gnutls_transport_ptr_t transport, void* data, size_t size)
{
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(transport));
    return ::recv(fd, data, size, 0);
}

bool isIpLiteral(const std::string& host)
{
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

} // namespace

CClientSocket::CClientSocket()
    : impl_(std::make_unique<CImpl>())
{
}

CClientSocket::~CClientSocket() = default;

// A failure closes everything at once; close() leaves FAILED in place, and only a later connect()
// whose name resolves moves state_ on.
void CClientSocket::setFailure(STEP step, int systemError, std::string detail)
{
    step_ = step;
    systemError_ = systemError;
    failureDetail_ = std::move(detail);
    state_ = FAILED;
    impl_->closeAll();
}

void CClientSocket::fail(STEP step, int systemError)
{
    setFailure(step, systemError);
}

bool CClientSocket::connect(const std::string& host, uint16_t port, bool secure)
{
    // Any earlier connection is dropped first; port 0 means the scheme default, 443 with TLS and
    // 80 without.
    close();
    host_ = host;
    port_ = port == 0 ? (secure ? 443 : 80) : port;
    secure_ = secure;
    peerClosed_ = false;
    step_ = STEP_NONE;
    systemError_ = 0;
    failureDetail_.clear();
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port_);
    int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    // Returns true as the error flag, and stores the getaddrinfo code rather than errno as the
    // system error.
    if (error != 0 || !found) {
        setFailure(STEP_RESOLVE, error);
        return true;
    }
    impl_->addresses.clear();
    impl_->next = 0;
    // Each resolved address is copied so the list can be freed now and walked later by
    // tryNextAddress.
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        CImpl::Address address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        impl_->addresses.push_back(address);
    }
    freeaddrinfo(found);
    state_ = CONNECTING;
    return tryNextAddress();
}

// Starts a connection to the next resolved address; error flag when none is left.
bool CClientSocket::tryNextAddress()
{
    int lastError = 0;
    while (impl_->next < impl_->addresses.size()) {
        // next moves forward before the attempt, so each address is tried at most once per
        // connect.
        const CImpl::Address& address = impl_->addresses[impl_->next++];
        impl_->closeSocket();
        int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        impl_->fd = fd;
        // A non-blocking connect normally reports EINPROGRESS; in both that case and an immediate
        // success, progress() checks the result by polling for writability.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0
            || errno == EINPROGRESS) {
            state_ = CONNECTING;
            return false;
        }
        lastError = errno;
    }
    // Reports STEP_SOCKET when the last attempt could not even create a socket and its error was
    // not a refusal; any other case is STEP_CONNECT.
    setFailure(impl_->fd < 0 && lastError != ECONNREFUSED ? STEP_SOCKET : STEP_CONNECT, lastError);
    return true;
}

CClientSocket::STATE CClientSocket::progress()
{
    if (state_ == CONNECTING) {
        pollfd entry { impl_->fd, POLLOUT, 0 };
        // A zero timeout only checks and never waits; waitReady does the waiting.
        int ready = ::poll(&entry, 1, 0);
        if (ready == 0)
            return state_;
        int error = 0;
        socklen_t length = sizeof error;
        // SO_ERROR holds the outcome of the pending connect, and 0 means it succeeded.
        if (ready < 0 || getsockopt(impl_->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0) {
            // Another address of the name may still answer (IPv6 and IPv4 of one host).
            if (tryNextAddress())
                setFailure(STEP_CONNECT, error);
            return state_;
        }
        if (!secure_) {
            state_ = CONNECTED;
            return state_;
        }
        return startTls();
    }
    if (state_ == HANDSHAKING)
        return stepHandshake();
    return state_;
}

CClientSocket::STATE CClientSocket::startTls()
{
    // Each later call runs only while error is non-negative, so the first failure skips the rest
    // and is reported once with its GnuTLS text.
    int error = gnutls_certificate_allocate_credentials(&impl_->credentials);
    if (error >= 0) {
        if (trustedPem_.empty()) {
            error = gnutls_certificate_set_x509_system_trust(impl_->credentials);
        } else {
            gnutls_datum_t pem { reinterpret_cast<unsigned char*>(trustedPem_.data()),
                static_cast<unsigned>(trustedPem_.size()) };
            error = gnutls_certificate_set_x509_trust_mem(impl_->credentials, &pem, GNUTLS_X509_FMT_PEM);
        }
        // No trusted certificate at all would make every server fail later, less clearly.
        if (error == 0)
            error = GNUTLS_E_NO_CERTIFICATE_FOUND;
    }
    // The session is non-blocking, so the handshake and records return GNUTLS_E_AGAIN instead of
    // waiting.
    if (error >= 0)
        error = gnutls_init(&impl_->session, GNUTLS_CLIENT | GNUTLS_NONBLOCK);
    if (error >= 0)
        error = gnutls_set_default_priority(impl_->session);
    if (error >= 0)
        error = gnutls_credentials_set(impl_->session, GNUTLS_CRD_CERTIFICATE, impl_->credentials);
    // A server name is sent only for host names, never for numeric addresses.
    if (error >= 0 && !isIpLiteral(host_))
        error = gnutls_server_name_set(impl_->session, GNUTLS_NAME_DNS, host_.data(), host_.size());
    if (error < 0) {
        setFailure(STEP_TLS_SETUP, error, gnutls_strerror(error));
        return state_;
    }
    // The certificate must chain to a trusted CA and name this host (or this IP address).
    gnutls_session_set_verify_cert(impl_->session, host_.c_str(), 0);
    auto transport = reinterpret_cast<gnutls_transport_ptr_t>(static_cast<intptr_t>(impl_->fd));
    gnutls_transport_set_ptr(impl_->session, transport);
    gnutls_transport_set_push_function(impl_->session, pushToSocket);
    gnutls_transport_set_pull_function(impl_->session, pullFromSocket);
    // A value of 0 turns off GnuTLS's own handshake timeout, which leaves the time limit to the
    // caller.
    gnutls_handshake_set_timeout(impl_->session, 0);
    state_ = HANDSHAKING;
    return stepHandshake();
}

CClientSocket::STATE CClientSocket::stepHandshake()
{
    int result = gnutls_handshake(impl_->session);
    if (result == GNUTLS_E_SUCCESS) {
        state_ = CONNECTED;
        return state_;
    }
    // The non-blocking socket would have blocked, and the next progress() call resumes the
    // handshake.
    if (result == GNUTLS_E_AGAIN || result == GNUTLS_E_INTERRUPTED)
        return state_;
    if (result == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR) {
        // The verification status bits become the system error, and GnuTLS prints them as readable
        // detail when it can.
        unsigned status = gnutls_session_get_verify_cert_status(impl_->session);
        gnutls_datum_t text {};
        std::string detail = "certificate rejected";
        if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) >= 0) {
            detail.assign(reinterpret_cast<const char*>(text.data), text.size);
            gnutls_free(text.data);
        }
        setFailure(STEP_TLS_VERIFY, static_cast<int>(status), detail);
        return state_;
    }
    setFailure(STEP_TLS_HANDSHAKE, result, gnutls_strerror(result));
    return state_;
}

ptrdiff_t CClientSocket::send(const char* data, size_t size)
{
    // Before the connection is ready the result is 0, meaning try later; -1 is returned only after
    // a failure.
    if (state_ != CONNECTED)
        return state_ == FAILED ? -1 : 0;
    if (impl_->session) {
        ssize_t sent = gnutls_record_send(impl_->session, data, size);
        if (sent == GNUTLS_E_AGAIN || sent == GNUTLS_E_INTERRUPTED)
            return 0;
        if (sent < 0) {
            setFailure(STEP_SEND, static_cast<int>(sent), gnutls_strerror(static_cast<int>(sent)));
            return -1;
        }
        // The result may be less than size, so the caller has to keep its own offset into the
        // data.
        return sent;
    }
    ssize_t sent = ::send(impl_->fd, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return 0;
        setFailure(STEP_SEND, errno);
        return -1;
    }
    return sent;
}

ptrdiff_t CClientSocket::receive(char* buffer, size_t size)
{
    // A return of 0 means either no data yet or the end of the stream; peerClosed_ tells the two
    // apart.
    if (state_ != CONNECTED || peerClosed_)
        return state_ == FAILED ? -1 : 0;
    if (impl_->session) {
        ssize_t got = gnutls_record_recv(impl_->session, buffer, size);
        if (got == GNUTLS_E_AGAIN || got == GNUTLS_E_INTERRUPTED)
            return 0;
        // A close without TLS's own farewell still ends the stream; the HTTP framing
        // decides whether what came before it is complete.
        if (got == 0 || got == GNUTLS_E_PREMATURE_TERMINATION) {
            peerClosed_ = true;
            return 0;
        }
        if (got < 0) {
            setFailure(STEP_RECEIVE, static_cast<int>(got), gnutls_strerror(static_cast<int>(got)));
            return -1;
        }
        return got;
    }
    ssize_t got = ::recv(impl_->fd, buffer, size, 0);
    if (got == 0) {
        peerClosed_ = true;
        return 0;
    }
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return 0;
        setFailure(STEP_RECEIVE, errno);
        return -1;
    }
    return got;
}

void CClientSocket::waitReady(int milliseconds)
{
    if (impl_->fd < 0 || milliseconds <= 0)
        return;
    // Records GnuTLS has already decrypted would not wake poll, so the call returns at once while
    // any are pending.
    if (impl_->session && gnutls_record_check_pending(impl_->session) > 0)
        return;
    short events = POLLIN;
    // Waits for writability while connecting or when the handshake needs to write, and for
    // readable data otherwise.
    if (state_ == CONNECTING || (state_ == HANDSHAKING && gnutls_record_get_direction(impl_->session) == 1))
        events = POLLOUT;
    pollfd entry { impl_->fd, events, 0 };
    ::poll(&entry, 1, milliseconds);
}

void CClientSocket::close()
{
    impl_->closeAll();
    impl_->addresses.clear();
    impl_->next = 0;
    // A failure stays recorded, so its step and error can still be read after the close.
    if (state_ != FAILED)
        state_ = CLOSED;
}

// A UDP connect sends nothing; it only makes the kernel pick a route, and getsockname then reports
// that route's local IPv4 address. The result is "" when there is no route or the address is
// unset.
std::string probeLocalIpv4Address()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(192);
    // An address reserved for documentation picks the route; nothing is ever sent to it.
    inet_pton(AF_INET, "192.0.2.1", &target.sin_addr);
    std::string result;
    sockaddr_in local {};
    socklen_t length = sizeof local;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_addr.s_addr != 0) {
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
            result = text;
    }
    ::close(fd);
    return result;
}

} // namespace velmora
