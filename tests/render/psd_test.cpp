// PSD composites: raw and PackBits planes, alpha and un-matting, refusal of what we do not read.
#include "image_fixtures.h"
#include "render/psd_loader.h"

#include <array>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::Bytes;
using test::PsdImage;

// For x below 5 the value depends only on channel and row, giving runs; beyond that it varies per
// pixel. At y = 2, c = 1 the run value is 42.
unsigned sample(int x, int y, int c)
{
    // Long equal stretches and noise, so PackBits writes both kinds of packet.
    return x < 5 ? unsigned(40 * c + y) : unsigned((x * 29 + y * 13 + c * 71) % 256);
}

// Builds a PSD fixture with 10 resource bytes of 0xEE that a reader must skip; the default
// 300-pixel rows are longer than one PackBits packet of at most 128 bytes, so each row needs
// several packets.
PsdImage image(int channels, int compression, int width = 300, int height = 5)
{
    PsdImage s;
    s.width = width;
    s.height = height;
    s.channels = channels;
    s.compression = compression;
    s.resources = Bytes(10, 0xEE);
    s.planes = test::makePlanes(width, height, channels, [](int x, int y, int c) {
        return c == 3 ? 255u : sample(x, y, c); // opaque: no un-matting in play
    });
    return s;
}

TEST(CPsdLoaderTest, RawAndPackBitsPlanesBecomeBlueGreenRedAlpha)
{
    // Compression 0 stores raw planes and 1 PackBits planes; both channel counts must give the
    // same pixels.
    for (int channels : { 3, 4 })
        for (int compression : { 0, 1 }) {
            const PsdImage s = image(channels, compression);
            const Bytes file = test::makePsd(s);
            CPsdLoader psd;
            CSurface surface;
            ASSERT_FALSE(psd.decode(surface, file.data(), file.size())) << channels << " " << compression;
            // Three channels give X8R8G8B8, four A8R8G8B8; either way the fourth byte is 0xFF here
            // because the alpha plane is 255.
            EXPECT_EQ(
                surface.getPixelBits(), channels == 4 ? ISurface::PIXEL_A8R8G8B8 : ISurface::PIXEL_X8R8G8B8);
            ASSERT_EQ(surface.getWidth(), s.width);
            ASSERT_EQ(surface.getHeight(), s.height);
            surface.lock();
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) {
                    // Planes are red, green and blue in channels 0 to 2, while the surface stores
                    // blue in the low byte.
                    const std::int64_t want = std::int64_t(sample(x, y, 2))
                        | std::int64_t(sample(x, y, 1)) << 8 | std::int64_t(sample(x, y, 0)) << 16
                        | std::int64_t(0xFF) << 24;
                    ASSERT_EQ(surface.getPixel(x, y), want)
                        << channels << " " << compression << " at " << x << "," << y;
                }
        }
}

TEST(CPsdLoaderTest, LongPackBitsRunsRepeat129Times)
{
    // Header byte 128 repeats the next byte 257 - 128 = 129 times.
    PsdImage s = image(3, 1, 129, 1);
    // Channel c is c + 1 everywhere, so each plane's single 129-pixel row is one run; pixel 128 is
    // the last the run must reach, with red 1, green 2 and blue 3.
    s.planes = test::makePlanes(129, 1, 3, [](int, int, int c) { return unsigned(c + 1); });
    Bytes file = test::makePsd(s);
    CPsdLoader psd;
    CSurface surface;
    ASSERT_FALSE(psd.decode(surface, file.data(), file.size()));
    surface.lock();
    EXPECT_EQ(surface.getPixel(128, 0), 0xFF010203);
}

// One 4-channel pixel row: (r, g, b, a) per pixel.
Bytes singleRow(const std::vector<std::array<unsigned, 4>>& pixels, bool unmatte)
{
    PsdImage s;
    s.width = int(pixels.size());
    s.height = 1;
    s.channels = 4;
    s.planes = test::makePlanes(
        s.width, 1, 4, [&](int x, int, int c) { return pixels[std::size_t(x)][std::size_t(c)]; });
    Bytes file = test::makePsd(s);
    // The flag turns un-matting on or off for this loader.
    CPsdLoader psd(unmatte);
    CSurface surface;
    EXPECT_FALSE(psd.decode(surface, file.data(), file.size()));
    surface.lock();
    // The returned bytes are in surface order: blue, green, red, alpha for each pixel.
    const std::uint8_t* row = surface.getLine(0);
    return Bytes(row, row + pixels.size() * 4);
}

TEST(CPsdLoaderTest, UnmatteUndoesTheWhiteMatting)
{
    // Expected values fit colour' = (colour + alpha - 255) * 255 / alpha, rounded down and clamped
    // at 0, applied only when 0 < alpha < 255: red 200 at alpha 128 gives 73 * 255 / 128 = 145,
    // blue 127 gives 0, and at alpha 64 blue 250 gives 59 * 255 / 64 = 235. Input is
    // red-green-blue-alpha, output blue-green-red-alpha.
    const struct {
        const char* name;
        std::array<unsigned, 4> rgba;
        bool unmatte;
        std::array<unsigned, 4> bgra;
    } cases[] = {
        { "alpha 128, blue 255 stays", { 255, 255, 255, 128 }, true, { 255, 255, 255, 128 } },
        { "alpha 128, blue 127 clamps to 0", { 200, 200, 127, 128 }, true, { 0, 145, 145, 128 } },
        { "alpha 64", { 100, 191, 250, 64 }, true, { 235, 0, 0, 64 } },
        { "opaque pixels are kept", { 1, 2, 3, 255 }, true, { 3, 2, 1, 255 } },
        { "clear pixels are kept", { 1, 2, 3, 0 }, true, { 3, 2, 1, 0 } },
        { "without un-matte", { 200, 200, 127, 128 }, false, { 127, 200, 200, 128 } },
    };
    for (const auto& c : cases) {
        // A second, opaque pixel keeps the image from counting as "no alpha at all".
        const Bytes row = singleRow({ c.rgba, { 0, 0, 0, 255 } }, c.unmatte);
        // Only the first pixel is compared.
        EXPECT_EQ(Bytes(row.begin(), row.begin() + 4), Bytes(c.bgra.begin(), c.bgra.end())) << c.name;
    }
}

TEST(CPsdLoaderTest, AllClearAlphaMeansOpaque)
{
    // With every alpha 0 the fourth byte becomes 255 and the colours stay as stored, although
    // un-matting is on.
    const Bytes row = singleRow({ { 10, 20, 30, 0 }, { 40, 50, 60, 0 } }, true);
    EXPECT_EQ(row, (Bytes { 30, 20, 10, 255, 60, 50, 40, 255 }));
}

void setU16(Bytes& file, std::size_t at, unsigned value)
{
    // Writes the value big-endian, high byte first, as PSD stores integers; setU32 writes its high
    // half first the same way.
    file[at] = std::uint8_t(value >> 8);
    file[at + 1] = std::uint8_t(value);
}

void setU32(Bytes& file, std::size_t at, std::uint32_t value)
{
    setU16(file, at, value >> 16);
    setU16(file, at + 2, value & 0xFFFF);
}

TEST(CPsdLoaderTest, DocumentsWeDoNotReadAreRefused)
{
    // Offsets: channels 12, height 14, width 18, depth 22, mode 24, colour-mode section 26.
    const Bytes good = test::makePsd(image(3, 0, 8, 4));
    // Compression sits at 26 + 4 + 4 + 10 + 4 = 48: the colour-mode length, the resources length
    // and its 10 bytes, then the layer section length, with no colour-mode or layer data in
    // between.
    const struct {
        const char* name;
        std::function<void(Bytes&)> change;
    } cases[] = {
        { "CMYK", [](Bytes& f) { setU16(f, 24, 4); } },
        { "16-bit", [](Bytes& f) { setU16(f, 22, 16); } },
        { "2 channels", [](Bytes& f) { setU16(f, 12, 2); } },
        { "5 channels", [](Bytes& f) { setU16(f, 12, 5); } },
        { "zero width", [](Bytes& f) { setU32(f, 18, 0); } },
        { "width over the cap", [](Bytes& f) { setU32(f, 18, std::uint32_t(ISurface::MAX_SIDE) + 1); } },
        { "height near 2^32", [](Bytes& f) { setU32(f, 14, 0xFFFFFFFFu); } },
        { "section longer than the file", [](Bytes& f) { setU32(f, 26, 0xFFFFFFF0u); } },
        { "compression 2", [](Bytes& f) { setU16(f, 26 + 4 + 4 + 10 + 4, 2); } },
        { "signature", [](Bytes& f) { f[3] = 'T'; } },
        { "raw planes cut short", [](Bytes& f) { f.pop_back(); } },
    };
    CPsdLoader psd;
    for (const auto& c : cases) {
        // Each case works on its own copy, so one change never carries into the next.
        Bytes file = good;
        c.change(file);
        CSurface surface;
        EXPECT_TRUE(psd.decode(surface, file.data(), file.size())) << c.name;
        EXPECT_EQ(surface.getWidth(), 0) << c.name;
    }
    // Every prefix shorter than the file, taken every 7 bytes from 0, must also fail with no
    // width.
    for (std::size_t cut = 0; cut < good.size(); cut += 7) {
        CSurface surface;
        EXPECT_TRUE(psd.decode(surface, good.data(), cut)) << "cut at " << cut;
        EXPECT_EQ(surface.getWidth(), 0) << "cut at " << cut;
    }
}

TEST(CPsdLoaderTest, DamagedPackBitsRowsAreRefused)
{
    // 8 x 2, 3 channels: row table of 6 counts at `table`, then the rows.
    PsdImage s = image(3, 1, 8, 2);
    // Values x * 30 from 0 to 210 differ along each row, so each 8-byte row is one literal packet
    // whose header is 7, checked below.
    s.planes = test::makePlanes(8, 2, 3, [](int x, int, int) { return unsigned(x * 30); }); // literal rows
    const Bytes good = test::makePsd(s);
    // The row byte-count table follows the 2-byte compression field at 48, so it starts at 50; six
    // 2-byte counts (2 rows for each of 3 channels) put the first row at 62.
    const std::size_t table = 26 + 4 + 4 + 10 + 4 + 2;
    const std::size_t firstRow = table + 6 * 2;
    ASSERT_EQ(good[firstRow], 7) << "fixture: one literal packet of 8 bytes per row";
    // Header 8 asks for 9 literal bytes in an 8-pixel row; 0xF0 read as -16 repeats 17 times;
    // header 5 gives only 6 bytes; table + 10 is the sixth and last count; a first count of 4 ends
    // inside the 9-byte packet; the table cut keeps one count and a half.
    const struct {
        const char* name;
        std::function<void(Bytes&)> change;
    } cases[] = {
        { "literal longer than the row", [&](Bytes& f) { f[firstRow] = 8; } },
        { "repeat longer than the row", [&](Bytes& f) { f[firstRow] = 0xF0; } },
        { "row shorter than the width", [&](Bytes& f) { f[firstRow] = 5; } },
        { "row count past the data", [&](Bytes& f) { setU16(f, table + 10, 0xFFFF); } },
        { "row count cutting a packet", [&](Bytes& f) { setU16(f, table, 4); } },
        { "row table cut off", [&](Bytes& f) { f.erase(f.begin() + long(table) + 3, f.end()); } },
        { "data cut off", [&](Bytes& f) { f.erase(f.end() - 3, f.end()); } },
    };
    CPsdLoader psd;
    CSurface check;
    // The untouched file must decode, so each refusal below comes from its change.
    ASSERT_FALSE(psd.decode(check, good.data(), good.size()));
    for (const auto& c : cases) {
        Bytes file = good;
        c.change(file);
        CSurface surface;
        EXPECT_TRUE(psd.decode(surface, file.data(), file.size())) << c.name;
        EXPECT_EQ(surface.getWidth(), 0) << c.name;
    }
}

} // namespace
} // namespace velmora
