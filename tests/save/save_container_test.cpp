// The save container: what is written reads back, and every damaged form is refused.
#include "save/save_container.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

using save_container::Decoded;

// Makes size bytes of a fixed pattern. Byte i is (i x 131) xor (i >> 3), cut to 8 bits; for
// example i = 8 gives 1048 xor 1 = 1049, whose low byte is 25.
std::vector<uint8_t> sampleData(size_t size)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>((i * 131) ^ (i >> 3));
    return data;
}

// Encodes data as a container of the given kind. encode returns false on success; a failure is
// recorded without stopping the test.
std::vector<uint8_t> encoded(char kind, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> file;
    EXPECT_FALSE(save_container::encode(kind, data.data(), data.size(), file));
    return file;
}

// Returns true when decode succeeds, turning round decode's true-on-error convention. The error
// text is dropped.
bool decodes(const std::vector<uint8_t>& file, Decoded& out)
{
    std::string error;
    return !save_container::decode(file.data(), file.size(), out, error);
}

TEST(SaveContainer, WritesTheHeaderAndReadsBackTheBytes)
{
    // Sizes from empty up to 200000 bytes check that both the header and the body hold at each end
    // of the range.
    for (size_t size : { size_t { 0 }, size_t { 1 }, size_t { 1000 }, size_t { 200000 } }) {
        const std::vector<uint8_t> data = sampleData(size);
        const std::vector<uint8_t> file = encoded('S', data);
        // The header is 12 bytes: a 4-byte signature, then the version and the data length as
        // little-endian 32-bit values. With kind 'S' the signature reads BOWS.
        ASSERT_GE(file.size(), 12u);
        EXPECT_EQ(std::memcmp(file.data(), "BOWS", 4), 0);
        EXPECT_EQ(file[4] | file[5] << 8 | file[6] << 16 | file[7] << 24, 1002);
        EXPECT_EQ(static_cast<size_t>(file[8] | file[9] << 8 | file[10] << 16 | file[11] << 24), size);
        Decoded out;
        ASSERT_TRUE(decodes(file, out)) << size;
        EXPECT_EQ(out.kind, 'S');
        EXPECT_EQ(out.version, 1002);
        // Files of the current version come back with layout 0.
        EXPECT_EQ(out.layout, 0);
        EXPECT_EQ(out.data, data);
    }
}

TEST(SaveContainer, OldVersionsAreUncompressedAndAnyVersionOfTheFamilyIsAccepted)
{
    struct Case {
        int32_t version;
        bool accepted;
        int layout;
    };
    // 1000 and 1001 are read as raw bodies, 1000 with layout 1 and 1001 with layout 0. 1099 is
    // still in the family; 1100, 999 and -1 are refused.
    for (Case c : { Case { 1000, true, 1 }, Case { 1001, true, 0 }, Case { 1099, true, 0 },
             Case { 1100, false, 0 }, Case { 999, false, 0 }, Case { -1, false, 0 } }) {
        std::vector<uint8_t> file = { 'B', 'O', 'W', 'G' };
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<uint8_t>(static_cast<uint32_t>(c.version) >> (8 * i)));
        Decoded out;
        // From 1002 up the body is compressed, so a raw body would be refused. Instead, the length
        // field and stream of a fresh encoding are spliced in after this file's version.
        if (c.version >= 1002 && c.accepted) {
            // Newer versions of the family carry the compressed body.
            const std::vector<uint8_t> body = encoded('G', { 1, 2, 3 });
            // begin() + 8 skips that encoding's signature and version, so the version written
            // above stays in place.
            file.insert(file.end(), body.begin() + 8, body.end());
            ASSERT_TRUE(decodes(file, out)) << c.version;
            EXPECT_EQ(out.data, (std::vector<uint8_t> { 1, 2, 3 }));
            continue;
        }
        // Versions below 1002, and the refused ones, get three raw bytes straight after the
        // version.
        file.insert(file.end(), { 9, 8, 7 });
        EXPECT_EQ(decodes(file, out), c.accepted) << c.version;
        // The version is reported even when the file is refused.
        EXPECT_EQ(out.version, c.version);
        if (c.accepted) {
            EXPECT_EQ(out.layout, c.layout);
            EXPECT_EQ(out.data, (std::vector<uint8_t> { 9, 8, 7 }));
        }
    }
}

TEST(SaveContainer, EveryTruncationIsRefused)
{
    const std::vector<uint8_t> file = encoded('S', sampleData(3000));
    // Every prefix shorter than the whole file must fail, including the empty one and the bare
    // 12-byte header.
    for (size_t length = 0; length < file.size(); ++length) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        Decoded out;
        EXPECT_FALSE(decodes(cut, out)) << "cut at " << length;
    }
}

TEST(SaveContainer, FlippedBytesInTheBodyAndLyingLengthsAreRefused)
{
    const std::vector<uint8_t> data = sampleData(3000);
    const std::vector<uint8_t> file = encoded('S', data);
    // zlib's checksum catches every single flipped byte of the compressed body.
    for (size_t at = 12; at < file.size(); ++at) {
        // The flips start at byte 12, the first byte after the header, so only the compressed
        // stream is damaged.
        std::vector<uint8_t> flipped = file;
        flipped[at] ^= 0x5A;
        Decoded out;
        EXPECT_FALSE(decodes(flipped, out)) << "flip at " << at;
    }
    struct Lie {
        const char* name;
        uint32_t length;
    };
    // The length field at bytes 8 to 11 is rewritten with each false value while the stream stays
    // intact, so only the claimed size is wrong.
    for (Lie lie : { Lie { "one short", 2999 }, Lie { "one long", 3001 }, Lie { "zero", 0 },
             Lie { "huge", 0xFFFFFFF0u }, Lie { "over the cap", save_container::MAX_DATA_SIZE + 1 },
             Lie { "beyond the ratio", 100u << 20 } }) {
        std::vector<uint8_t> lying = file;
        for (int i = 0; i < 4; ++i)
            lying[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(lie.length >> (8 * i));
        Decoded out;
        EXPECT_FALSE(decodes(lying, out)) << lie.name;
    }
    std::vector<uint8_t> trailing = file;
    // Even a single zero byte after the compressed stream must make decoding fail.
    trailing.push_back(0);
    Decoded out;
    EXPECT_FALSE(decodes(trailing, out)) << "a byte after the stream";
    std::vector<uint8_t> foreign = file;
    // A changed first signature byte must be refused even though the rest of the file is sound.
    foreign[0] = 'X';
    EXPECT_FALSE(decodes(foreign, out)) << "foreign signature";
}

} // namespace
} // namespace velmora
