// Constant tables of the encoding converters and the detector (generated data).
#pragma once

#include <cstdint>

// The definitions live in encoding_tables_*.cpp, written by tools/encoding/generate_tables.py.
namespace velmora::encoding_tables {

// Two-byte Shift_JIS to UTF-16 by lead-byte slot and trail byte; 0 means undefined (the
// user-defined area 0xF040-0xF9FC is left undefined on purpose).
inline constexpr int kSjisLeadCount = 60;
extern const char16_t kSjisToUnicode[kSjisLeadCount][256];

constexpr int sjisLeadSlot(unsigned char lead)
{
    return lead < 0xA0 ? lead - 0x81 : lead - 0xE0 + 31;
}

// UTF-16 unit to Shift_JIS: Blocks[Pages[unit >> 8]][unit & 0xFF]. 0 means no code, a value
// below 0x100 a single byte (half-width katakana), otherwise lead << 8 | trail. ASCII is
// not in the table: the converters copy it.
extern const std::uint16_t kUnicodeToSjisPages[256];
extern const std::uint16_t kUnicodeToSjisBlocks[][256];

// JIS X 0212 by (row - 0x21, cell - 0x21) to UTF-16; 0 means undefined.
extern const char16_t kJisx0212ToUnicode[94][94];
// UTF-16 unit to a JIS X 0212 code (row << 8 | cell, 0x2121-0x7E7E); 0 means none.
extern const std::uint16_t kUnicodeToJisx0212Pages[256];
extern const std::uint16_t kUnicodeToJisx0212Blocks[][256];

// Detector weights sorted by code: Shift_JIS codes (0xA1-0xDF single bytes, lead << 8 |
// trail otherwise), EUC-JP codes (0x8Exx for half-width katakana) and Unicode code points.
struct WeightEntry {
    std::uint32_t code;
    std::uint32_t weight;
};
inline constexpr int kWeightCount = 1691;
extern const WeightEntry kWeightsBySjis[kWeightCount];
extern const WeightEntry kWeightsByEucjp[kWeightCount];
extern const WeightEntry kWeightsByUnicode[kWeightCount];

} // namespace velmora::encoding_tables
