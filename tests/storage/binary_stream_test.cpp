// CBinaryStream chunk growth and bounds-checked reads; the SHA-1 / CRC-32 helper.
#include "base/hash.h"
#include "storage/binary_stream.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace velmora {
namespace {

// The default stream's first chunk holds 1024 bytes and each later chunk doubles. Here 4 count
// bytes plus 3000 characters make 3004: 1024 go in the first chunk and the other 1980 spill into a
// 2048-byte chunk. A stream created with 4096 keeps all 3004 bytes in one chunk.
TEST(BinaryStream, ByteByByteStringGrowsChunksByDoublingAndFlattensContiguously)
{
    const std::string text(3000, 'q');
    CBinaryStream stream;
    const uint32_t count = static_cast<uint32_t>(text.size());
    stream.write(&count, 4);
    for (char c : text)
        stream.write(&c, 1);
    EXPECT_EQ(stream.getChunkSizes(), (std::vector<uint32_t> { 1024, 2048 }));

    CBinaryStream single(4096);
    single.write(&count, 4);
    single.write(text.data(), count);
    EXPECT_EQ(single.getChunkSizes(), (std::vector<uint32_t> { 4096 }));

    // toMemory flattens the chunks into one buffer. A byte-for-byte match with the single-chunk
    // stream shows that chunk breaks add no gaps or padding.
    const CMemoryPtr flat = stream.toMemory();
    const CMemoryPtr reference = single.toMemory();
    ASSERT_EQ(flat->size(), 3004u);
    ASSERT_EQ(reference->size(), 3004u);
    EXPECT_EQ(std::memcmp(flat->data(), reference->data(), 3004), 0);
}

TEST(BinaryStream, LargeWriteGetsAChunkOfItsOwnSize)
{
    CBinaryStream stream;
    const std::string big(5000, 'b');
    stream.write(big.data(), 10);
    stream.write(big.data(), 5000);
    // After the 10-byte write, 1014 bytes are free in the first chunk. The 5000-byte write fills
    // them, and the remaining 3986 get a chunk sized exactly to fit instead of a doubled 2048.
    EXPECT_EQ(stream.getChunkSizes(), (std::vector<uint32_t> { 1024, 3986 }));
    EXPECT_EQ(stream.toMemory()->size(), 5010u);
}

// A count known only after what it counts was written is put in its place, wherever the
// chunks broke; a range past what was written changes nothing.
TEST(BinaryStream, OverwriteReplacesWrittenBytesAcrossChunks)
{
    // A 4-byte first chunk spreads the 40 one-byte writes over several chunks. The ASSERT below
    // makes sure the overwrite cases really straddle chunk boundaries.
    CBinaryStream stream(4);
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        const auto c = static_cast<char>('a' + i % 26);
        stream.write(&c, 1);
        expected += c;
    }
    ASSERT_GT(stream.getChunkSizes().size(), 2u);
    const struct {
        uint32_t position;
        const char* bytes;
    } cases[] = { { 0, "WXYZ" }, { 3, "1234" }, { 10, "across!" }, { 36, "END!" } };
    for (const auto& c : cases) {
        const auto count = static_cast<uint32_t>(std::strlen(c.bytes));
        // overwrite, like read, returns false on success. Each replacement is mirrored into
        // expected, so the final comparison checks every case together.
        EXPECT_FALSE(stream.overwrite(c.position, c.bytes, count)) << c.bytes;
        expected.replace(c.position, count, c.bytes);
    }
    // 37 plus 4 reaches 41, one past the written size, so the whole call is refused. UINT32_MAX
    // checks that position plus count is not allowed to wrap to a small offset.
    EXPECT_TRUE(stream.overwrite(37, "four", 4));
    EXPECT_TRUE(stream.overwrite(UINT32_MAX, "x", 1));
    const CMemoryPtr flat = stream.toMemory();
    ASSERT_EQ(flat->size(), expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(flat->data()), flat->size()), expected);
}

TEST(BinaryStream, ShortReadLeavesDestinationAndPositionAlone)
{
    CBinaryStream stream;
    uint32_t target = 0x11111111;
    EXPECT_TRUE(stream.read(&target, 4)); // nothing attached
    EXPECT_EQ(stream.toMemory(), nullptr);

    auto memory = std::make_shared<CMemory>(6);
    for (uint8_t i = 0; i < 6; ++i)
        memory->data()[i] = i + 1;
    stream.attach(memory);
    // The first 4-byte read from the 6 bytes succeeds and yields the little-endian 0x04030201. The
    // second read needs bytes 4 to 7 but only 2 remain, so it fails and moves neither the target
    // nor the position.
    EXPECT_FALSE(stream.read(&target, 4));
    EXPECT_EQ(target, 0x04030201u);
    EXPECT_TRUE(stream.read(&target, 4));
    EXPECT_EQ(target, 0x04030201u);
    EXPECT_EQ(stream.getPosition(), 4u);
    stream.setPosition(0xFFFFFFFF); // reads past the end fail, never wrap
    // 0xFFFFFFFF plus 2 would wrap to 1, yet the read still fails and nothing remains.
    EXPECT_TRUE(stream.read(&target, 2));
    EXPECT_EQ(stream.getRemaining(), 0u);
}

TEST(Memory, ViewsAreClippedToTheirBuffer)
{
    auto buffer = std::make_shared<std::vector<uint8_t>>(10);
    // A view at offset 4 asking for 100 of 10 bytes is clipped to 6. An offset of 40 past the end
    // gives an empty view.
    EXPECT_EQ(CMemory(buffer, 4, 100).size(), 6u);
    EXPECT_EQ(CMemory(buffer, 40, 1).size(), 0u);
    EXPECT_EQ(CMemory(buffer, 3).size(), 3u);
}

TEST(Hash, Sha1AndCrc32MatchPublishedValues)
{
    struct Case {
        std::string input;
        std::string sha1;
        uint32_t crc32;
    };
    const Case cases[] = {
        { "", "da39a3ee5e6b4b0d3255bfef95601890afd80709", 0 },
        { "abc", "a9993e364706816aba3e25717850c26c9cd0d89d", 0x352441C2 },
        { "123456789", "f7c3bc1d808e04732adf679965ccc34ca7ae3441", 0xCBF43926 },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1", 0x171A3F5F },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Sha1Digest digest = computeSha1(c.input);
        std::string hex;
        for (uint8_t byte : digest) {
            static const char digits[] = "0123456789abcdef";
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
        EXPECT_EQ(hex, c.sha1);
        EXPECT_EQ(computeCrc32(c.input), c.crc32);
        // Piecewise computation agrees with one pass.
        const size_t half = c.input.size() / 2;
        CSha1 sha1;
        sha1.update(c.input.data(), half);
        sha1.update(c.input.data() + half, c.input.size() - half);
        EXPECT_EQ(sha1.digest(), digest);
        // The second argument seeds the CRC with an earlier result, so the second half continues
        // the first half's value. Both halves are empty for the empty input, whose CRC is 0.
        EXPECT_EQ(computeCrc32(c.input.substr(half), computeCrc32(c.input.substr(0, half))), c.crc32);
    }
}

} // namespace
} // namespace velmora
