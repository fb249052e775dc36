// CHttpResponseParser: framing of bodies, interim answers and the responses it refuses.
#include "net/http_response_parser.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// One run of parse: the last result seen, the status code read after the final feed or close, and
// every body byte the sink received.
struct Parsed {
    CHttpResponseParser::RESULT result;
    int32_t status;
    std::string body;
};

// Feeds the bytes in pieces of `step` (0: all at once); close: the server closes after them.
Parsed parse(const std::string& bytes, size_t step = 0, bool close = false)
{
    CHttpResponseParser parser;
    // The result starts as MORE so that the feeding loop runs. With empty input and no close it
    // stays MORE and no feed is made.
    Parsed parsed { CHttpResponseParser::MORE, 0, "" };
    // The sink appends each piece in arrival order. Returning true lets the parser go on, while
    // false fails the response (see ASinkFailureFailsTheResponse).
    parser.setBodySink([&](std::string_view piece) {
        parsed.body.append(piece);
        return true;
    });
    size_t size = step == 0 ? bytes.size() : step;
    // Feeding stops at the first result other than MORE, so bytes after a DONE or FAILED are never
    // fed. With step 7 and 60 bytes, pieces start at 0, 7, …, 56, and substr clamps the last piece
    // to 4 bytes.
    for (size_t at = 0; at < bytes.size() && parsed.result == CHttpResponseParser::MORE; at += size)
        parsed.result = parser.feed(std::string_view(bytes).substr(at, size));
    // The close result replaces whatever the last feed returned. This is how an until-close body
    // becomes DONE and a short body becomes FAILED.
    if (close)
        parsed.result = parser.peerClosed();
    parsed.status = parser.getStatusCode();
    return parsed;
}

struct FramingCase {
    const char* name;
    std::string bytes;
    bool close;
    CHttpResponseParser::RESULT result;
    int32_t status;
    std::string body;
};

class ResponseFramingTest : public ::testing::TestWithParam<FramingCase> { };

TEST_P(ResponseFramingTest, ReadsTheBodyTheFramingDeclares)
{
    const FramingCase& c = GetParam();
    // Each case runs whole, byte by byte and in 7-byte pieces, so framing must not depend on where
    // the reads split.
    for (size_t step : { size_t(0), size_t(1), size_t(7) }) {
        Parsed parsed = parse(c.bytes, step, c.close);
        EXPECT_EQ(parsed.result, c.result) << c.name << " step " << step;
        // Status and body are compared only for DONE cases. The 0 and "" given for failing cases
        // are never checked.
        if (c.result == CHttpResponseParser::DONE) {
            EXPECT_EQ(parsed.status, c.status) << c.name;
            EXPECT_EQ(parsed.body, c.body) << c.name << " step " << step;
        }
    }
}

using R = CHttpResponseParser;
// In the extension case, "A" is hex for 10, so the second chunk is the ten digits. ";x=y" and the
// trailer add nothing to the body, and the lower-case name with "Chunked" shows the header is
// matched without regard to case. In the interim case, the 100 answer is passed over and the 200
// after it is the status reported.
INSTANTIATE_TEST_SUITE_P(Cases, ResponseFramingTest,
    ::testing::Values(FramingCase { "length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false,
                          R::DONE, 200, "hello" },
        FramingCase {
            "empty length", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", false, R::DONE, 204, "" },
        FramingCase { "no body status", "HTTP/1.1 304 Not Modified\r\n\r\n", false, R::DONE, 304, "" },
        FramingCase { "chunked",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n", false, R::DONE,
            200, "abcd" },
        FramingCase { "chunks with extension and trailer",
            "HTTP/1.1 201 Created\r\ntransfer-encoding: Chunked\r\n\r\n3;x=y\r\nabc\r\nA\r\n0123456789\r\n"
            "0\r\nX-Trailer: 1\r\n\r\n",
            false, R::DONE, 201, "abc0123456789" },
        FramingCase { "interim answer first",
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, R::DONE,
            200, "ok" },
        FramingCase {
            "until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nrest", true, R::DONE, 200, "rest" },
        FramingCase { "length cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", true,
            R::FAILED, 0, "" },
        FramingCase { "chunk cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nab", true,
            R::FAILED, 0, "" },
        FramingCase { "headers cut short", "HTTP/1.1 200 OK\r\nContent-Len", true, R::FAILED, 0, "" },
        FramingCase { "no status code", "HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n", false, R::FAILED, 0, "" },
        FramingCase {
            "bare line feed", "HTTP/1.1 200 OK\nContent-Length: 0\r\n\r\n", false, R::FAILED, 0, "" },
        FramingCase { "line without a name", "HTTP/1.1 200 OK\r\n: x\r\nContent-Length: 0\r\n\r\n", false,
            R::FAILED, 0, "" },
        FramingCase {
            "bad length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, R::FAILED, 0, "" },
        FramingCase { "bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
            R::FAILED, 0, "" },
        FramingCase { "chunk without its CR LF",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY\r\n0\r\n\r\n", false, R::FAILED,
            0, "" },
        FramingCase { "unknown coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxx", true,
            R::FAILED, 0, "" }),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "empty length" becomes
        // "empty_length".
        std::string name = info.param.name;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(ResponseParserTest, LowerCasesNamesAndFoldsContinuationLines)
{
    CHttpResponseParser parser;
    // The tab-led line continues X-Long and joins it with one space. The two Set-Cookie lines
    // differ only in case and are merged with ", ".
    ASSERT_EQ(parser.feed("HTTP/1.1 200 OK\r\nX-Long: one\r\n\ttwo\r\nSet-Cookie: a\r\nset-cookie: b\r\n"
                          "Content-Length: 0\r\n\r\n"),
        CHttpResponseParser::DONE);
    EXPECT_EQ(parser.getHeader("x-long"), "one two");
    EXPECT_EQ(parser.getHeader("set-cookie"), "a, b");
}

TEST(ResponseParserTest, BoundsWhatAServerCanMakeItHold)
{
    // The header line runs kMaxHeaderBytes bytes past "X: " and never reaches a CR LF, so the
    // header section passes the limit first.
    std::string endless = "HTTP/1.1 200 OK\r\nX: " + std::string(CHttpResponseParser::kMaxHeaderBytes, 'a');
    EXPECT_EQ(parse(endless).result, CHttpResponseParser::FAILED);
    // A chunk-size line of "1" padded with kMaxLineBytes spaces and no line end.
    std::string longChunkLine = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1"
        + std::string(CHttpResponseParser::kMaxLineBytes, ' ');
    EXPECT_EQ(parse(longChunkLine).result, CHttpResponseParser::FAILED);
    // Twenty nines exceed the largest 64-bit unsigned value (about 1.8e19), so the length must be
    // refused, not wrapped.
    EXPECT_EQ(parse("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n").result,
        CHttpResponseParser::FAILED);
}

TEST(ResponseParserTest, ASinkFailureFailsTheResponse)
{
    CHttpResponseParser parser;
    parser.setBodySink([](std::string_view) { return false; });
    EXPECT_EQ(parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab"), CHttpResponseParser::FAILED);
}

TEST(ResponseParserTest, AHeadersHandlerCanStopBeforeTheBody)
{
    CHttpResponseParser parser;
    std::string body;
    parser.setBodySink([&](std::string_view piece) {
        body.append(piece);
        return true;
    });
    // A false return from the headers handler ends the feed with STOPPED before any body byte
    // reaches the sink. The headers already parsed stay readable.
    parser.setHeadersHandler([] { return false; });
    EXPECT_EQ(parser.feed("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 3\r\n\r\nabc"),
        CHttpResponseParser::STOPPED);
    EXPECT_EQ(body, "");
    EXPECT_EQ(parser.getHeader("location"), "/x");
}

} // namespace
} // namespace velmora
