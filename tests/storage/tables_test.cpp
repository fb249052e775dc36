// The generated tables checked against the rules they were generated for.
#include "storage/encoding.h"
#include "storage/encoding_tables.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace velmora {
namespace {

using encoding_tables::kWeightCount;
using encoding_tables::WeightEntry;

// Builds a code-to-weight map; a repeated code keeps only its last weight, so the map comes out
// smaller than kWeightCount, which AgreeAcrossEncodings checks.
std::map<std::uint32_t, std::uint32_t> asMap(const WeightEntry (&table)[kWeightCount])
{
    std::map<std::uint32_t, std::uint32_t> map;
    for (const WeightEntry& entry : table)
        map[entry.code] = entry.weight;
    return map;
}

// Packs the bytes big-endian into one number, so a two-byte result AB CD gives 0xABCD and a
// one-byte result stays as it is; the Shift_JIS and EUC-JP lookups below use this form.
std::uint32_t codeOf(const std::string& bytes)
{
    std::uint32_t code = 0;
    for (unsigned char b : bytes)
        code = code << 8 | b;
    return code;
}

TEST(WeightTables, AreSortedAndInRange)
{
    for (const auto* table : { &encoding_tables::kWeightsBySjis, &encoding_tables::kWeightsByEucjp,
             &encoding_tables::kWeightsByUnicode }) {
        // With <= as the comparator, is_sorted also fails on two equal neighbours, not only on a
        // drop, so this checks strictly ascending codes.
        EXPECT_TRUE(std::is_sorted(std::begin(*table), std::end(*table),
            [](const WeightEntry& a, const WeightEntry& b) { return a.code <= b.code; }))
            << "strictly ascending codes, as the binary search needs";
        for (const WeightEntry& entry : *table) {
            EXPECT_GE(entry.weight, 100u) << std::hex << entry.code;
            EXPECT_LE(entry.weight, 395578u) << std::hex << entry.code;
        }
    }
}

TEST(WeightTables, HoldTheFixedHeaviestWeights)
{
    const std::pair<std::uint32_t, std::uint32_t> fixed[] = { { 0x3000, 395578 }, { 0x306E, 150324 },
        { 0x30FC, 122124 }, { 0x3044, 109859 }, { 0x3057, 102815 }, { 0x3002, 91442 }, { 0x3067, 90858 },
        { 0x3001, 84908 }, { 0x3059, 84100 }, { 0x306B, 83196 }, { 0x3066, 82905 }, { 0x306A, 77586 } };
    auto byUnicode = asMap(encoding_tables::kWeightsByUnicode);
    for (const auto& [point, weight] : fixed)
        EXPECT_EQ(byUnicode[point], weight) << std::hex << point;
    // Counts entries at least as heavy as the lightest fixed weight, 77586; a total of exactly 12
    // means no other entry ties with or passes any of the fixed ones.
    int heavier = 0;
    for (const auto& [point, weight] : byUnicode)
        heavier += weight >= 77586;
    EXPECT_EQ(heavier, 12) << "the twelve fixed weights are the heaviest";
}

// The three tables weigh the same characters: each Unicode entry's Shift_JIS and EUC-JP
// codes carry the same weight, and all half-width katakana are present.
TEST(WeightTables, AgreeAcrossEncodings)
{
    auto bySjis = asMap(encoding_tables::kWeightsBySjis);
    auto byEucjp = asMap(encoding_tables::kWeightsByEucjp);
    ASSERT_EQ(bySjis.size(), static_cast<std::size_t>(kWeightCount));
    ASSERT_EQ(byEucjp.size(), static_cast<std::size_t>(kWeightCount));
    int katakana = 0;
    for (const WeightEntry& entry : encoding_tables::kWeightsByUnicode) {
        // Converts the single unit to each byte encoding and looks up the packed bytes; a code
        // missing from a table reads as weight 0 through operator[] and fails the check.
        std::u16string unit(1, static_cast<char16_t>(entry.code));
        EXPECT_EQ(bySjis[codeOf(utf16ToSjis(unit))], entry.weight) << std::hex << entry.code;
        EXPECT_EQ(byEucjp[codeOf(utf16ToEucjp(unit))], entry.weight) << std::hex << entry.code;
        // 0xFF61 to 0xFF9F spans 0xFF9F - 0xFF61 + 1 = 63 units, so a count of 63 means every one
        // of them is in the table.
        katakana += entry.code >= 0xFF61 && entry.code <= 0xFF9F;
    }
    EXPECT_EQ(katakana, 63);
}

} // namespace
} // namespace velmora
