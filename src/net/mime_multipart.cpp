// CMimeMultiPart: the multipart/form-data body of a POST.
#include "net/mime_multipart.h"

#include <random>

namespace velmora {

namespace {

// 128 random bits: a boundary that no upload can be made to contain on purpose.
std::string randomBoundary()
{
    static const char digits[] = "0123456789abcdef";
    std::random_device device;
    std::string text = "velmora-";
    // Each of the eight words gives eight hex digits, two per byte with the high nibble first,
    // after the "velmora-" prefix.
    for (int i = 0; i < 8; ++i) {
        uint32_t word = device();
        for (int j = 0; j < 4; ++j) {
            text += digits[(word >> (j * 8 + 4)) & 15];
            text += digits[(word >> (j * 8)) & 15];
        }
    }
    return text;
}

} // namespace

// A default-constructed (empty) source falls back to randomBoundary.
CMimeMultiPart::CMimeMultiPart(BoundarySource source)
    : source_(source ? std::move(source) : BoundarySource(randomBoundary))
{
}

void CMimeMultiPart::addPart(std::string header, std::string content)
{
    parts_.push_back({ std::move(header), std::move(content) });
}

void CMimeMultiPart::addField(const std::string& name, std::string value)
{
    // The name goes between the quotes exactly as given.
    addPart("Content-Disposition: form-data; name=\"" + name + "\"", std::move(value));
}

void CMimeMultiPart::addFile(
    const std::string& name, const std::string& fileName, std::string bytes, const std::string& extraHeader)
{
    std::string header
        = "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName + "\"";
    if (!extraHeader.empty())
        header += "\r\n" + extraHeader;
    addPart(std::move(header), std::move(bytes));
}

bool CMimeMultiPart::occursInParts(const std::string& candidate) const
{
    for (const CPart& part : parts_)
        if (part.header.find(candidate) != std::string::npos
            || part.content.find(candidate) != std::string::npos)
            return true;
    return false;
}

std::string CMimeMultiPart::build()
{
    // Draws again until the candidate is non-empty and appears in no part's header or content, so
    // the boundary line cannot occur inside a part.
    do {
        boundary_ = source_();
    } while (boundary_.empty() || occursInParts(boundary_));
    std::string body;
    for (const CPart& part : parts_) {
        // Each part is written as "--boundary" CR LF, its header, a blank line, its content and CR
        // LF; the body ends with "--boundary--".
        body += "--" + boundary_ + "\r\n";
        body += part.header;
        body += "\r\n\r\n";
        body += part.content;
        body += "\r\n";
    }
    body += "--" + boundary_ + "--\r\n";
    return body;
}

} // namespace velmora
