// CFileName and the multibyte-aware path scanning shared by the file classes.
#include "storage/file_name.h"

#include "storage/file.h"

#include <algorithm>

namespace velmora {

// Decides only from the lead byte. The trail bytes are never checked, so a scan always advances by
// at least one byte.
size_t characterLength(unsigned char lead, int encoding)
{
    switch (encoding) {
    case FILE_NAME_SJIS:
        // Shift_JIS lead bytes 0x81 to 0x9F and 0xE0 to 0xFC start two-byte characters.
        return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
    case FILE_NAME_EUCJP:
        // EUC-JP: lead bytes 0xA1 to 0xF4 and 0x8E count as two bytes; every other byte counts as
        // one.
        return (lead >= 0xA1 && lead <= 0xF4) || lead == 0x8E ? 2 : 1;
    default:
        // UTF-8: the lead byte's high bits give the length, 0xF0 to 0xF7 meaning four bytes.
        if (lead >= 0xF0 && lead < 0xF8)
            return 4;
        if (lead >= 0xE0 && lead < 0xF0)
            return 3;
        if (lead >= 0xC0 && lead < 0xE0)
            return 2;
        return 1; // ASCII, or a stray continuation byte taken on its own
    }
}

namespace {

// Positions of every character start holding `byte`, scanning whole characters.
template <class Visit> void scanCharacters(const std::string& text, int encoding, Visit visit)
{
    // A truncated last character can push i past the end; the loop then stops without reading
    // beyond the string.
    for (size_t i = 0; i < text.size();) {
        visit(i, static_cast<unsigned char>(text[i]));
        i += characterLength(static_cast<unsigned char>(text[i]), encoding);
    }
}

size_t findLast(const std::string& text, char byte, int encoding)
{
    size_t found = std::string::npos;
    // Each match overwrites the previous one, so the last character start holding the byte wins.
    scanCharacters(text, encoding, [&](size_t position, unsigned char c) {
        if (c == static_cast<unsigned char>(byte))
            found = position;
    });
    return found;
}

} // namespace

std::vector<std::string> splitPath(const std::string& path, int encoding)
{
    std::vector<std::string> parts;
    size_t start = 0;
    scanCharacters(path, encoding, [&](size_t position, unsigned char c) {
        if (c == '\\') {
            parts.push_back(path.substr(start, position - start));
            start = position + 1;
        }
    });
    // The text after the last separator is always added: "a\b\" gives "a", "b" and "", and an
    // empty path gives one empty part.
    parts.push_back(path.substr(std::min(start, path.size())));
    return parts;
}

CFileName::CFileName(std::string path)
    : path_(std::move(path))
    , encoding_(getFileNameEncoding())
{
}

std::string CFileName::getDirectory() const
{
    const size_t separator = findLast(path_, separator_, encoding_);
    return separator == std::string::npos ? std::string() : path_.substr(0, separator);
}

std::string CFileName::getDirectoryWithSeparator() const
{
    const std::string directory = getDirectory();
    return directory.empty() ? std::string() : directory + separator_;
}

std::string CFileName::fileNamePart() const
{
    const size_t separator = findLast(path_, separator_, encoding_);
    // With no separator the whole path is the file part.
    return separator == std::string::npos ? path_ : path_.substr(separator + 1);
}

std::string CFileName::getBaseName() const
{
    const std::string file = fileNamePart();
    // The '.' is searched only inside the file part, so "v1.2\bg" has base "bg" and no extension.
    const size_t dot = findLast(file, '.', encoding_);
    return dot == std::string::npos ? file : file.substr(0, dot);
}

std::string CFileName::getExtension() const
{
    const std::string file = fileNamePart();
    const size_t dot = findLast(file, '.', encoding_);
    return dot == std::string::npos ? std::string() : file.substr(dot + 1);
}

std::string CFileName::getPathWithoutExtension() const
{
    // "data\bg.png" gives "data\bg"; a name with no folder gives just its base name.
    return getDirectoryWithSeparator() + getBaseName();
}

} // namespace velmora
