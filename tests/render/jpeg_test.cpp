// JPEG decoding: formats, byte order, the alpha JPEG, damaged files, two threads at once.
#include "image_fixtures.h"
#include "render/jpeg_loader.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace velmora {
namespace {

using test::Bytes;

// Flat 16x16 blocks (one chroma block each) of unsaturated colours keep the lossy codec
// within a few units.
unsigned block(int x, int y, int c)
{
    // Colour table indexed by 16-pixel block: the block column plus twice the block row, modulo 4,
    // picks a row, and c picks red (0), green (1) or blue (2). For x = 20, y = 3 the index is 1 +
    // 0 = 1, so channel 1 gives 220. A 32-pixel-wide, 16-high image uses only rows 0 and 1; a
    // 48-wide one adds row 2.
    static const unsigned colours[4][3]
        = { { 220, 40, 40 }, { 40, 220, 40 }, { 40, 40, 220 }, { 128, 64, 200 } };
    return colours[((x / 16) + 2 * (y / 16)) % 4][c];
}

unsigned alphaBlock(int x, int y, int)
{
    // Checkerboard of 16-pixel squares alternating 20 and 240 whatever the channel, so a
    // three-component copy holds the same grey in each channel. For x = 16, y = 0 the sum is 1,
    // odd, so the value is 240.
    return ((x / 16) + (y / 16)) % 2 ? 240 : 20;
}

// Largest absolute difference accepted between a decoded sample and its source value, room for the
// lossy codec on the flat blocks above.
constexpr int TOLERANCE = 8;

void expectNear(int actual, int expected, const std::string& where)
{
    ASSERT_LE(std::abs(actual - expected), TOLERANCE) << where << ": " << actual << " vs " << expected;
}

TEST(CJpgTest, ColourImagesAreOpaqueBlueGreenRed)
{
    // decode returns false on success; this 32 x 16 file holds a red block and a green block side
    // by side.
    const Bytes file = test::makeJpeg(32, 16, 3, block, 100);
    CJpg jpg;
    CSurface surface;
    ASSERT_FALSE(jpg.decode(surface, file.data(), file.size()));
    EXPECT_EQ(surface.getPixelBits(), ISurface::PIXEL_X8R8G8B8);
    EXPECT_EQ(surface.getWidth(), 32);
    EXPECT_EQ(surface.getHeight(), 16);
    // Pixels are read only after lock, and the same order holds in each test below.
    surface.lock();
    for (int y = 0; y < 16; ++y) {
        // Each pixel takes four bytes in blue, green, red order, and a JPEG without alpha must
        // fill the fourth with 0xFF.
        const std::uint8_t* row = surface.getLine(y);
        for (int x = 0; x < 32; ++x) {
            const std::string where = std::to_string(x) + "," + std::to_string(y);
            expectNear(row[x * 4 + 0], int(block(x, y, 2)), "blue " + where);
            expectNear(row[x * 4 + 1], int(block(x, y, 1)), "green " + where);
            expectNear(row[x * 4 + 2], int(block(x, y, 0)), "red " + where);
            ASSERT_EQ(row[x * 4 + 3], 0xFF) << where;
        }
    }
}

TEST(CJpgTest, GreyImagesGiveEightBitSurfaces)
{
    // A one-component file decodes to one byte per pixel, and getPixel returns that byte as the
    // grey level.
    const Bytes file = test::makeJpeg(32, 16, 1, alphaBlock, 100);
    CJpg jpg;
    CSurface surface;
    ASSERT_FALSE(jpg.decode(surface, file.data(), file.size()));
    EXPECT_EQ(surface.getPixelBits(), ISurface::PIXEL_A8);
    surface.lock();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            expectNear(int(surface.getPixel(x, y)), int(alphaBlock(x, y, 0)),
                std::to_string(x) + "," + std::to_string(y));
}

TEST(CJpgTest, AlphaJpegFillsTheFourthByte)
{
    // Colour and alpha files share the 48 x 16 size; the alpha grey must land in byte 3 while red
    // stays in byte 2.
    const Bytes colour = test::makeJpeg(48, 16, 3, block, 100);
    // The alpha image may itself be in colour: it is read as greyscale.
    for (int components : { 1, 3 }) {
        const Bytes alpha = test::makeJpeg(48, 16, components, alphaBlock, 100);
        CJpg jpg;
        CSurface surface;
        // decodeJpeg takes the colour data first and the alpha data second, and also returns false
        // on success.
        ASSERT_FALSE(jpg.decodeJpeg(surface, colour.data(), colour.size(), alpha.data(), alpha.size()))
            << components;
        EXPECT_EQ(surface.getPixelBits(), ISurface::PIXEL_A8R8G8B8);
        surface.lock();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 48; ++x) {
                const std::uint8_t* pixel = surface.getLine(y) + x * 4;
                const std::string where
                    = std::to_string(components) + " at " + std::to_string(x) + "," + std::to_string(y);
                expectNear(pixel[3], int(alphaBlock(x, y, 0)), "alpha " + where);
                expectNear(pixel[2], int(block(x, y, 0)), "red " + where);
            }
    }
}

TEST(CJpgTest, RefusedInputsLeaveAnEmptySurface)
{
    const Bytes colour = test::makeJpeg(24, 16, 3, block);
    const Bytes grey = test::makeJpeg(24, 16, 1, alphaBlock);
    const Bytes smallAlpha = test::makeJpeg(16, 16, 1, alphaBlock);
    const Bytes tallAlpha = test::makeJpeg(24, 24, 1, alphaBlock);
    // Width sits at i + 7 and i + 8, high byte first; the bound i + 9 < size keeps both inside the
    // copy, and only the first SOF0 marker is changed.
    Bytes overCap = colour;
    // SOF0: FF C0, length, precision, height, width. Claim a width over the cap.
    for (std::size_t i = 0; i + 9 < overCap.size(); ++i)
        if (overCap[i] == 0xFF && overCap[i + 1] == 0xC0) {
            // The uint8_t casts keep the high and then the low byte of MAX_SIDE + 1.
            overCap[i + 7] = std::uint8_t((ISurface::MAX_SIDE + 1) >> 8);
            overCap[i + 8] = std::uint8_t(ISurface::MAX_SIDE + 1);
            break;
        }
    const Bytes notJpeg = { 'n', 'o', 't', ' ', 'j', 'p', 'e', 'g' };
    // data refers to the local files above; a null alpha means decode is called without an alpha
    // image.
    const struct {
        const char* name;
        const Bytes& data;
        const Bytes* alpha;
    } cases[] = {
        { "alpha narrower than the image", colour, &smallAlpha },
        { "alpha taller than the image", colour, &tallAlpha },
        { "grey image with alpha", grey, &grey },
        { "alpha data that are no JPEG", colour, &notJpeg },
        { "damaged alpha data", colour, nullptr },
        { "width over the size cap", overCap, nullptr },
        { "no JPEG at all", notJpeg, nullptr },
    };
    CJpg jpg;
    for (const auto& c : cases) {
        CSurface surface;
        // Each case starts from a 5 x 5 surface, so the checks below show that a refused decode
        // empties it rather than leaving the old pixels.
        ASSERT_FALSE(surface.create(5, 5, ISurface::PIXEL_A8, 0));
        bool failed;
        // This case holds no alpha pointer: it is picked by name and decoded with the first half
        // of the grey file as alpha, so the alpha stream ends mid-image.
        if (std::string(c.name) == "damaged alpha data") {
            Bytes alpha(grey.begin(), grey.begin() + long(grey.size() / 2));
            failed = jpg.decodeJpeg(surface, c.data.data(), c.data.size(), alpha.data(), alpha.size());
        } else if (c.alpha) {
            failed = jpg.decodeJpeg(surface, c.data.data(), c.data.size(), c.alpha->data(), c.alpha->size());
        } else {
            failed = jpg.decode(surface, c.data.data(), c.data.size());
        }
        EXPECT_TRUE(failed) << c.name;
        EXPECT_EQ(surface.getWidth(), 0) << c.name;
        EXPECT_EQ(surface.getByteSize(), 0u) << c.name;
    }
}

TEST(CJpgTest, TruncatedAndCorruptedFilesFail)
{
    const Bytes good = test::makeJpeg(64, 64, 3, block);
    std::vector<std::pair<std::string, Bytes>> damaged;
    // Cuts at 0, 1 and 2 bytes leave at most the start-of-image marker, and the cut at size - 2
    // drops the last two bytes, where a complete file keeps its end-of-image marker.
    for (std::size_t cut : { std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(20), good.size() / 3,
             good.size() / 2, good.size() - 2 })
        damaged.push_back({ "cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + long(cut)) });
    // Start-of-image followed directly by end-of-image: valid markers but no frame header.
    Bytes headerless = { 0xFF, 0xD8, 0xFF, 0xD9 };
    damaged.push_back({ "no frame header", headerless });
    Bytes badTable = good;
    // Only the first DHT marker is changed; offset 4 skips the marker and the two length bytes to
    // the byte whose high nibble is the table class and low nibble the id, here 5 and 5.
    for (std::size_t i = 0; i + 4 < badTable.size(); ++i)
        if (badTable[i] == 0xFF && badTable[i + 1] == 0xC4) {
            badTable[i + 4] = 0x55; // Huffman table class and id out of range
            break;
        }
    damaged.push_back({ "bad Huffman table", badTable });
    CJpg jpg;
    for (const auto& [name, bytes] : damaged) {
        CSurface surface;
        EXPECT_TRUE(jpg.decode(surface, bytes.data(), bytes.size())) << name;
        // Each failure must also leave the surface with no width.
        EXPECT_EQ(surface.getWidth(), 0) << name;
    }
}

TEST(CJpgTest, OneLoaderDecodesOnTwoThreadsAtOnce)
{
    // The frame thread and the surface loading thread share the stage's loader.
    const Bytes colour = test::makeJpeg(48, 32, 3, block);
    const Bytes alpha = test::makeJpeg(48, 32, 1, alphaBlock);
    CJpg jpg;
    CSurface reference;
    // The reference is decoded on this thread before the workers start, so both threads only read
    // it while each decodes into its own surface.
    ASSERT_FALSE(jpg.decodeJpeg(reference, colour.data(), colour.size(), alpha.data(), alpha.size()));
    reference.lock();
    // Each worker decodes 20 times; a failed decode clears the flag at once, and the && keeps it
    // false after the first row that differs.
    auto work = [&](bool& same) {
        same = true;
        for (int round = 0; round < 20; ++round) {
            CSurface surface;
            if (jpg.decodeJpeg(surface, colour.data(), colour.size(), alpha.data(), alpha.size())) {
                same = false;
                return;
            }
            surface.lock();
            for (int y = 0; y < 32; ++y)
                same = same && std::memcmp(surface.getLine(y), reference.getLine(y), 48 * 4) == 0;
        }
    };
    bool first = false, second = false;
    // std::ref is needed because std::thread copies its arguments; without it the worker would set
    // a copy and second would stay false.
    std::thread other(work, std::ref(second));
    work(first);
    other.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

} // namespace
} // namespace velmora
