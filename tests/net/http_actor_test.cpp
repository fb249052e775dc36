// The request parser and response builder of the debug server, without sockets.
#include "net/http_actor.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Records each request and answers it, keeping the connection open when asked to.
class CRecordingActor : public CHttpActor {
public:
    // With keepAlive false every answer asks for the connection to close; the close test depends
    // on it.
    explicit CRecordingActor(CLimits limits = {}, bool keepAlive = true)
        : CHttpActor(limits)
        , keepAlive_(keepAlive)
    {
    }

    // Passes bytes to the parser, which calls a handler for each request completed by them.
    void feed(const std::string& bytes)
    {
        receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // Drains queued output: frontOutput gives the next pending chunk and consume removes that many
    // bytes, until nothing is left.
    std::string output()
    {
        std::string all;
        while (hasOutput()) {
            all += frontOutput();
            consume(frontOutput().size());
        }
        return all;
    }

    std::vector<std::string> requests;

protected:
    // Each handler records the request and answers at once, so the parser can go on to the next
    // request.
    void getHandler(const std::string& path) override
    {
        requests.push_back("GET " + path);
        sendOk("got", keepAlive_);
    }
    void postHandler(const std::string& path, const std::string& body) override
    {
        requests.push_back("POST " + path + " [" + body + "]");
        sendOk("posted", keepAlive_);
    }

private:
    bool keepAlive_;
};

// Text up to the first CRLF; the whole response if there is none.
std::string statusLine(const std::string& response)
{
    return response.substr(0, response.find("\r\n"));
}

TEST(HttpActor, ResponseTextIsExact)
{
    // 2026-12-13 09:05:07 UTC was a Sunday; the hour is not zero-padded.
    const int64_t when = 1797152707;
    EXPECT_EQ(CHttpActor::formatDate(when), "Sun, 13 Dec 2026 9:05:07 GMT");
    // The arguments are status, body, length, keep-alive, extra headers and time; Date, Connection
    // and Content-Length come first, and the text/html type appears only here, where no extra
    // headers are passed.
    EXPECT_EQ(CHttpActor::buildResponse("200 OK", "hi", 2, false, {}, when),
        "HTTP/1.1 200 OK\r\nDate: Sun, 13 Dec 2026 9:05:07 GMT\r\nConnection: close\r\n"
        "Content-Length: 2\r\nContent-Type: text/html\r\n\r\nhi");
    // keep-alive true gives "Connection: Keep-Alive", and the extra headers keep their given case
    // and order.
    EXPECT_EQ(CHttpActor::buildResponse(
                  "404 Not Found", "", 0, true, { { "content-type", "text/css" }, { "X", "y" } }, 0),
        "HTTP/1.1 404 Not Found\r\nDate: Thu, 01 Jan 1970 0:00:00 GMT\r\nConnection: Keep-Alive\r\n"
        "Content-Length: 0\r\ncontent-type: text/css\r\nX: y\r\n\r\n");
}

TEST(HttpActor, ParsesRequestsInAnyPieces)
{
    // The stream holds a GET, a POST with a 5-byte body, a stray CRLF, then an HTTP/1.0 request
    // ended by bare LFs.
    const std::string stream = "GET /var/a HTTP/1.1\r\nHost: x\r\n\r\n"
                               "POST /lua/f HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"
                               "\r\nGET /b HTTP/1.0\n\n";
    // Feeding 1 byte, 7 bytes or everything at once crosses every split point inside lines and the
    // body; the results must match each time.
    for (std::size_t piece : { std::size_t { 1 }, std::size_t { 7 }, stream.size() }) {
        CRecordingActor actor;
        for (std::size_t at = 0; at < stream.size(); at += piece)
            actor.feed(stream.substr(at, piece));
        EXPECT_EQ(
            actor.requests, (std::vector<std::string> { "GET /var/a", "POST /lua/f [hello]", "GET /b" }))
            << "piece " << piece;
        // Keep-alive answers leave the actor open after all three.
        EXPECT_FALSE(actor.isClosing());
    }
}

TEST(HttpActor, HeadersAreLowerCasedAndTrimmed)
{
    // Header names are stored lower-cased and values trimmed of spaces and tabs at both ends, so
    // "HOST" is found as "host".
    struct CHeaderActor : CRecordingActor {
        std::string host;
        void getHandler(const std::string& path) override
        {
            host = findHeader("host") ? *findHeader("host") : "(none)";
            CRecordingActor::getHandler(path);
        }
    } actor;
    actor.feed("GET / HTTP/1.1\r\nHOST: \t localhost:80 \r\n\r\n");
    EXPECT_EQ(actor.host, "localhost:80");
}

TEST(HttpActor, MalformedRequestsAreRefusedAndClosed)
{
    struct Case {
        const char* request;
        const char* status;
    };
    // Each case breaks one rule: missing version, a double space, an unknown version, an absolute
    // target, a control byte, a header without a colon, a folded line, a negative or repeated
    // Content-Length, a chunked body (501), PUT (405), a body above the 100-byte limit (413).
    const Case cases[] = {
        { "GET /\r\n\r\n", "HTTP/1.1 400 Bad Request" },
        { "GET  / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request" },
        { "GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 400 Bad Request" },
        { "GET http://example.com/ HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request" },
        { "GET /a\x01 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request" },
        { "GET / HTTP/1.1\r\nNo colon\r\n\r\n", "HTTP/1.1 400 Bad Request" },
        { "GET / HTTP/1.1\r\nX: a\r\n folded\r\n\r\n", "HTTP/1.1 400 Bad Request" },
        { "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "HTTP/1.1 400 Bad Request" },
        { "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.1 400 Bad Request" },
        { "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 501 Not Implemented" },
        { "PUT / HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed" },
        { "POST / HTTP/1.1\r\nContent-Length: 101\r\n\r\n", "HTTP/1.1 413 Payload Too Large" },
    };
    for (const Case& c : cases) {
        CRecordingActor actor(CHttpActor::CLimits { 1024, 100 });
        actor.feed(c.request);
        // A valid request after the bad one must not be handled: after a refusal the actor stops
        // reading.
        actor.feed("GET /after HTTP/1.1\r\n\r\n");
        EXPECT_EQ(statusLine(actor.output()), c.status) << c.request;
        EXPECT_TRUE(actor.requests.empty()) << c.request;
        EXPECT_TRUE(actor.isClosing()) << c.request;
    }
}

TEST(HttpActor, HeaderLimitHoldsWithoutAnEnd)
{
    CRecordingActor actor(CHttpActor::CLimits { 1024, 100 });
    // The header line never ends; 200 pieces of 10 bytes would pass the 1024-byte limit twice
    // over, and the loop stops once the actor is closing.
    actor.feed("GET / HTTP/1.1\r\nX: ");
    for (int i = 0; i < 200 && !actor.isClosing(); ++i)
        actor.feed("aaaaaaaaaa");
    EXPECT_EQ(statusLine(actor.output()), "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_TRUE(actor.isClosing());
}

TEST(HttpActor, CloseStopsReadingAndPeerCloseDropsPartialRequest)
{
    CRecordingActor closing(CHttpActor::CLimits {}, false);
    // With keep-alive off, the first answer closes, so the second request in the same bytes is
    // never handled.
    closing.feed("GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(closing.requests, std::vector<std::string> { "GET /1" });
    EXPECT_TRUE(closing.isClosing());

    CRecordingActor partial;
    partial.feed("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    // finish reports that the peer closed; a body with 3 of its 10 bytes is dropped, with no
    // handler call and no output.
    partial.finish();
    EXPECT_TRUE(partial.requests.empty());
    EXPECT_TRUE(partial.isClosing());
    EXPECT_FALSE(partial.hasOutput());
}

} // namespace
} // namespace velmora
