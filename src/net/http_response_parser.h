// CHttpResponseParser: the state machine that reads an HTTP/1.1 response from raw bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace velmora {

class CHttpResponseParser {
public:
    enum RESULT { MORE, DONE, STOPPED, FAILED };
    // Receives each piece of the body; false fails the response (a write error).
    using BodySink = std::function<bool(std::string_view piece)>;
    // Runs once the headers are read; false stops the parser (a redirect follows).
    using HeadersHandler = std::function<bool()>;

    // Bounds on what a server can make the parser hold.
    static constexpr size_t kMaxHeaderBytes = 64 * 1024;
    static constexpr size_t kMaxLineBytes = 4096;

    void reset();
    void setBodySink(BodySink sink) { sink_ = std::move(sink); }
    void setHeadersHandler(HeadersHandler handler) { headersHandler_ = std::move(handler); }

    // Consumes bytes; after DONE, STOPPED or FAILED further bytes are ignored.
    RESULT feed(std::string_view data);
    // The server closed the connection: ends a body that runs until the close; a response
    // cut short anywhere else (within the headers, a chunk or a declared length) fails.
    RESULT peerClosed();

    int32_t getStatusCode() const { return statusCode_; }
    // Names lower-cased; a repeated name joins its values with ", ".
    const std::map<std::string, std::string>& getHeaders() const { return headers_; }
    // "" when absent.
    std::string getHeader(const std::string& lowerName) const;
    bool headersComplete() const { return state_ > HEADERS; }
    // Bytes of the body passed to the sink so far.
    uint64_t getBodyBytes() const { return bodyBytes_; }

private:
    enum STATE { HEADERS, LENGTH_BODY, CLOSE_BODY, CHUNK_SIZE, CHUNK_DATA, CHUNK_END, TRAILERS, FINISHED };

    RESULT fail();
    // Each step takes what it needs from the front of data.
    bool stepHeaders(std::string_view& data);
    bool parseHeaderBlock(const std::string& block);
    bool chooseBodyMode();
    // A length body or one chunk's data: remaining_ bytes, then the state next.
    bool stepCounted(std::string_view& data, STATE next);
    bool stepChunkSize(std::string_view& data);
    bool stepChunkEnd(std::string_view& data);
    bool stepTrailers(std::string_view& data);
    // Collects one CR LF line into line_; true when it is complete.
    bool takeLine(std::string_view& data, bool& failed);
    bool deliver(std::string_view piece);

    STATE state_ = HEADERS;
    RESULT result_ = MORE;
    std::string headerText_;
    std::string line_;
    int32_t statusCode_ = 0;
    std::map<std::string, std::string> headers_;
    uint64_t remaining_ = 0;
    uint64_t bodyBytes_ = 0;
    BodySink sink_;
    HeadersHandler headersHandler_;
};

} // namespace velmora
