// A small HTTP(S) server on loopback for the HTTP client's tests: records each request and
// answers with the exact bytes a test gives.
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace velmora::test {

namespace {

// Every wait of the server is bounded, so a broken client cannot hang a test run.
constexpr int kIoTimeoutSeconds = 5;

// Header names are stored lowercased so that tests can look them up without depending on the
// client's case.
std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// One accepted socket, read and written in plain form while session is null and through TLS once a
// session is set.
struct Connection {
    int fd;
    gnutls_session_t session = nullptr;

    // Plain reads return recv's result; TLS reads retry on AGAIN and INTERRUPTED and otherwise
    // return gnutls's count, 0 or a negative error.
    ssize_t read(char* buffer, size_t size)
    {
        if (!session)
            return ::recv(fd, buffer, size, 0);
        ssize_t got;
        do {
            got = gnutls_record_recv(session, buffer, size);
        } while (got == GNUTLS_E_AGAIN || got == GNUTLS_E_INTERRUPTED);
        return got;
    }

    // Loops until every byte is sent; MSG_NOSIGNAL makes a peer that already closed give an error
    // instead of SIGPIPE.
    bool write(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t sent = session ? gnutls_record_send(session, bytes.data() + done, bytes.size() - done)
                                   : ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (session && (sent == GNUTLS_E_AGAIN || sent == GNUTLS_E_INTERRUPTED))
                continue;
            if (sent <= 0)
                return false;
            done += static_cast<size_t>(sent);
        }
        return true;
    }
};

bool readRequest(Connection& connection, CTestHttpRequest& request)
{
    char buffer[8192];
    size_t headerEnd = std::string::npos;
    // Reads until the blank line that ends the head; a closed or failed read before that drops the
    // request.
    while ((headerEnd = request.raw.find("\r\n\r\n")) == std::string::npos) {
        ssize_t got = connection.read(buffer, sizeof buffer);
        if (got <= 0)
            return false;
        request.raw.append(buffer, static_cast<size_t>(got));
    }
    std::string head = request.raw.substr(0, headerEnd);
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    size_t space1 = first.find(' ');
    size_t space2 = first.find(' ', space1 + 1);
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    size_t position = lineEnd;
    // position sits on the "\r\n" before each header line, so the line starts two bytes later.
    // Lines without a colon are skipped, and a repeated header keeps its last value.
    while (position != std::string::npos && position < head.size()) {
        size_t next = head.find("\r\n", position + 2);
        std::string line
            = head.substr(position + 2, next == std::string::npos ? std::string::npos : next - position - 2);
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            request.headers[lower(line.substr(0, colon))]
                = line.substr(line.find_first_not_of(' ', colon + 1));
        position = next;
    }
    // Only Content-Length decides how much body to wait for: with "Content-Length: 5" and the head
    // ending at 100, raw must reach 100 + 4 + 5 = 109 bytes. Without the header, the body is
    // whatever arrived with the head.
    size_t length
        = request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
    while (request.raw.size() < headerEnd + 4 + length) {
        ssize_t got = connection.read(buffer, sizeof buffer);
        if (got <= 0)
            return false;
        request.raw.append(buffer, static_cast<size_t>(got));
    }
    // body is everything after the head, including any bytes beyond Content-Length.
    request.body = request.raw.substr(headerEnd + 4);
    return true;
}

std::string exportPem(gnutls_x509_crt_t certificate)
{
    gnutls_datum_t out {};
    gnutls_x509_crt_export2(certificate, GNUTLS_X509_FMT_PEM, &out);
    std::string pem(reinterpret_cast<char*>(out.data), out.size);
    gnutls_free(out.data);
    return pem;
}

gnutls_x509_privkey_t makeKey()
{
    gnutls_x509_privkey_t key;
    gnutls_x509_privkey_init(&key);
    // A P-256 ECDSA key, generated fresh on each call.
    gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
    return key;
}

gnutls_x509_crt_t makeCertificate(gnutls_x509_privkey_t key, const std::string& commonName, int serial)
{
    gnutls_x509_crt_t certificate;
    gnutls_x509_crt_init(&certificate);
    gnutls_x509_crt_set_version(certificate, 3);
    // The serial is cut to one byte.
    unsigned char serialBytes[1] = { static_cast<unsigned char>(serial) };
    gnutls_x509_crt_set_serial(certificate, serialBytes, 1);
    std::time_t now = std::time(nullptr);
    // The certificate is valid from an hour before now to a day after.
    gnutls_x509_crt_set_activation_time(certificate, now - 3600);
    gnutls_x509_crt_set_expiration_time(certificate, now + 86400);
    gnutls_x509_crt_set_dn_by_oid(certificate, GNUTLS_OID_X520_COMMON_NAME, 0, commonName.data(),
        static_cast<unsigned>(commonName.size()));
    gnutls_x509_crt_set_key(certificate, key);
    return certificate;
}

} // namespace

// Builds a self-signed CA and a server certificate that the CA signs for dnsName and, when given,
// ipv4; a client that trusts caPem accepts the server. The handles are freed after the PEM strings
// are exported, so only text leaves this function.
CTestTlsIdentity CTestTlsIdentity::make(const std::string& dnsName, const std::string& ipv4)
{
    gnutls_x509_privkey_t caKey = makeKey();
    gnutls_x509_crt_t ca = makeCertificate(caKey, "Velmora Test CA", 1);
    gnutls_x509_crt_set_basic_constraints(ca, 1, -1);
    gnutls_x509_crt_set_key_usage(ca, GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN);
    gnutls_x509_crt_sign2(ca, ca, caKey, GNUTLS_DIG_SHA256, 0);

    gnutls_x509_privkey_t key = makeKey();
    gnutls_x509_crt_t server = makeCertificate(key, dnsName, 2);
    gnutls_x509_crt_set_basic_constraints(server, 0, -1);
    gnutls_x509_crt_set_key_usage(server, GNUTLS_KEY_DIGITAL_SIGNATURE);
    gnutls_x509_crt_set_key_purpose_oid(server, GNUTLS_KP_TLS_WWW_SERVER, 0);
    gnutls_x509_crt_set_subject_alt_name(server, GNUTLS_SAN_DNSNAME, dnsName.data(),
        static_cast<unsigned>(dnsName.size()), GNUTLS_FSAN_APPEND);
    if (!ipv4.empty()) {
        unsigned char address[4];
        inet_pton(AF_INET, ipv4.c_str(), address);
        gnutls_x509_crt_set_subject_alt_name(server, GNUTLS_SAN_IPADDRESS, address, 4, GNUTLS_FSAN_APPEND);
    }
    gnutls_x509_crt_sign2(server, ca, caKey, GNUTLS_DIG_SHA256, 0);

    CTestTlsIdentity identity;
    identity.caPem = exportPem(ca);
    identity.certificatePem = exportPem(server);
    gnutls_datum_t out {};
    gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &out);
    identity.keyPem.assign(reinterpret_cast<char*>(out.data), out.size);
    gnutls_free(out.data);
    gnutls_x509_crt_deinit(server);
    gnutls_x509_crt_deinit(ca);
    gnutls_x509_privkey_deinit(key);
    gnutls_x509_privkey_deinit(caKey);
    return identity;
}

// Each header in extraHeaders must end with "\r\n"; httpResponse("hi", "200 OK", "") gives
// "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi".
std::string httpResponse(const std::string& body, const std::string& status, const std::string& extraHeaders)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders
        + "\r\n" + body;
}

CHttpTestServer::CHttpTestServer(Handler handler, const CTestTlsIdentity* tls, bool ipv6)
    : handler_(std::move(handler))
    , tls_(tls)
    , ipv6_(ipv6)
{
    // Any failure while setting up the socket returns before the thread starts, so port_ and
    // listenFd_ keep their initial values.
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The zeroed address leaves port 0, so the system picks a free port, which getsockname reads
    // back.
    sockaddr_storage storage {};
    socklen_t length;
    if (ipv6) {
        auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_loopback;
        length = sizeof(sockaddr_in6);
    } else {
        auto* address = reinterpret_cast<sockaddr_in*>(&storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 16) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        ::close(fd);
        return;
    }
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    listenFd_ = fd;
    thread_ = std::thread([this] { serve(); });
}

// serve sees stop_ within one 20 ms poll, but a connection in progress can hold up the join for as
// long as its timeouts allow; the listening socket is closed only after the thread has ended.
CHttpTestServer::~CHttpTestServer()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listenFd_ >= 0)
        ::close(listenFd_);
}

std::string CHttpTestServer::url(const std::string& path) const
{
    // TLS URLs always use the name localhost, so the identity has to cover that name for the
    // client to verify it.
    std::string host = tls_ ? "localhost" : (ipv6_ ? "[::1]" : "127.0.0.1");
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
}

std::vector<CTestHttpRequest> CHttpTestServer::requests() const
{
    // Returns a copy under the lock, since the server thread appends while tests read.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void CHttpTestServer::serve()
{
    // Connections are served one at a time on this thread; the 20 ms poll lets stop_ end the loop.
    while (!stop_) {
        pollfd entry { listenFd_, POLLIN, 0 };
        if (::poll(&entry, 1, 20) <= 0)
            continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Receive and send timeouts bound each blocking call on the accepted socket.
        timeval timeout { kIoTimeoutSeconds, 0 };
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        serveConnection(fd);
        ::close(fd);
    }
}

void CHttpTestServer::serveConnection(int fd)
{
    Connection connection { fd };
    gnutls_certificate_credentials_t credentials = nullptr;
    // Credentials are loaded for each connection from the identity's PEM text, so tls_ must
    // outlive the server.
    if (tls_) {
        gnutls_certificate_allocate_credentials(&credentials);
        gnutls_datum_t certificate { reinterpret_cast<unsigned char*>(
                                         const_cast<char*>(tls_->certificatePem.data())),
            static_cast<unsigned>(tls_->certificatePem.size()) };
        gnutls_datum_t key { reinterpret_cast<unsigned char*>(const_cast<char*>(tls_->keyPem.data())),
            static_cast<unsigned>(tls_->keyPem.size()) };
        gnutls_certificate_set_x509_key_mem(credentials, &certificate, &key, GNUTLS_X509_FMT_PEM);
        gnutls_init(&connection.session, GNUTLS_SERVER);
        gnutls_set_default_priority(connection.session);
        gnutls_credentials_set(connection.session, GNUTLS_CRD_CERTIFICATE, credentials);
        gnutls_transport_set_int(connection.session, fd);
        int result;
        // The handshake repeats on non-fatal errors; a fatal one closes the connection without
        // reading a request.
        do {
            result = gnutls_handshake(connection.session);
        } while (result < 0 && !gnutls_error_is_fatal(result));
        if (result < 0) {
            gnutls_deinit(connection.session);
            gnutls_certificate_free_credentials(credentials);
            return;
        }
    }
    CTestHttpRequest request;
    if (readRequest(connection, request)) {
        {
            // The request is recorded before the handler runs, so requests() shows it even while
            // the answer is delayed or withheld.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        CTestHttpResponse response = handler_(request);
        // A silent response sends nothing; otherwise delayMs passes before the bytes go out.
        if (!response.silent) {
            if (response.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(response.delayMs));
            connection.write(response.bytes);
        }
        // For silent or holdOpen, the connection stays open until the peer closes it, the server
        // stops, or kIoTimeoutSeconds pass; MSG_PEEK notices the close without consuming data.
        if (response.silent || response.holdOpen) {
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kIoTimeoutSeconds);
            while (!stop_ && std::chrono::steady_clock::now() < end) {
                pollfd entry { fd, POLLIN, 0 };
                char byte;
                if (::poll(&entry, 1, 20) > 0 && ::recv(fd, &byte, 1, MSG_PEEK) <= 0)
                    break;
            }
        }
    }
    // Only one request is handled per connection; for TLS, gnutls_bye with SHUT_WR sends the
    // closing alert without waiting for the peer's.
    if (connection.session) {
        gnutls_bye(connection.session, GNUTLS_SHUT_WR);
        gnutls_deinit(connection.session);
    }
    if (credentials)
        gnutls_certificate_free_credentials(credentials);
}

} // namespace velmora::test
