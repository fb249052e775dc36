// The general converter between encoding ids, and the script names of the encodings.
#include "base/log.h"
#include "storage/encoding.h"
#include "storage/encoding_internal.h"

namespace velmora {

using namespace encoding_detail;

namespace {

// Excludes ENCODING_NONE and both UTF-32 ids, which the detector can return but nothing converts.
bool isConvertible(int encoding)
{
    switch (encoding) {
    case ENCODING_ASCII:
    case ENCODING_SJIS:
    case ENCODING_JIS:
    case ENCODING_EUCJP:
    case ENCODING_UTF8:
    case ENCODING_UTF16BE:
    case ENCODING_UTF16LE:
        return true;
    default:
        return false;
    }
}

bool isJapaneseByteEncoding(int encoding)
{
    return encoding == ENCODING_SJIS || encoding == ENCODING_JIS || encoding == ENCODING_EUCJP;
}

// Shift_JIS, EUC-JP and JIS convert among themselves by row/cell arithmetic, which keeps
// codes that have no Unicode character.
std::string convertJapanese(std::string_view text, int from, int to)
{
    // Callers pass two different Japanese ids, so the last line handles from JIS: JIS to EUC-JP
    // runs jisToEucjp.
    if (from == ENCODING_SJIS)
        return to == ENCODING_EUCJP ? sjisToEucjp(text) : sjisToJis(text);
    if (from == ENCODING_EUCJP)
        return to == ENCODING_SJIS ? eucjpToSjis(text) : eucjpToJis(text);
    return to == ENCODING_SJIS ? jisToSjis(text) : jisToEucjp(text);
}

} // namespace

int encodingFromName(std::string_view name)
{
    // Only exact, case-sensitive matches count: "SJIS" or "utf-8" give -1.
    if (name == "sjis")
        return ENCODING_SJIS;
    if (name == "jis")
        return ENCODING_JIS;
    if (name == "euc")
        return ENCODING_EUCJP;
    if (name == "utf8")
        return ENCODING_UTF8;
    return -1;
}

std::string_view encodingName(int encoding)
{
    switch (encoding) {
    case ENCODING_SJIS:
        return "sjis";
    case ENCODING_JIS:
        return "jis";
    case ENCODING_EUCJP:
        return "euc";
    case ENCODING_UTF8:
        return "utf8";
    default:
        // ASCII and the UTF-16 ids have no script name and give "".
        return "";
    }
}

std::u16string toUtf16(std::string_view text, int encoding)
{
    switch (encoding) {
    case ENCODING_ASCII:
        return asciiToUtf16(text);
    case ENCODING_SJIS:
        return sjisToUtf16(text);
    case ENCODING_JIS:
        return jisToUtf16(text);
    case ENCODING_EUCJP:
        return eucjpToUtf16(text);
    case ENCODING_UTF8:
        return utf8ToUtf16(text);
    case ENCODING_UTF16BE:
        return utf16BytesToUtf16(text, true);
    case ENCODING_UTF16LE:
        return utf16BytesToUtf16(text, false);
    // ENCODING_NONE and the UTF-32 ids end up here.
    default:
        logMessage(LOG_ERROR, "toUtf16: encoding %d cannot be decoded", encoding);
        return {};
    }
}

std::string fromUtf16(std::u16string_view text, int encoding)
{
    switch (encoding) {
    case ENCODING_ASCII:
        return utf16ToAscii(text);
    case ENCODING_SJIS:
        return utf16ToSjis(text);
    case ENCODING_JIS:
        return utf16ToJis(text);
    case ENCODING_EUCJP:
        return utf16ToEucjp(text);
    case ENCODING_UTF8:
        return utf16ToUtf8(text);
    case ENCODING_UTF16BE:
        return utf16ToUtf16Bytes(text, true);
    case ENCODING_UTF16LE:
        return utf16ToUtf16Bytes(text, false);
    default:
        logMessage(LOG_ERROR, "fromUtf16: encoding %d cannot be encoded", encoding);
        return {};
    }
}

std::string convertText(std::string_view text, int from, int to)
{
    // Unconvertible ids and same-id pairs come back as an unchanged copy with no log line, unlike
    // toUtf16 and fromUtf16.
    if (from == to || !isConvertible(from) || !isConvertible(to))
        return std::string(text);
    if (isJapaneseByteEncoding(from) && isJapaneseByteEncoding(to)) {
        return convertJapanese(text, from, to);
    }
    // Kept as the engine has always done it: ASCII is trusted to be 7-bit and copied.
    if (from == ENCODING_ASCII && to != ENCODING_UTF16BE && to != ENCODING_UTF16LE) {
        return std::string(text);
    }
    // The two most direct pairs use their own compositions.
    if (from == ENCODING_SJIS && to == ENCODING_UTF8)
        return sjisToUtf8(text);
    if (from == ENCODING_UTF8 && to == ENCODING_SJIS)
        return utf8ToSjis(text);
    // Every other pair decodes to UTF-16 and encodes again: EUC-JP to UTF-8 runs eucjpToUtf16 then
    // utf16ToUtf8.
    return fromUtf16(toUtf16(text, from), to);
}

} // namespace velmora
