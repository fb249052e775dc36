// CHttpActor: request line, headers and body from a byte stream; responses back out.
#include "net/http_actor.h"

#include "storage/wall_clock.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace velmora {
namespace {

// Turns a byte stream into HTTP requests and sends responses back. receive appends bytes to
// pending_, and parse works through them as a state machine. In the header phase it waits for the
// blank line, checks the request line and header lines, reads Content-Length and asks
// admitRequest. In the body phase it waits for that many bytes; dispatch then hands the request to
// getHandler or postHandler, and reset readies the actor for another request on the same
// connection. Errors are answered through refuse, and any response sent without keep-alive moves
// the actor to the done phase, after which input is ignored.
bool isTokenChar(unsigned char c)
{
    return std::isalnum(c)
        || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(const std::string& text)
{
    if (text.empty())
        return false;
    for (unsigned char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimSpaces(const std::string& text)
{
    // Only spaces and tabs are trimmed, and an all-blank value becomes empty.
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Visible characters only: control bytes in a target would reach logs and file names.
bool isCleanTarget(const std::string& text)
{
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f)
            return false;
    return true;
}

} // namespace

void CHttpActor::receive(const uint8_t* bytes, std::size_t length)
{
    // Once the actor is done (refused, finished, or answered without keep-alive), further bytes
    // are dropped.
    if (isClosing() || phase_ == PHASE_DONE)
        return;
    pending_.append(reinterpret_cast<const char*>(bytes), length);
    parse();
}

void CHttpActor::finish()
{
    // A request cut short by the peer is dropped; answers already queued still go out.
    phase_ = PHASE_DONE;
    pending_.clear();
    closeAfterSending();
}

const std::string* CHttpActor::findHeader(const std::string& lowerName) const
{
    auto found = headers_.find(lowerName);
    return found == headers_.end() ? nullptr : &found->second;
}

void CHttpActor::parse()
{
    while (!isClosing() && phase_ != PHASE_DONE) {
        if (phase_ == PHASE_HEADERS) {
            // Empty lines before a request line are tolerated (clients add them after bodies).
            while (pending_.starts_with("\r\n") || pending_.starts_with("\n"))
                pending_.erase(0, pending_[0] == '\r' ? 2 : 1);
            // end points at the '\n' ending the last header line. In "GET / HTTP/1.1\r\nHost:
            // a:1\r\n\r\n" the CRLF CRLF is found there and skip 3 drops "\n\r\n"; a bare "\n\n"
            // ends the head with skip 2, whichever comes first.
            std::size_t end = pending_.find("\n\r\n");
            std::size_t skip = 3;
            std::size_t bare = pending_.find("\n\n");
            if (bare != std::string::npos && (end == std::string::npos || bare < end)) {
                end = bare;
                skip = 2;
            }
            if (end == std::string::npos) {
                // No blank line yet, so wait for more bytes, unless the buffer already exceeds the
                // header limit.
                if (pending_.size() > limits_.maxHeaderBytes)
                    refuse("431 Request Header Fields Too Large");
                return;
            }
            if (end + skip > limits_.maxHeaderBytes) {
                refuse("431 Request Header Fields Too Large");
                return;
            }
            // The head keeps its last '\n', so parseHead sees every line terminated.
            headerText_ = pending_.substr(0, end + 1);
            pending_.erase(0, end + skip);
            // On false the refusal has already been answered, and the actor is done.
            if (!parseHead(headerText_) || !admitRequest())
                return;
            phase_ = PHASE_BODY;
        }
        // A request without Content-Length has length 0 and is dispatched at once; otherwise parse
        // waits until the whole body is buffered.
        if (pending_.size() < contentLength_)
            return;
        body_ = pending_.substr(0, contentLength_);
        pending_.erase(0, contentLength_);
        dispatch();
        // Loops for a pipelined next request in pending_, unless the handler's answer ended the
        // connection.
        reset();
    }
}

bool CHttpActor::parseHead(const std::string& head)
{
    std::size_t start = 0;
    bool first = true;
    while (start < head.size()) {
        std::size_t end = head.find('\n', start);
        // Lines end at '\n', with a trailing '\r' removed, so both CRLF and bare LF heads parse.
        std::string line = head.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (first) {
            first = false;
            if (!parseRequestLine(line)) {
                refuse("400 Bad Request");
                return false;
            }
            continue;
        }
        std::size_t colon = line.find(':');
        // Folded continuation lines are obsolete and a classic way to smuggle headers.
        if (colon == std::string::npos || !isToken(line.substr(0, colon))) {
            refuse("400 Bad Request");
            return false;
        }
        std::string value = trimSpaces(line.substr(colon + 1));
        for (unsigned char c : value)
            if (c < 0x20 && c != '\t') {
                refuse("400 Bad Request");
                return false;
            }
        std::string name = lowerCase(line.substr(0, colon));
        // A repeated Content-Length must match exactly: "5" twice passes, but "5" and "6" is
        // refused, so the body length cannot be read two ways.
        if (name == "content-length" && headers_.count(name) && headers_[name] != value) {
            refuse("400 Bad Request");
            return false;
        }
        // emplace leaves an existing entry in place, so the first value of a repeated header wins.
        headers_.emplace(std::move(name), std::move(value));
    }
    // Transfer codings are not parsed, and refusing them keeps a chunked body from being read as
    // the next request.
    if (findHeader("transfer-encoding")) {
        refuse("501 Not Implemented");
        return false;
    }
    return takeContentLength();
}

bool CHttpActor::parseRequestLine(const std::string& line)
{
    // The line must contain exactly two spaces: "GET /a HTTP/1.1" splits into three fields, and
    // any extra space refuses it.
    std::size_t first = line.find(' ');
    if (first == std::string::npos)
        return false;
    std::size_t second = line.find(' ', first + 1);
    if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos)
        return false;
    method_ = line.substr(0, first);
    path_ = line.substr(first + 1, second - first - 1);
    version_ = line.substr(second + 1);
    // Only targets starting with '/' are taken, so "*" and absolute URLs are refused.
    return isToken(method_) && path_.starts_with("/") && isCleanTarget(path_)
        && (version_ == "HTTP/1.1" || version_ == "HTTP/1.0");
}

bool CHttpActor::takeContentLength()
{
    contentLength_ = 0;
    const std::string* text = findHeader("content-length");
    if (!text)
        return true;
    // Digits only, and at most 12 of them, so stoull can neither overflow nor throw: "+5", "5 5"
    // and "" are all refused.
    if (text->empty() || text->size() > 12 || text->find_first_not_of("0123456789") != std::string::npos) {
        refuse("400 Bad Request");
        return false;
    }
    unsigned long long length = std::stoull(*text);
    // A body above maxBodyBytes is never buffered; the request gets 413.
    if (length > limits_.maxBodyBytes) {
        refuse("413 Payload Too Large");
        return false;
    }
    contentLength_ = static_cast<std::size_t>(length);
    return true;
}

void CHttpActor::dispatch()
{
    if (method_ == "GET")
        getHandler(path_);
    else if (method_ == "POST")
        postHandler(path_, body_);
    else
        refuse("405 Method Not Allowed");
}

void CHttpActor::refuse(const char* status)
{
    // sendResponse without keep-alive already marks the actor done and closing; clearing pending_
    // also drops any pipelined bytes.
    sendResponse(status, status, false);
    phase_ = PHASE_DONE;
    pending_.clear();
}

void CHttpActor::reset()
{
    // A finished actor stays finished, which stops parse's loop.
    if (phase_ == PHASE_DONE)
        return;
    phase_ = PHASE_HEADERS;
    method_.clear();
    path_.clear();
    version_.clear();
    headerText_.clear();
    headers_.clear();
    body_.clear();
    contentLength_ = 0;
}

void CHttpActor::sendResponse(
    const std::string& status, const char* body, std::size_t length, bool keepAlive, const Headers& headers)
{
    queue(buildResponse(status, body, length, keepAlive, headers, currentUnixTime()));
    // Without keep-alive, the connection closes after the queued response, and parsing stops.
    if (!keepAlive) {
        closeAfterSending();
        phase_ = PHASE_DONE;
    }
}

void CHttpActor::sendResponse(const std::string& status, const std::string& body, bool keepAlive)
{
    sendResponse(status, body.data(), body.size(), keepAlive, {});
}

void CHttpActor::sendOk(const std::string& body, bool keepAlive)
{
    sendResponse("200 OK", body, keepAlive);
}

std::string CHttpActor::formatDate(int64_t unixTime)
{
    static const char* const kWeekdays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* const kMonths[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    std::time_t seconds = static_cast<std::time_t>(unixTime);
    // A zeroed tm is used when gmtime_r fails, and the modulo keeps the weekday and month indexes
    // inside the tables.
    std::tm utc {};
    if (!gmtime_r(&seconds, &utc))
        utc = std::tm {};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %d %d:%02d:%02d GMT", kWeekdays[utc.tm_wday % 7],
        utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string CHttpActor::buildResponse(const std::string& status, const char* body, std::size_t length,
    bool keepAlive, const Headers& headers, int64_t unixTime)
{
    std::string headerLines;
    bool typed = false;
    for (const auto& [name, value] : headers) {
        // The Content-Type check ignores case, so a caller's "content-type" header also suppresses
        // the default.
        typed = typed || lowerCase(name) == "content-type";
        headerLines += name + ": " + value + "\r\n";
    }
    if (!typed)
        headerLines += "Content-Type: text/html\r\n";
    // Content-Length is the given length, and the body is appended by length, so bytes after a NUL
    // are kept.
    std::string text = "HTTP/1.1 " + status + "\r\nDate: " + formatDate(unixTime)
        + "\r\nConnection: " + (keepAlive ? "Keep-Alive" : "close")
        + "\r\nContent-Length: " + std::to_string(length) + "\r\n" + headerLines + "\r\n";
    text.append(body, length);
    return text;
}

} // namespace velmora
