// CUrl: splits a URL text into scheme, host, port, path and query.
#include "net/url.h"

#include <vector>

namespace velmora {

namespace {

// Expects a path starting with '/', which the constructor ensures, and skips that first slash. "."
// is dropped and ".." pops a segment; when either ends the path, an empty segment keeps the
// trailing slash. So "/a/./b/../c" gives "/a/c", "/a/b/.." gives "/a/", and ".." at the root stays
// "/".
std::string normalisePath(const std::string& path)
{
    std::vector<std::string> segments;
    size_t start = 1;
    // Using <= lets a trailing slash produce a final empty segment, so "/a/" stays "/a/"; empty
    // segments between slashes are kept too.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string segment = path.substr(start, end - start);
        bool last = end == path.size();
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
            if (last)
                segments.emplace_back();
        } else if (segment == ".") {
            if (last)
                segments.emplace_back();
        } else {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& segment : segments)
        result += "/" + segment;
    return result.empty() ? "/" : result;
}

bool isDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

bool hasLineBreak(const std::string& text)
{
    // The explicit length of three includes the NUL; built from a plain C string, the set would
    // stop before it.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

CUrl::CUrl(const std::string& text)
    : text_(text)
{
    size_t schemeEnd = text.find("://");
    size_t hostStart = 0;
    if (schemeEnd != std::string::npos && text.find_first_of("/?") > schemeEnd) {
        scheme_ = text.substr(0, schemeEnd + 3);
        for (char& c : scheme_)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        hostStart = schemeEnd + 3;
    }
    size_t hostEnd = text.find_first_of("/?", hostStart);
    if (hostEnd == std::string::npos)
        hostEnd = text.size();
    std::string authority = text.substr(hostStart, hostEnd - hostStart);
    size_t portColon = std::string::npos;
    // In a bracketed IPv6 host, only a colon right after ']' starts the port: "[::1]:8080" gives
    // host "[::1]" and port "8080". Otherwise the first colon splits host and port.
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':')
            portColon = close + 1;
    } else {
        portColon = authority.find(':');
    }
    if (portColon != std::string::npos) {
        host_ = authority.substr(0, portColon);
        port_ = authority.substr(portColon + 1);
    } else {
        host_ = authority;
    }
    std::string rest = text.substr(hostEnd);
    size_t question = rest.find('?');
    std::string rawPath = rest.substr(0, question);
    if (question != std::string::npos)
        query_ = rest.substr(question + 1);
    if (rawPath.empty() || rawPath[0] != '/')
        rawPath.insert(0, "/");
    path_ = normalisePath(rawPath);
}

std::string CUrl::getHostName() const
{
    if (host_.size() >= 2 && host_.front() == '[' && host_.back() == ']')
        return host_.substr(1, host_.size() - 2);
    return host_;
}

std::string CUrl::getTarget() const
{
    return query_.empty() ? path_ : path_ + "?" + query_;
}

int32_t CUrl::getPortNumber() const
{
    int32_t fallback = isSecure() ? 443 : 80;
    if (port_.empty())
        return fallback;
    // The five-digit limit keeps stoi in range; "99999" passes it and is refused by the 65535
    // check below, while "0" falls back to the default port.
    if (!isDigits(port_) || port_.size() > 5)
        return -1;
    int32_t port = std::stoi(port_);
    if (port > 65535)
        return -1;
    return port == 0 ? fallback : port;
}

bool CUrl::isUsable() const
{
    if (!scheme_.empty() && scheme_ != "http://" && scheme_ != "https://")
        return false;
    std::string name = getHostName();
    // A non-empty name implies a non-empty host_, so host_.front() below always has a character to
    // read.
    if (name.empty() || name.find_first_of(" \t/\\@[]") != std::string::npos)
        return false;
    if (host_.front() == '[' && host_.back() != ']')
        return false;
    // Spaces and tabs anywhere in the text make it unusable, not only those in the host.
    return getPortNumber() > 0 && !hasLineBreak(text_) && text_.find_first_of(" \t") == std::string::npos;
}

CUrl CUrl::resolve(const std::string& reference) const
{
    std::string prefix = scheme_.empty() ? "http://" : scheme_;
    std::string authority = host_ + (port_.empty() ? "" : ":" + port_);
    // A reference with "://" before any '/' or '?' is absolute; one with neither character also
    // counts as absolute when it holds "://".
    if (reference.find("://") != std::string::npos && reference.find("://") < reference.find_first_of("/?"))
        return CUrl(reference);
    if (reference.compare(0, 2, "//") == 0)
        return CUrl(prefix + reference.substr(2));
    if (!reference.empty() && reference[0] == '/')
        return CUrl(prefix + authority + reference);
    if (!reference.empty() && reference[0] == '?')
        return CUrl(prefix + authority + path_ + reference);
    // Relative references join the folder of this path: "/a/b.html" with "c.html" gives
    // "/a/c.html", and the new CUrl resolves any "..".
    std::string folder = path_.substr(0, path_.rfind('/') + 1);
    return CUrl(prefix + authority + folder + reference);
}

} // namespace velmora
