// The `var` digests and formats: Base64, HMAC-SHA1, CRC text and file-time formatting.
#include "base/hash.h"
#include "script/script_parser.h"
#include "script/var_functions.h"

#include <array>
#include <cstdio>

namespace velmora {
namespace {

constexpr size_t kHmacBlockSize = 64;
constexpr size_t kHmacMinimumKey = 20;

Sha1Digest hmacSha1(std::string_view message, std::string_view key)
{
    // The key is padded with zeros up to the 64-byte block. A key longer than a block is hashed
    // first, so only its 20-byte digest goes into the block.
    std::array<uint8_t, kHmacBlockSize> block {};
    if (key.size() > kHmacBlockSize) {
        Sha1Digest hashed = computeSha1(key);
        std::copy(hashed.begin(), hashed.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<uint8_t, kHmacBlockSize> inner {}, outer {};
    for (size_t i = 0; i < kHmacBlockSize; ++i) {
        // The inner and outer pads are the key block XORed with 0x36 and 0x5C. The digest is the
        // hash of the outer pad followed by the hash of the inner pad plus the message.
        inner[i] = block[i] ^ 0x36;
        outer[i] = block[i] ^ 0x5C;
    }
    CSha1 sha;
    sha.update(inner.data(), inner.size());
    sha.update(message.data(), message.size());
    Sha1Digest innerDigest = sha.digest();
    sha.update(outer.data(), outer.size());
    sha.update(innerDigest.data(), innerDigest.size());
    return sha.digest();
}

std::string twoDigits(int value)
{
    char text[16];
    // A value below 10 gets a leading zero, so 7 becomes "07". Larger values print all their
    // digits, so 123 stays "123".
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Replaces every `token` that starts on a character boundary; the count goes back.
size_t replaceAll(std::string& text, std::string_view token, const std::string& value, int encoding)
{
    std::string out;
    size_t count = 0;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, token.size(), token) == 0) {
            out += value;
            i += token.size();
            ++count;
            continue;
        }
        // Only the start of a character can begin a match. Each step covers the whole character,
        // at least one byte and never past the end, so a trail byte that matches a token letter is
        // never replaced.
        size_t length = std::min<size_t>(
            std::max(1, scriptCharLength(static_cast<unsigned char>(text[i]), encoding)), text.size() - i);
        out.append(text, i, length);
        i += length;
    }
    text = std::move(out);
    return count;
}

// The long token with two digits, or else the short one without a leading zero.
void replaceField(
    std::string& text, std::string_view longToken, std::string_view shortToken, int value, int encoding)
{
    // The short token is tried only when there is no long one. With "M/d" and March, "MM" is
    // absent, so "M" becomes "3".
    if (replaceAll(text, longToken, twoDigits(value), encoding) == 0)
        replaceAll(text, shortToken, std::to_string(value), encoding);
}

} // namespace

std::string base64Encode(std::string_view bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes gives four characters, so a 20-byte digest gives 28.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (left > 1)
            group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(group >> 18) & 0x3F];
        out += kAlphabet[(group >> 12) & 0x3F];
        // One byte left over gives two characters and "=="; two bytes give three characters and
        // "=".
        out += left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        out += left > 2 ? kAlphabet[group & 0x3F] : '=';
    }
    return out;
}

std::string hmacSha1Base64(std::string_view message, std::string_view key)
{
    if (key.size() < kHmacMinimumKey)
        return "";
    Sha1Digest digest = hmacSha1(message, key);
    return base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string formatCrc(uint32_t crc, bool zerox, bool caps)
{
    char text[16];
    // There are no leading zeros, so 0x00ab12cd prints as "ab12cd", or as "0xAB12CD" with both
    // zerox and caps.
    std::snprintf(text, sizeof text, caps ? "%X" : "%x", crc);
    return (zerox ? "0x" : "") + std::string(text);
}

std::string formatFileTime(std::string_view format, const std::tm& time, int encoding)
{
    std::string text(format.empty() ? std::string_view("yyyy/MM/dd hh:mm:ss") : format);
    const int year = time.tm_year + 1900;
    // The year goes first, so "yy" is only tried when no "yyyy" is present. Months ("MM") are
    // matched by case before minutes ("mm"), and since replaced values are digits, later passes
    // never match them.
    if (replaceAll(text, "yyyy", std::to_string(year), encoding) == 0)
        replaceAll(text, "yy", twoDigits(year % 100), encoding);
    replaceField(text, "MM", "M", time.tm_mon + 1, encoding);
    replaceField(text, "dd", "d", time.tm_mday, encoding);
    replaceField(text, "hh", "h", time.tm_hour, encoding);
    replaceField(text, "mm", "m", time.tm_min, encoding);
    // Seconds have no short form: a lone "s" is left as it stands.
    replaceAll(text, "ss", twoDigits(time.tm_sec), encoding);
    return text;
}

} // namespace velmora
