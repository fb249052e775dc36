// CHttpActor: the HTTP/1.1 request parser and response builder of the debug server.
#pragma once

#include "net/server_actor.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class CHttpActor : public CActor {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // Bounds of what one request may make the actor hold; beyond them the request is
    // answered with an error and the connection closes.
    struct CLimits {
        std::size_t maxHeaderBytes = 16 * 1024; // request line and header lines
        std::size_t maxBodyBytes = 4 * 1024 * 1024;
    };

    CHttpActor() = default;
    explicit CHttpActor(CLimits limits)
        : limits_(limits)
    {
    }

    void receive(const uint8_t* bytes, std::size_t length) override;
    void finish() override;

    // The parsed request (valid inside the handlers).
    const std::string& getMethod() const { return method_; }
    const std::string& getPath() const { return path_; }
    const std::string& getVersion() const { return version_; }
    // Header names are lower-cased; a repeated header keeps its first value.
    const std::map<std::string, std::string>& getHeaders() const { return headers_; }
    const std::string* findHeader(const std::string& lowerName) const;

    // The response text of the server: status line, Date, Connection, Content-Length, the
    // header lines ("Content-Type: text/html" unless one names the type), then the body.
    static std::string buildResponse(const std::string& status, const char* body, std::size_t length,
        bool keepAlive, const Headers& headers, int64_t unixTime);
    static std::string formatDate(int64_t unixTime);

protected:
    virtual void getHandler(const std::string& path) = 0;
    virtual void postHandler(const std::string& path, const std::string& body) = 0;
    // Asked once the headers are complete; false refuses the request (the actor has
    // answered it). Servers that need no checks keep the default.
    virtual bool admitRequest() { return true; }

    void sendResponse(const std::string& status, const char* body, std::size_t length, bool keepAlive,
        const Headers& headers);
    void sendResponse(const std::string& status, const std::string& body, bool keepAlive);
    void sendOk(const std::string& body, bool keepAlive);

private:
    enum PHASE { PHASE_HEADERS, PHASE_BODY, PHASE_DONE };

    void parse();
    bool parseHead(const std::string& head);
    bool parseRequestLine(const std::string& line);
    bool takeContentLength();
    void dispatch();
    void refuse(const char* status);
    void reset();

    CLimits limits_;
    PHASE phase_ = PHASE_HEADERS;
    std::string pending_;
    std::string method_;
    std::string path_;
    std::string version_;
    std::string headerText_;
    std::map<std::string, std::string> headers_;
    std::string body_;
    std::size_t contentLength_ = 0;
};

} // namespace velmora
