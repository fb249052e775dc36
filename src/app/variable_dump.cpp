// The -dumpvars JSON writer.
#include "app/variable_dump.h"

#include <cstdio>
#include <map>

namespace velmora {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is malformed.
size_t validSequence(std::string_view text, size_t i)
{
    // Bytes are read as unsigned char so that the comparisons with 0x80 and above work.
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    // Continuation bytes (0x80 to 0xBF), 0xC0, 0xC1 and 0xF5 and above are never valid leads, so
    // they get length 0. For example, lead 0xC3 gives 2 and lead 0xE3 gives 3.
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text counts as malformed.
    if (length == 0 || i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    // The second byte exists here because length is at least 2. For example, E0 80 80 is an
    // overlong form and ED A0 80 is a surrogate, so both are rejected.
    unsigned char second = byte(i + 1);
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90)
        || (lead == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

void appendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    for (char ch : text) {
        auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += ch;
        }
    }
    out += '"';
}

} // namespace

std::string sanitizeUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Each malformed byte is replaced by U+FFFD separately, and scanning resumes at the next byte.
    // For example, "A\xC3" becomes "A" followed by EF BF BD.
    for (size_t i = 0; i < text.size();) {
        size_t length = validSequence(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string formatVariablesJson(
    const CVariables::Table& table, const std::function<std::string(std::string_view)>& toUtf8)
{
    // Sorting by the converted, sanitized name makes the output order independent of the table's
    // order. Two names that end up identical collapse into one key, and the later one wins.
    std::map<std::string, std::string> sorted;
    for (const auto& [name, value] : table)
        sorted[sanitizeUtf8(toUtf8(name))] = sanitizeUtf8(toUtf8(value.toString()));
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : sorted) {
        if (!first)
            out += ",";
        first = false;
        out += "\n  ";
        appendJsonString(out, name);
        out += ": ";
        appendJsonString(out, value);
    }
    // An empty table gives "{}" followed by a newline. Otherwise the closing brace goes on its own
    // line.
    out += first ? "}\n" : "\n}\n";
    return out;
}

} // namespace velmora
