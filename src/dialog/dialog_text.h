// Text helpers of the dialogs and text fields: the game's encoding to and from UTF-8, and
// cuts that never split a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Engine encodings as the interpreter numbers them: 0 Shift_JIS, 1 EUC-JP, 2 UTF-8.
std::string utf8ToGameText(std::string_view utf8, int encoding);
std::string gameTextToUtf8(std::string_view text, int encoding);

// Bytes of the whole, valid character at the start of text in the encoding; 0 when text is
// empty or starts with a truncated or malformed character.
size_t validCharacterLength(std::string_view text, int encoding);

// At most maxCharacters whole characters (0: no limit), ending early before the first
// malformed or truncated one, so the result is always valid text.
std::string cutCharacters(std::string_view text, int encoding, size_t maxCharacters);

// Number of whole characters cutCharacters would keep without a limit.
size_t countCharacters(std::string_view text, int encoding);

// Byte offset of the start of the last character before offset (UTF-8), or 0.
size_t previousUtf8Boundary(std::string_view text, size_t offset);
// Byte offset after the character at offset (UTF-8), or text.size().
size_t nextUtf8Boundary(std::string_view text, size_t offset);

} // namespace velmora
