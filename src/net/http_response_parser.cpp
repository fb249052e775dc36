// CHttpResponseParser: the state machine that reads an HTTP/1.1 response from raw bytes.
#include "net/http_response_parser.h"

#include <algorithm>
#include <vector>

namespace velmora {

namespace {

// Lowers ASCII letters only, so header names match whatever case the server sends; any other byte,
// UTF-8 included, passes through unchanged.
std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Strips spaces and tabs at both ends only, and returns empty for an all-blank input; for example
// "  abc \t" becomes "abc".
std::string trimBlanks(std::string_view text)
{
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

bool parseDecimal(const std::string& text, uint64_t& value)
{
    // Allowing at most 18 digits keeps value below 10^18, far under 2^64, so the loop cannot
    // overflow; an empty value such as "Content-Length:" is refused.
    if (text.empty() || text.size() > 18)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

bool parseHex(const std::string& text, uint64_t& value)
{
    // Allowing at most 15 hex digits keeps the value within 60 bits; an empty chunk-size line is
    // refused.
    if (text.empty() || text.size() > 15)
        return false;
    value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return true;
}

// Splits on CR LF and keeps a last line that has no CR LF, so "A\r\nB" gives {"A","B"}; a bare LF
// stays inside its line for the caller to reject.
std::vector<std::string> splitLines(const std::string& block)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find("\r\n", start);
        if (end == std::string::npos)
            end = block.size();
        lines.push_back(block.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

} // namespace

// Starts over for a new response while keeping the sink and the headers handler that were set.
void CHttpResponseParser::reset()
{
    state_ = HEADERS;
    result_ = MORE;
    headerText_.clear();
    line_.clear();
    statusCode_ = 0;
    headers_.clear();
    remaining_ = 0;
    bodyBytes_ = 0;
}

std::string CHttpResponseParser::getHeader(const std::string& lowerName) const
{
    auto found = headers_.find(lowerName);
    return found == headers_.end() ? std::string() : found->second;
}

CHttpResponseParser::RESULT CHttpResponseParser::fail()
{
    state_ = FINISHED;
    result_ = FAILED;
    return result_;
}

CHttpResponseParser::RESULT CHttpResponseParser::feed(std::string_view data)
{
    // Runs while bytes remain, and one more time once FINISHED is reached, so the result becomes
    // DONE even when the data ends exactly at the body's end.
    while (result_ == MORE && (!data.empty() || state_ == FINISHED)) {
        bool ok = true;
        switch (state_) {
        case HEADERS:
            ok = stepHeaders(data);
            break;
        case LENGTH_BODY:
            ok = stepCounted(data, FINISHED);
            break;
        case CLOSE_BODY:
            // A body that lasts until the close takes every byte that arrives; only peerClosed()
            // can end it.
            ok = deliver(data);
            data = {};
            break;
        case CHUNK_SIZE:
            ok = stepChunkSize(data);
            break;
        case CHUNK_DATA:
            ok = stepCounted(data, CHUNK_END);
            break;
        case CHUNK_END:
            ok = stepChunkEnd(data);
            break;
        case TRAILERS:
            ok = stepTrailers(data);
            break;
        case FINISHED:
            result_ = DONE;
            break;
        }
        // A step may return true after setting STOPPED (the headers handler declined); only a
        // false while still MORE turns into FAILED.
        if (!ok && result_ == MORE)
            return fail();
    }
    return result_;
}

CHttpResponseParser::RESULT CHttpResponseParser::peerClosed()
{
    // Once the response has ended, later calls return the same result instead of failing it.
    if (result_ != MORE)
        return result_;
    if (state_ == CLOSE_BODY || state_ == FINISHED) {
        state_ = FINISHED;
        result_ = DONE;
        return result_;
    }
    return fail();
}

bool CHttpResponseParser::stepHeaders(std::string_view& data)
{
    // Only the bytes up to the blank line belong to the headers; search from just before
    // the old end, since the CR LF CR LF may straddle two reads.
    const size_t limit = kMaxHeaderBytes + 4;
    // Searching from three bytes before the old end finds a terminator split across reads, such as
    // "\r\n\r" followed by "\n".
    size_t searchFrom = headerText_.size() < 3 ? 0 : headerText_.size() - 3;
    // Headers never grow past limit in total, so a server that never sends the blank line fails at
    // kMaxHeaderBytes + 4 bytes.
    std::string_view take = data.substr(0, std::min(limit - headerText_.size(), data.size()));
    headerText_.append(take);
    size_t end = headerText_.find("\r\n\r\n", searchFrom);
    if (end == std::string::npos) {
        data.remove_prefix(take.size());
        return headerText_.size() < limit;
    }
    // Turns the terminator's end back into an offset within this read: if 10 bytes were held,
    // ending in "\r\n\r", end is 7 and used = 7 + 4 - 10 = 1, so the rest of data stays for the
    // body.
    size_t used = end + 4 - (headerText_.size() - take.size());
    data.remove_prefix(used);
    std::string block = headerText_.substr(0, end);
    headerText_.clear();
    if (!parseHeaderBlock(block))
        return false;
    // An interim answer (100 Continue and the like) is followed by the real one.
    if (statusCode_ < 200) {
        // The interim headers are dropped and state_ stays HEADERS, so the next block is parsed as
        // the final response.
        headers_.clear();
        return true;
    }
    if (!chooseBodyMode())
        return false;
    // A declining handler ends the parse as STOPPED; returning true keeps feed from treating this
    // as a failure.
    if (headersHandler_ && !headersHandler_()) {
        result_ = STOPPED;
        state_ = FINISHED;
    }
    return true;
}

bool CHttpResponseParser::parseHeaderBlock(const std::string& block)
{
    std::vector<std::string> lines = splitLines(block);
    // A bare LF inside the status line is refused.
    if (lines.empty() || lines[0].find('\n') != std::string::npos)
        return false;
    const std::string& statusLine = lines[0];
    size_t space = statusLine.find(' ');
    // Needs a space and three characters after it for the code; in "HTTP/1.1 200 OK" the space is
    // at 8 and the digits sit at 9 to 11.
    if (space == std::string::npos || statusLine.size() < space + 4)
        return false;
    statusCode_ = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        char c = statusLine[i];
        if (c < '0' || c > '9')
            return false;
        statusCode_ = statusCode_ * 10 + (c - '0');
    }
    // After the three digits only a space or the end of the line may follow, so "HTTP/1.1 2000" is
    // refused.
    if (statusLine.size() > space + 4 && statusLine[space + 4] != ' ')
        return false;
    std::string lastName;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // CR, LF or NUL anywhere in a header line fails the response; the string is built with
        // length 3 so that NUL is searched too.
        if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            return false;
        if (line.empty())
            return false;
        // A line that starts with a blank continues the previous header and is joined to it with
        // one space; such a line before any header fails.
        if (line[0] == ' ' || line[0] == '\t') {
            if (lastName.empty())
                return false;
            headers_[lastName] += " " + trimBlanks(line);
            continue;
        }
        size_t colon = line.find(':');
        if (colon == 0 || colon == std::string::npos)
            return false;
        std::string name = lowerCase(line.substr(0, colon));
        if (name.find_first_of(" \t") != std::string::npos)
            return false;
        std::string value = trimBlanks(std::string_view(line).substr(colon + 1));
        // A repeated name is merged, so "Set-Cookie: a" and "set-cookie: b" give "a, b" under
        // "set-cookie".
        auto [found, added] = headers_.emplace(name, value);
        if (!added)
            found->second += ", " + value;
        lastName = name;
    }
    return true;
}

bool CHttpResponseParser::chooseBodyMode()
{
    // Transfer-Encoding wins over Content-Length; a coding list must end in "chunked", so "gzip,
    // chunked" is accepted and "chunked, gzip" fails.
    std::string coding = lowerCase(getHeader("transfer-encoding"));
    if (!coding.empty()) {
        // Only chunked framing tells where the body ends; anything else is not ours to guess.
        if (coding.size() < 7 || coding.compare(coding.size() - 7, 7, "chunked") != 0)
            return false;
        state_ = CHUNK_SIZE;
        return true;
    }
    // A length of zero finishes at once; a malformed or overlong length fails the response.
    if (headers_.count("content-length")) {
        if (!parseDecimal(getHeader("content-length"), remaining_))
            return false;
        state_ = remaining_ == 0 ? FINISHED : LENGTH_BODY;
        return true;
    }
    // Without a length, 204 and 304 carry no body, so the parser does not wait for the close.
    if (statusCode_ == 204 || statusCode_ == 304) {
        state_ = FINISHED;
        return true;
    }
    state_ = CLOSE_BODY;
    return true;
}

bool CHttpResponseParser::deliver(std::string_view piece)
{
    if (piece.empty())
        return true;
    // Bytes are counted before the sink sees them, so a piece the sink rejects is still counted;
    // with no sink set, the body is counted and dropped.
    bodyBytes_ += piece.size();
    return !sink_ || sink_(piece);
}

bool CHttpResponseParser::stepCounted(std::string_view& data, STATE next)
{
    // The smaller of what is left and what arrived is at most data.size(), so the cast to size_t
    // loses nothing.
    size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, data.size()));
    if (!deliver(data.substr(0, take)))
        return false;
    data.remove_prefix(take);
    remaining_ -= take;
    if (remaining_ == 0)
        state_ = next;
    return true;
}

bool CHttpResponseParser::takeLine(std::string_view& data, bool& failed)
{
    // Takes bytes up to and including the first LF; a partial line stays in line_ until the next
    // call.
    size_t lf = data.find('\n');
    size_t take = lf == std::string_view::npos ? data.size() : lf + 1;
    line_.append(data.substr(0, take));
    data.remove_prefix(take);
    // The length is checked after appending, so a line longer than kMaxLineBytes fails even before
    // its LF arrives.
    if (line_.size() > kMaxLineBytes) {
        failed = true;
        return false;
    }
    if (lf == std::string_view::npos)
        return false;
    // The LF must follow a CR; a line ended by a bare LF fails.
    if (line_.size() < 2 || line_[line_.size() - 2] != '\r') {
        failed = true;
        return false;
    }
    line_.resize(line_.size() - 2);
    return true;
}

bool CHttpResponseParser::stepChunkSize(std::string_view& data)
{
    bool failed = false;
    if (!takeLine(data, failed))
        return !failed;
    // Chunk extensions after ';' are dropped, so "1a;name=x" reads as a size of 0x1a = 26 bytes.
    std::string size = trimBlanks(line_.substr(0, line_.find(';')));
    line_.clear();
    if (!parseHex(size, remaining_))
        return false;
    // A chunk of size zero ends the data, and trailer lines follow.
    state_ = remaining_ == 0 ? TRAILERS : CHUNK_DATA;
    return true;
}

bool CHttpResponseParser::stepChunkEnd(std::string_view& data)
{
    bool failed = false;
    if (!takeLine(data, failed))
        return !failed;
    // The line after a chunk's data must be empty (just CR LF); any other text fails the parse
    // even though state_ has already moved on.
    bool empty = line_.empty();
    line_.clear();
    state_ = CHUNK_SIZE;
    return empty;
}

bool CHttpResponseParser::stepTrailers(std::string_view& data)
{
    bool failed = false;
    if (!takeLine(data, failed))
        return !failed;
    // Trailer lines are read and thrown away until the empty line, which finishes the response.
    if (line_.empty())
        state_ = FINISHED;
    line_.clear();
    return true;
}

} // namespace velmora
