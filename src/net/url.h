// CUrl: splits a URL text into scheme, host, port, path and query.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

class CUrl {
public:
    explicit CUrl(const std::string& text = "");

    const std::string& getText() const { return text_; }

    // Up to and including "://"; empty when the text has none.
    const std::string& getScheme() const { return scheme_; }
    // As written, brackets of an IPv6 literal included.
    const std::string& getHost() const { return host_; }
    // Without the brackets of an IPv6 literal: what name resolution takes.
    std::string getHostName() const;
    const std::string& getPort() const { return port_; }
    // Path plus "?" and the query when there is one; always starts with "/".
    std::string getTarget() const;

    bool isSecure() const { return scheme_ == "https://"; }
    // The port as a number: 80 (443 for https) when empty or 0; -1 when not a port.
    int32_t getPortNumber() const;
    // Scheme known (http, https or none), a host, a valid port and no control bytes: a URL
    // that may be requested without adding anything the script did not mean.
    bool isUsable() const;

    // `reference` (a Location header) taken relative to this URL: absolute URLs stand as
    // they are, "//host/..." keeps the scheme, "/x" keeps the host and other paths are
    // relative to this path's folder.
    CUrl resolve(const std::string& reference) const;

private:
    std::string text_;
    std::string scheme_;
    std::string host_;
    std::string port_;
    std::string path_;
    std::string query_;
};

// True when text holds a CR, LF or NUL byte: such a value would end a request line or
// header early and let a script or a server add lines of its own.
bool hasLineBreak(const std::string& text);

} // namespace velmora
