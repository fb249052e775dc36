// CHttpSocket: one HTTP/1.1 request over a CClientSocket, with its response.
#include "net/http_client_socket.h"

#include <cerrno>
#include <cstdio>

namespace velmora {

namespace {

// Runs one HTTP/1.1 request as a non-blocking state machine. requestGet or requestPost stores the
// method and body and calls start, which connects and builds the request text. update is then
// polled, or looped by runBlocking, and moves from sending to receiving to finished, returning
// RUNNING until a result is known. Received bytes go through parser_: its headers handler may pick
// a redirect or open a temporary download file, and its body sink keeps the body in memory or
// writes it to that file. A redirect closes the socket and starts again on the new URL; a finished
// download is renamed onto its final name.
constexpr size_t kReceiveChunk = 16 * 1024;

bool isRedirectStatus(int32_t status)
{
    // Only these four codes are followed; 300 and 308 are returned as the response.
    return status == 301 || status == 302 || status == 303 || status == 307;
}

} // namespace

CHttpSocket::~CHttpSocket()
{
    // Removes any unfinished .download file left by a request that was interrupted.
    discardResponseFile();
}

bool CHttpSocket::setHeader(const std::string& name, const std::string& value)
{
    // Returns true to refuse an empty name, a line break in either part, or a colon in the name,
    // any of which would break the request text or add header lines.
    if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos)
        return true;
    // Names are map keys as given, so setting a name again replaces its value, and the headers
    // stay for later requests.
    headers_[name] = value;
    return false;
}

std::string CHttpSocket::hostHeaderOf(const CUrl& url)
{
    int32_t standard = url.isSecure() ? 443 : 80;
    int32_t port = url.getPortNumber();
    // Servers build absolute redirects and pick virtual hosts from this value: a port
    // left out would send the client to the wrong one.
    if (port == standard || port <= 0)
        return url.getHost();
    // https on 443 gives "host" and http on 8080 gives "host:8080"; a port of 0 or less is left
    // out.
    return url.getHost() + ":" + std::to_string(port);
}

std::string CHttpSocket::buildRequest(const std::string& method, const std::string& hostHeader,
    const std::string& target, const std::map<std::string, std::string>& headers, const std::string& body,
    bool withBody)
{
    // A target without its leading slash gets one: "a?b" becomes "/a?b", and "" becomes "/".
    std::string path = !target.empty() && target[0] == '/' ? target : "/" + target;
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: " + hostHeader
        + "\r\nUser-Agent: " + kUserAgent + "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n";
    // Content-Length goes out only with a body, so a GET sends none.
    if (withBody)
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& [name, value] : headers)
        text += name + ": " + value + "\r\n";
    text += "\r\n";
    if (withBody)
        text += body;
    return text;
}

bool CHttpSocket::requestGet(const CUrl& url)
{
    method_ = "GET";
    postBody_.clear();
    // Each new request starts its redirect count at zero; followRedirect calls start directly, so
    // the count carries across redirects.
    redirects_ = 0;
    return start(url);
}

bool CHttpSocket::requestPost(const CUrl& url, std::string body)
{
    method_ = "POST";
    postBody_ = std::move(body);
    redirects_ = 0;
    return start(url);
}

bool CHttpSocket::start(const CUrl& url)
{
    discardResponseFile();
    url_ = url;
    body_.clear();
    parser_.reset();
    parser_.setHeadersHandler([this] { return onHeaders(); });
    parser_.setBodySink([this](std::string_view piece) { return onBody(piece); });
    // The finished, failed state is set first, so each early return below leaves update reporting
    // SEND_FAILED.
    phase_ = FINISHED;
    result_ = SEND_FAILED;
    if (!url.isUsable()) {
        fail(STEP_RESOLVE);
        return true;
    }
    std::string host = url.getHostName();
    // mapHost changes only the address connected to; the Host header still comes from the URL.
    if (options_.mapHost)
        host = options_.mapHost(host);
    setTrustedCertificates(options_.trustedPem);
    // A true result from connect ends start with that failure.
    if (connect(host, static_cast<uint16_t>(url.getPortNumber()), url.isSecure()))
        return true;
    request_
        = buildRequest(method_, hostHeaderOf(url), url.getTarget(), headers_, postBody_, method_ == "POST");
    sent_ = 0;
    phase_ = SENDING;
    result_ = RUNNING;
    // This timer covers connecting and sending together.
    phaseStart_ = Clock::now();
    return false;
}

bool CHttpSocket::timedOut(int limitMs) const
{
    // A limit of 0 or less never times out.
    return limitMs > 0 && Clock::now() - phaseStart_ >= std::chrono::milliseconds(limitMs);
}

CHttpSocket::RESULT CHttpSocket::failWith(RESULT result, STEP step, int systemError)
{
    // Only the first failure is recorded through fail, so a later one does not overwrite its step.
    if (getState() != FAILED)
        fail(step, systemError);
    discardResponseFile();
    phase_ = FINISHED;
    result_ = result;
    return result;
}

CHttpSocket::RESULT CHttpSocket::update()
{
    switch (phase_) {
    case SENDING:
        return stepSending();
    case RECEIVING:
        return stepReceiving();
    case FINISHED:
        return result_;
    case IDLE:
        break;
    }
    // IDLE, before any request has been made, reports COMPLETE.
    return COMPLETE;
}

CHttpSocket::RESULT CHttpSocket::stepSending()
{
    STATE state = progress();
    if (state == FAILED)
        return failWith(SEND_FAILED, STEP_CONNECT);
    if (state == CONNECTED) {
        // Sends at most 16 KiB per call. A return of 0 means the socket takes no more for now, and
        // the rest waits for the next update.
        while (sent_ < request_.size()) {
            ptrdiff_t sent = send(request_.data() + sent_, std::min(request_.size() - sent_, kReceiveChunk));
            if (sent < 0)
                return failWith(SEND_FAILED, STEP_SEND);
            if (sent == 0)
                break;
            sent_ += static_cast<size_t>(sent);
        }
        if (sent_ == request_.size()) {
            request_.clear();
            phase_ = RECEIVING;
            phaseStart_ = Clock::now();
            // Moving to receiving restarts the timer and reads at once, in the same update.
            return stepReceiving();
        }
    }
    // The connect timeout applies both while connecting and while a send is stalled.
    if (timedOut(options_.connectTimeoutMs))
        return failWith(SEND_FAILED, STEP_TIMEOUT);
    return RUNNING;
}

CHttpSocket::RESULT CHttpSocket::stepReceiving()
{
    char buffer[kReceiveChunk];
    for (;;) {
        // Reads until no more data is waiting. Each piece restarts the timer, so the receive
        // timeout bounds silence rather than the whole transfer.
        ptrdiff_t got = receive(buffer, sizeof buffer);
        if (got < 0)
            return failWith(RECEIVE_FAILED, STEP_RECEIVE);
        CHttpResponseParser::RESULT result = CHttpResponseParser::MORE;
        if (got > 0) {
            phaseStart_ = Clock::now();
            result = parser_.feed(std::string_view(buffer, static_cast<size_t>(got)));
        } else if (isPeerClosed()) {
            // With no data and the peer gone, the parser decides whether the response ended
            // properly.
            result = parser_.peerClosed();
        } else {
            break;
        }
        if (result == CHttpResponseParser::FAILED)
            return failWith(RECEIVE_FAILED, STEP_RECEIVE);
        if (result == CHttpResponseParser::STOPPED)
            return followRedirect() ? failWith(SEND_FAILED, STEP_CONNECT) : RUNNING;
        if (result == CHttpResponseParser::DONE)
            return finishResponse();
    }
    if (timedOut(options_.receiveTimeoutMs))
        return failWith(RECEIVE_FAILED, STEP_TIMEOUT);
    return RUNNING;
}

bool CHttpSocket::onHeaders()
{
    // A POST is never repeated elsewhere: its 3xx answer is the script's to read.
    if (method_ == "GET" && isRedirectStatus(parser_.getStatusCode()) && redirects_ < options_.maxRedirects) {
        std::string location = parser_.getHeader("location");
        // An empty or unusable Location, or a step down from https to http, leaves the 3xx as the
        // response.
        if (!location.empty()) {
            CUrl next = url_.resolve(location);
            // Never from TLS to plain text: the query may carry a password.
            if (next.isUsable() && !(url_.isSecure() && !next.isSecure())) {
                redirectTo_ = next;
                return false;
            }
        }
    }
    if (!responseFile_.empty()) {
        // Downloads are written to the name plus ".download" first, so the final name appears only
        // with a complete body; if that file cannot be created, the response stops.
        temporaryFile_ = responseFile_ + ".download";
        if (createFileForWriting(temporaryFile_, &file_)) {
            temporaryFile_.clear();
            return false;
        }
    }
    return true;
}

bool CHttpSocket::onBody(std::string_view piece)
{
    if (!responseFile_.empty())
        return file_ && std::fwrite(piece.data(), 1, piece.size(), file_.get()) == piece.size();
    // The in-memory body is capped at maxMemoryBody: with a cap of 1000 bytes, 900 already held
    // and a 200-byte piece, the transfer stops.
    if (body_.size() + piece.size() > options_.maxMemoryBody)
        return false;
    body_.append(piece);
    return true;
}

// Error flag: the new connection could not be started.
bool CHttpSocket::followRedirect()
{
    // The count rises before start, so onHeaders for the new response sees it; with maxRedirects
    // 3, a fourth 3xx is handed over as the response.
    ++redirects_;
    // The old connection is closed before start connects the new one.
    close();
    CUrl next = redirectTo_;
    int redirects = redirects_;
    bool failed = start(next);
    redirects_ = redirects;
    return failed;
}

CHttpSocket::RESULT CHttpSocket::finishResponse()
{
    // The socket is closed once the response is complete, and an in-memory body stays in body_.
    close();
    phase_ = FINISHED;
    result_ = COMPLETE;
    if (responseFile_.empty())
        return COMPLETE;
    // The file is flushed and closed before the rename. A failed flush passes 0 to fail, and a
    // failed rename passes errno.
    bool failed = !file_ || std::fflush(file_.get()) != 0;
    file_.reset();
    if (failed
        || std::rename(toOsPath(temporaryFile_, getFileNameEncoding()).c_str(),
               toOsPath(responseFile_, getFileNameEncoding()).c_str())
            != 0) {
        // Either failure removes the temporary file.
        discardResponseFile();
        fail(STEP_RECEIVE, failed ? 0 : errno);
        result_ = RECEIVE_FAILED;
        return result_;
    }
    temporaryFile_.clear();
    result_ = COMPLETE;
    return result_;
}

void CHttpSocket::discardResponseFile()
{
    // The file is closed before its temporary name is removed.
    file_.reset();
    if (!temporaryFile_.empty())
        removeFile(temporaryFile_);
    temporaryFile_.clear();
}

void CHttpSocket::cancel()
{
    close();
    discardResponseFile();
    phase_ = FINISHED;
    // A cancelled request then reports SEND_FAILED from update.
    result_ = SEND_FAILED;
}

CHttpSocket::RESULT CHttpSocket::runBlocking()
{
    for (;;) {
        RESULT result = update();
        if (result != RUNNING)
            return result;
        // Waits on the socket between polls rather than spinning.
        waitReady(1);
    }
}

} // namespace velmora
