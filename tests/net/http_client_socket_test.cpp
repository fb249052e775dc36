// CHttpSocket against loopback servers the tests start: request bytes, bodies, redirects,
// time-outs, response files and TLS verification.
#include "net/http_client_socket.h"
#include "support/game_runner.h"
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {
namespace {

using test::CHttpTestServer;
using test::CTestHttpRequest;
using test::CTestHttpResponse;
using test::httpResponse;

// Every request gets the same raw bytes back.
CHttpTestServer::Handler answer(std::string bytes)
{
    return [bytes](const CTestHttpRequest&) { return CTestHttpResponse { bytes }; };
}

// Two-second bounds make a hung server fail the test quickly.
CHttpSocket::COptions shortTimeouts()
{
    CHttpSocket::COptions options;
    options.connectTimeoutMs = 2000;
    options.receiveTimeoutMs = 2000;
    return options;
}

struct Fetched {
    CHttpSocket::RESULT result;
    int32_t status;
    std::string body;
};

// requestGet and requestPost return true when the request can't start; that maps to SEND_FAILED
// with status -1. Otherwise runBlocking drives the socket to its end before status and body are
// read.
Fetched fetch(CHttpSocket& socket, const std::string& url, const std::string* postBody = nullptr)
{
    bool failed = postBody ? socket.requestPost(CUrl(url), *postBody) : socket.requestGet(CUrl(url));
    if (failed)
        return { CHttpSocket::SEND_FAILED, -1, "" };
    CHttpSocket::RESULT result = socket.runBlocking();
    return { result, socket.getStatusCode(), socket.getBody() };
}

TEST(HttpSocketTest, GetSendsTheExactRequestBytes)
{
    CHttpTestServer server(answer(httpResponse("hi")));
    CHttpSocket socket;
    socket.setOptions(shortTimeouts());
    // setHeader returns false when it accepts a header; these two are sent as X-A then X-B, not in
    // the order they were set.
    ASSERT_FALSE(socket.setHeader("X-B", "2"));
    ASSERT_FALSE(socket.setHeader("X-A", "1"));
    // The path is normalised before sending, so /a/b/../c goes out as /a/c with its query.
    Fetched got = fetch(socket, server.url("/a/b/../c?x=1"));
    ASSERT_EQ(got.result, CHttpSocket::COMPLETE);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "hi");
    ASSERT_EQ(server.requests().size(), 1u);
    // The fixed headers are Host with the port, User-Agent, Keep-Alive and no-cache; the custom
    // headers come last.
    EXPECT_EQ(server.requests()[0].raw,
        "GET /a/c?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port())
            + "\r\nUser-Agent: CHttpSocket/1.0 (Windows) Velmora Framework\r\n"
              "Connection: Keep-Alive\r\nCache-Control: no-cache\r\nX-A: 1\r\nX-B: 2\r\n\r\n");
}

TEST(HttpSocketTest, PostSendsLengthHeadersAndBody)
{
    CHttpTestServer server(answer(httpResponse("ok")));
    CHttpSocket socket;
    socket.setOptions(shortTimeouts());
    socket.setHeader("Content-Type", "application/x-www-form-urlencoded");
    std::string body = "a=1&b=2";
    Fetched got = fetch(socket, server.url("/form"), &body);
    ASSERT_EQ(got.result, CHttpSocket::COMPLETE);
    ASSERT_EQ(server.requests().size(), 1u);
    // Content-Length is computed from the 7-byte body and sent before the custom headers.
    EXPECT_EQ(server.requests()[0].raw,
        "POST /form HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port())
            + "\r\nUser-Agent: CHttpSocket/1.0 (Windows) Velmora Framework\r\n"
              "Connection: Keep-Alive\r\nCache-Control: no-cache\r\nContent-Length: 7\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n\r\na=1&b=2");
}

TEST(HttpSocketTest, RefusesHeadersThatWouldAddLines)
{
    CHttpSocket socket;
    // A CR or LF in the value or name, or an empty name, is refused with true.
    EXPECT_TRUE(socket.setHeader("X-A", "1\r\nX-Injected: 2"));
    EXPECT_TRUE(socket.setHeader("X-A\nB", "1"));
    EXPECT_TRUE(socket.setHeader("", "1"));
    EXPECT_FALSE(socket.setHeader("X-A", "fine"));
}

TEST(HttpSocketTest, ReadsChunkedAndLengthBodiesOverTheWire)
{
    // One 4-byte chunk and then the terminating zero chunk.
    CHttpTestServer chunked(
        answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n"));
    // A 100000-byte body with a 404 still completes, and the same socket is reused after the
    // chunked exchange.
    CHttpTestServer length(answer(httpResponse(std::string(100000, 'z'), "404 Not Found")));
    CHttpSocket socket;
    socket.setOptions(shortTimeouts());
    Fetched a = fetch(socket, chunked.url("/"));
    EXPECT_EQ(a.result, CHttpSocket::COMPLETE);
    EXPECT_EQ(a.body, "abcd");
    Fetched b = fetch(socket, length.url("/"));
    EXPECT_EQ(b.result, CHttpSocket::COMPLETE);
    EXPECT_EQ(b.status, 404);
    EXPECT_EQ(b.body, std::string(100000, 'z'));
}

TEST(HttpSocketTest, ReachesAnIpv6LoopbackLiteral)
{
    // The third argument asks for an IPv6 listener; the test is skipped where none could be
    // opened.
    CHttpTestServer server(answer(httpResponse("six")), nullptr, true);
    if (!server.listening())
        GTEST_SKIP() << "no IPv6 loopback here";
    CHttpSocket socket;
    socket.setOptions(shortTimeouts());
    Fetched got = fetch(socket, server.url("/x"));
    ASSERT_EQ(got.result, CHttpSocket::COMPLETE);
    EXPECT_EQ(got.body, "six");
    EXPECT_EQ(server.requests()[0].target, "/x");
    // The Host header puts the IPv6 literal in brackets before the port.
    EXPECT_EQ(server.requests()[0].headers["host"], "[::1]:" + std::to_string(server.port()));
}

TEST(HttpSocketTest, FollowsRelativeRedirectsOfAGet)
{
    // "next?step=2" is relative to /dir/start, so it resolves to /dir/next?step=2; "/end" replaces
    // the whole path.
    CHttpTestServer server([](const CTestHttpRequest& request) {
        if (request.target == "/dir/start")
            return CTestHttpResponse { httpResponse("", "302 Found", "Location: next?step=2\r\n") };
        if (request.target == "/dir/next?step=2")
            return CTestHttpResponse { httpResponse("", "301 Moved", "Location: /end\r\n") };
        return CTestHttpResponse { httpResponse("arrived") };
    });
    CHttpSocket socket;
    socket.setOptions(shortTimeouts());
    Fetched got = fetch(socket, server.url("/dir/start"));
    ASSERT_EQ(got.result, CHttpSocket::COMPLETE);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "arrived");
    // Two redirects are counted and three requests reach the server, the last still a GET.
    EXPECT_EQ(socket.getRedirectCount(), 2);
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.requests()[2].method, "GET");
    EXPECT_EQ(server.requests()[2].target, "/end");
}

TEST(HttpSocketTest, StopsFollowingAfterTenRedirects)
{
    CHttpTestServer server(answer(httpResponse("loop", "302 Found", "Location: /again\r\n")));
    CHttpSocket socket;
    socket.setOptions(shortTimeouts());
    Fetched got = fetch(socket, server.url("/"));
    ASSERT_EQ(got.result, CHttpSocket::COMPLETE);
    EXPECT_EQ(got.status, 302);
    EXPECT_EQ(got.body, "loop");
    // The first request plus ten redirects makes 11; the eleventh 302 is then returned as the
    // result, with its body.
    EXPECT_EQ(server.requests().size(), 11u);
}

TEST(HttpSocketTest, ReturnsTheRedirectOfAPostAsItIs)
{
    CHttpTestServer server(answer(httpResponse("moved", "302 Found", "Location: /elsewhere\r\n")));
    CHttpSocket socket;
    socket.setOptions(shortTimeouts());
    std::string body = "a=1";
    Fetched got = fetch(socket, server.url("/post"), &body);
    ASSERT_EQ(got.result, CHttpSocket::COMPLETE);
    EXPECT_EQ(got.status, 302);
    EXPECT_EQ(got.body, "moved");
    // A POST's redirect is not followed: one request, and the 302 comes back as it is.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpSocketTest, ASilentServerTimesOut)
{
    // The server never sends a response.
    CHttpTestServer server([](const CTestHttpRequest&) { return CTestHttpResponse { "", 0, true }; });
    CHttpSocket socket;
    CHttpSocket::COptions options;
    // Only the receive timeout is shortened, so the failure must be a timeout at that step, well
    // within 4 seconds.
    options.receiveTimeoutMs = 200;
    socket.setOptions(options);
    auto start = std::chrono::steady_clock::now();
    Fetched got = fetch(socket, server.url("/"));
    EXPECT_EQ(got.result, CHttpSocket::RECEIVE_FAILED);
    EXPECT_EQ(socket.getStepCode(), CClientSocket::STEP_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(HttpSocketTest, AHandshakeThatNeverEndsTimesOut)
{
    // A listening socket that never accepts: TCP connects, TLS never answers.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    // getsockname reads back the port the kernel chose.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    CHttpSocket socket;
    CHttpSocket::COptions options;
    options.connectTimeoutMs = 200;
    options.trustedPem = test::CTestTlsIdentity::make("localhost").caPem;
    // The https URL makes the client wait on a handshake; the 200 ms connect timeout ends it as
    // SEND_FAILED at the timeout step.
    socket.setOptions(options);
    Fetched got = fetch(socket, "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
    EXPECT_EQ(got.result, CHttpSocket::SEND_FAILED);
    EXPECT_EQ(socket.getStepCode(), CClientSocket::STEP_TIMEOUT);
    ::close(fd);
}

TEST(HttpSocketTest, ARefusedConnectionFails)
{
    uint16_t port;
    {
        // The server is destroyed at the end of this block, so its port is no longer listening
        // when the client connects; only a result other than COMPLETE is checked.
        CHttpTestServer server(answer(""));
        port = server.port();
    }
    CHttpSocket socket;
    socket.setOptions(shortTimeouts());
    Fetched got = fetch(socket, "http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_NE(got.result, CHttpSocket::COMPLETE);
}

class HttpResponseFileTest : public ::testing::Test {
protected:
    // Each test starts with an existing target holding old contents, to check what happens to it.
    void SetUp() override
    {
        dir = test::makeTempDir();
        target = (dir / "save.dat").string();
        test::writeFile(target, "good old save");
    }
    std::filesystem::path dir;
    std::string target;
};

TEST_F(HttpResponseFileTest, ACompleteBodyReplacesTheFile)
{
    CHttpTestServer server(answer(httpResponse("new contents")));
    CHttpSocket socket;
    socket.setOptions(shortTimeouts());
    // With a response file the body goes to disk and getBody stays empty; it is written to target
    // + ".download" first and replaces the target only once complete.
    socket.setResponseFile(target);
    Fetched got = fetch(socket, server.url("/"));
    ASSERT_EQ(got.result, CHttpSocket::COMPLETE);
    EXPECT_EQ(got.body, "");
    EXPECT_EQ(test::readFile(target), "new contents");
    EXPECT_FALSE(std::filesystem::exists(target + ".download"));
}

TEST_F(HttpResponseFileTest, AServerClosingMidBodyLeavesTheOldFile)
{
    // Both cuts end early: 7 of 100 bytes, or 7 bytes of a chunk of hex 10, which is 16.
    for (std::string cut : { "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial",
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\npartial" }) {
        CHttpTestServer server(answer(cut));
        CHttpSocket socket;
        socket.setOptions(shortTimeouts());
        socket.setResponseFile(target);
        Fetched got = fetch(socket, server.url("/"));
        EXPECT_EQ(got.result, CHttpSocket::RECEIVE_FAILED);
        EXPECT_EQ(test::readFile(target), "good old save");
        EXPECT_FALSE(std::filesystem::exists(target + ".download"));
    }
}

TEST_F(HttpResponseFileTest, CancelDeletesThePartlyWrittenFile)
{
    // Part of the body is sent and the connection is held open, so the transfer never finishes by
    // itself.
    CHttpTestServer slow([](const CTestHttpRequest&) {
        CTestHttpResponse response { "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part" };
        response.holdOpen = true;
        return response;
    });
    CHttpSocket socket;
    socket.setOptions(shortTimeouts());
    socket.setResponseFile(target);
    ASSERT_FALSE(socket.requestGet(CUrl(slow.url("/"))));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Steps the socket by hand, update then a wait of up to 5 ms, until the temporary file appears
    // or 2 seconds pass.
    while (!std::filesystem::exists(target + ".download") && std::chrono::steady_clock::now() < end) {
        socket.update();
        socket.waitReady(5);
    }
    ASSERT_TRUE(std::filesystem::exists(target + ".download"));
    // cancel deletes the partly written temporary file and leaves the old target untouched.
    socket.cancel();
    EXPECT_FALSE(std::filesystem::exists(target + ".download"));
    EXPECT_EQ(test::readFile(target), "good old save");
}

class HttpsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        localhost = new test::CTestTlsIdentity(test::CTestTlsIdentity::make("localhost", "127.0.0.1"));
        otherHost = new test::CTestTlsIdentity(test::CTestTlsIdentity::make("other.example"));
    }
    static void TearDownTestSuite()
    {
        delete localhost;
        delete otherHost;
    }
    // The client trusts only the given identity's CA.
    static CHttpSocket::COptions trusting(const test::CTestTlsIdentity& identity)
    {
        CHttpSocket::COptions options = shortTimeouts();
        options.trustedPem = identity.caPem;
        return options;
    }
    static test::CTestTlsIdentity* localhost;
    static test::CTestTlsIdentity* otherHost;
};
test::CTestTlsIdentity* HttpsTest::localhost = nullptr;
test::CTestTlsIdentity* HttpsTest::otherHost = nullptr;

TEST_F(HttpsTest, AVerifiedServerAnswers)
{
    CHttpTestServer server(answer(httpResponse("secret")), localhost);
    CHttpSocket socket;
    socket.setOptions(trusting(*localhost));
    Fetched got = fetch(socket, server.url("/s?pass=x"));
    ASSERT_EQ(got.result, CHttpSocket::COMPLETE) << socket.getFailureDetail();
    EXPECT_EQ(got.body, "secret");
    EXPECT_EQ(server.requests()[0].target, "/s?pass=x");
}

TEST_F(HttpsTest, ACertificateForAnotherHostIsRefused)
{
    CHttpTestServer server(answer(httpResponse("secret")), otherHost);
    CHttpSocket socket;
    socket.setOptions(trusting(*otherHost));
    Fetched got = fetch(socket, server.url("/s?pass=x"));
    EXPECT_EQ(got.result, CHttpSocket::SEND_FAILED);
    EXPECT_TRUE(socket.isCertificateFailure());
    EXPECT_NE(socket.getFailureDetail().find("name"), std::string::npos) << socket.getFailureDetail();
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpsTest, AnUntrustedAuthorityIsRefused)
{
    CHttpTestServer server(answer(httpResponse("secret")), localhost);
    CHttpSocket socket;
    // The server presents the localhost certificate, but only the other identity's CA is trusted.
    socket.setOptions(trusting(*otherHost));
    Fetched got = fetch(socket, server.url("/"));
    EXPECT_EQ(got.result, CHttpSocket::SEND_FAILED);
    EXPECT_TRUE(socket.isCertificateFailure());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpsTest, NoRedirectFromTlsToPlainText)
{
    CHttpTestServer plain(answer(httpResponse("leaked")));
    std::string location = "Location: " + plain.url("/x") + "\r\n";
    // The HTTPS server redirects to a plain http URL; the client returns the 302 instead of
    // following it, so nothing reaches the plain server.
    CHttpTestServer server(answer(httpResponse("stay", "302 Found", location)), localhost);
    CHttpSocket socket;
    socket.setOptions(trusting(*localhost));
    Fetched got = fetch(socket, server.url("/s?pass=x"));
    ASSERT_EQ(got.result, CHttpSocket::COMPLETE);
    EXPECT_EQ(got.status, 302);
    EXPECT_TRUE(plain.requests().empty());
}

} // namespace
} // namespace velmora
