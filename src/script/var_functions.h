// The pure computations of the `var` function library: strings, encodings, hashes and
// dates, apart from the handlers that read parameters and write variables.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class CVelmora;
class CScriptBlock;

// `random`: min + (u mod (max - min + 1)) computed in 64 bits; an empty or inverted range
// gives min instead of dividing by zero.
int32_t randomInRange(uint32_t u, int32_t min, int32_t max);

// `find`: byte offset of the first `needle`, -1 when absent, 0 for an empty needle.
int32_t findBytes(std::string_view source, std::string_view needle);

enum SUBSTR_RESULT { SUBSTR_OK, SUBSTR_NEGATIVE, SUBSTR_TOO_LONG };
// `substr`: `length` bytes from `position`; the sum is never formed, so no overflow lets
// a bad range through.
SUBSTR_RESULT substrBytes(std::string_view source, int32_t position, int32_t length, std::string& out);

// `explode`: splits at `delimiter`, each byte of `escapes` making the next character
// literal; multibyte characters of `encoding` (0 Shift_JIS, 1 EUC-JP, 2 UTF-8) are never
// split. An empty delimiter splits nowhere; an escape at the very end is dropped.
std::vector<std::string> explodeText(
    std::string_view source, std::string_view delimiter, std::string_view escapes, int encoding);

std::string urlEncode(std::string_view source);
// "+" is a space, "%XY" a byte; a "%" not followed by two hexadecimal digits is copied.
std::string urlDecode(std::string_view source);

// "&#NNN;" and "&#xHHHH;" become UTF-8, and the character after the number (normally the
// ";") is dropped. Every code point up to U+10FFFF is encoded whole (surrogates become
// U+FFFD); a reference without digits, or beyond U+10FFFF, is copied as it stands.
std::string characterReferencesToUtf8(std::string_view source, int encoding);

std::string base64Encode(std::string_view bytes);
// Base64 of HMAC-SHA1(key, message); "" when the key is shorter than 20 bytes.
std::string hmacSha1Base64(std::string_view message, std::string_view key);
// The CRC-32 in hexadecimal without leading zeros, as `file_crc` writes it.
std::string formatCrc(uint32_t crc, bool zerox, bool caps);

// `file_update_time`: the tokens yyyy/yy, MM/M, dd/d, hh/h, mm/m and ss of `format`
// ("yyyy/MM/dd hh:mm:ss" when empty), stepping over multibyte characters of `encoding`.
std::string formatFileTime(std::string_view format, const std::tm& time, int encoding);

// `convert_encoding` script name ("sjis", "euc", "jis", "utf8") -> encoding id, or -1.
int varEncodingFromName(std::string_view name);

// Runs the function `system` of a `var` block; false when there is no such function.
bool runVarFunction(CVelmora& velmora, const CScriptBlock& block, std::string_view system);

// True for the parameters whose values are secrets (the hmac key, the unison password):
// log lines show them as "***".
bool isSecretParam(const CScriptBlock& block, std::string_view key);
// CScriptBlock::toString with secrets masked, for logTag.
std::string maskedBlockText(const CScriptBlock& block);

} // namespace velmora
