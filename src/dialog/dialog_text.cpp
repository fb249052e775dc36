// Encoding conversion and character-aware cuts for typed text.
#include "dialog/dialog_text.h"

#include "storage/encoding.h"

namespace velmora {
namespace {

// Only these two numbers are non-UTF-8. Every other encoding value is treated as UTF-8.
constexpr int kGameSjis = 0;
constexpr int kGameEucjp = 1;

int converterId(int encoding)
{
    if (encoding == kGameSjis)
        return ENCODING_SJIS;
    if (encoding == kGameEucjp)
        return ENCODING_EUCJP;
    return ENCODING_UTF8;
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Returns 0 for a sequence that is invalid or cut short; the caller passes non-empty text. Leads
// C0, C1 and F5 or above are rejected. E3 81 82 gives 3. E0 80 80 is an overlong form and gives 0.
size_t utf8Length(std::string_view text)
{
    auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (text.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i)
        if (!isContinuation(static_cast<unsigned char>(text[i])))
            return 0;
    // Overlong forms and surrogates are not characters either.
    auto second = static_cast<unsigned char>(text[1]);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90)
        || (lead == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

// Any byte that is not a lead byte is one character. A lead needs a trail in 0x40 to 0xFC other
// than 0x7F. A lead at the end gives 0.
size_t sjisLength(std::string_view text)
{
    auto lead = static_cast<unsigned char>(text[0]);
    if (!isSjisLeadByte(lead))
        return 1;
    if (text.size() < 2)
        return 0;
    auto trail = static_cast<unsigned char>(text[1]);
    return (trail >= 0x40 && trail <= 0xFC && trail != 0x7F) ? 2 : 0;
}

// A 0x8F lead starts three bytes and other leads two. Each following byte must be 0xA1 or above.
size_t eucjpLength(std::string_view text)
{
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return 1;
    if (!isEucjpLeadByte(lead))
        return 0;
    size_t length = lead == 0x8F ? 3 : 2;
    if (text.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) < 0xA1)
            return 0;
    return length;
}

} // namespace

// Cutting with limit 0 keeps everything before the first bad sequence and drops the rest. For
// example, "ab" E3 81 becomes "ab".
std::string utf8ToGameText(std::string_view utf8, int encoding)
{
    // Whatever arrives from the platform is made whole first: a converter would turn a torn
    // sequence into "?", and a UTF-8 game would keep it as it came.
    std::string whole = cutCharacters(utf8, 2, 0);
    return converterId(encoding) == ENCODING_UTF8 ? whole
                                                  : convertText(whole, ENCODING_UTF8, converterId(encoding));
}

std::string gameTextToUtf8(std::string_view text, int encoding)
{
    return converterId(encoding) == ENCODING_UTF8 ? cutCharacters(text, 2, 0)
                                                  : convertText(text, converterId(encoding), ENCODING_UTF8);
}

// Returns 0 for empty text and for text that does not start with a whole character.
size_t validCharacterLength(std::string_view text, int encoding)
{
    if (text.empty())
        return 0;
    if (encoding == kGameSjis)
        return sjisLength(text);
    if (encoding == kGameEucjp)
        return eucjpLength(text);
    return utf8Length(text);
}

// Stops at maxCharacters (0 means no limit) or at the first bad sequence. With Shift_JIS "A", a
// two-byte character and "B", a limit of 2 keeps the first 3 bytes.
std::string cutCharacters(std::string_view text, int encoding, size_t maxCharacters)
{
    size_t offset = 0;
    size_t count = 0;
    while (offset < text.size() && (maxCharacters == 0 || count < maxCharacters)) {
        size_t length = validCharacterLength(text.substr(offset), encoding);
        if (length == 0)
            break;
        offset += length;
        ++count;
    }
    return std::string(text.substr(0, offset));
}

// Counts only up to the first bad sequence.
size_t countCharacters(std::string_view text, int encoding)
{
    size_t offset = 0;
    size_t count = 0;
    while (offset < text.size()) {
        size_t length = validCharacterLength(text.substr(offset), encoding);
        if (length == 0)
            break;
        offset += length;
        ++count;
    }
    return count;
}

// Steps back over continuation bytes to the lead byte. An offset past the end is clamped, and 0
// stays 0. In 61 C3 A9, offset 3 gives 1.
size_t previousUtf8Boundary(std::string_view text, size_t offset)
{
    if (offset > text.size())
        offset = text.size();
    while (offset > 0) {
        --offset;
        if (!isContinuation(static_cast<unsigned char>(text[offset])))
            break;
    }
    return offset;
}

// Steps over the lead byte and its continuation bytes. In 61 C3 A9, offset 1 gives 3. An offset at
// or past the end gives the size.
size_t nextUtf8Boundary(std::string_view text, size_t offset)
{
    if (offset >= text.size())
        return text.size();
    ++offset;
    while (offset < text.size() && isContinuation(static_cast<unsigned char>(text[offset])))
        ++offset;
    return offset;
}

} // namespace velmora
