// PNG decoding onto surface formats, PNG writing, and refusal of damaged files.
#include "image_fixtures.h"
#include "render/png_loader.h"

#include <gtest/gtest.h>
#include <map>
#include <zlib.h>

namespace velmora {
namespace {

using test::Bytes;
using test::PngImage;

unsigned pattern(int x, int y, int c, unsigned range)
{
    // Deterministic sample for pixel (x, y), channel c, reduced modulo range so it fits the bit
    // depth: pattern(1, 0, 0, 256) is (37 + 7) % 256 = 44.
    return unsigned(x * 37 + y * 91 + c * 53 + 7) % range;
}

std::int64_t bgra(unsigned r, unsigned g, unsigned b, unsigned a)
{
    // Packs one pixel the way getPixel reports it, blue in the low byte and alpha in bits 24 to
    // 31, as a 64-bit value so alpha 255 stays positive: bgra(10, 10, 10, 255) is 0xFF0A0A0A.
    return std::int64_t(b) | std::int64_t(g) << 8 | std::int64_t(r) << 16 | std::int64_t(a) << 24;
}

// One decoding case: the source image, the surface format it must produce and the pixel value
// expected at each position.
struct FormatCase {
    const char* name;
    PngImage image;
    int pixelBits;
    std::function<std::int64_t(int x, int y)> expected;
};

std::vector<png_color> greyRamp(int count)
{
    // Entry i gets red i * 16, green 255 - i * 16 and blue i * 3; with 16 entries the largest red
    // is 240, so each value fits a byte. Entry 3 is (48, 207, 9).
    std::vector<png_color> palette;
    for (int i = 0; i < count; ++i)
        palette.push_back({ png_byte(i * 16), png_byte(255 - i * 16), png_byte(i * 3) });
    return palette;
}

std::vector<FormatCase> formatCases()
{
    // Builds an 11 x 9 source of the given colour type and depth whose samples are drawn below
    // 2^depth, so every value is representable at that depth.
    auto image = [](int colorType, int depth, bool interlaced = false) {
        PngImage s;
        s.width = 11; // odd sizes exercise sub-byte packing and the interlace passes
        s.height = 9;
        s.colorType = colorType;
        s.depth = depth;
        s.interlaced = interlaced;
        const unsigned range = 1u << depth;
        s.sample = [range](int x, int y, int c) { return pattern(x, y, c, range); };
        return s;
    };
    std::vector<FormatCase> cases;
    for (int depth : { 1, 2, 4 }) {
        // Low-depth grey is expected scaled to the full byte: 255 for depth 1, 85 for depth 2, 17
        // for depth 4, so the top value 2^depth - 1 maps to 255, as 3 * 85 at depth 2.
        const unsigned scale = 255 / ((1u << depth) - 1);
        cases.push_back({ "grey low depth", image(PNG_COLOR_TYPE_GRAY, depth), ISurface::PIXEL_A8,
            [depth, scale](int x, int y) { return std::int64_t(pattern(x, y, 0, 1u << depth) * scale); } });
    }
    cases.push_back({ "grey 8", image(PNG_COLOR_TYPE_GRAY, 8), ISurface::PIXEL_A8,
        [](int x, int y) { return std::int64_t(pattern(x, y, 0, 256)); } });
    // Sixteen-bit samples are drawn below 65536 and only their top 8 bits are expected.
    cases.push_back({ "grey 16 keeps the high byte", image(PNG_COLOR_TYPE_GRAY, 16), ISurface::PIXEL_A8,
        [](int x, int y) { return std::int64_t(pattern(x, y, 0, 65536) >> 8); } });
    cases.push_back({ "grey 8 interlaced", image(PNG_COLOR_TYPE_GRAY, 8, true), ISurface::PIXEL_A8,
        [](int x, int y) { return std::int64_t(pattern(x, y, 0, 256)); } });
    // Colour without alpha must land on X8R8G8B8 with the fourth byte 0xFF.
    cases.push_back({ "rgb 8", image(PNG_COLOR_TYPE_RGB, 8), ISurface::PIXEL_X8R8G8B8, [](int x, int y) {
                         return bgra(
                             pattern(x, y, 0, 256), pattern(x, y, 1, 256), pattern(x, y, 2, 256), 255);
                     } });
    cases.push_back({ "rgb 16", image(PNG_COLOR_TYPE_RGB, 16), ISurface::PIXEL_X8R8G8B8, [](int x, int y) {
                         return bgra(pattern(x, y, 0, 65536) >> 8, pattern(x, y, 1, 65536) >> 8,
                             pattern(x, y, 2, 65536) >> 8, 255);
                     } });
    cases.push_back(
        { "rgb 8 interlaced", image(PNG_COLOR_TYPE_RGB, 8, true), ISurface::PIXEL_X8R8G8B8, [](int x, int y) {
             return bgra(pattern(x, y, 0, 256), pattern(x, y, 1, 256), pattern(x, y, 2, 256), 255);
         } });
    for (int depth : { 4, 8 }) {
        PngImage palette = image(PNG_COLOR_TYPE_PALETTE, depth);
        palette.palette = greyRamp(16);
        // Indices stay below 16 at both depths, so they fit 4 bits and the 16-entry palette; the
        // channel argument is ignored.
        palette.sample = [](int x, int y, int) { return pattern(x, y, 0, 16); };
        // Without tRNS a palette image gets no alpha and maps to X8R8G8B8 with the palette entry
        // colours.
        cases.push_back(
            { "palette without transparency", palette, ISurface::PIXEL_X8R8G8B8, [](int x, int y) {
                 const int i = int(pattern(x, y, 0, 16));
                 return bgra(unsigned(i * 16), unsigned(255 - i * 16), unsigned(i * 3), 255);
             } });
        // tRNS shorter than the palette: the remaining entries are opaque.
        palette.transparency = { 0, 40, 80, 120, 160, 200 };
        cases.push_back({ "palette with transparency", palette, ISurface::PIXEL_A8R8G8B8, [](int x, int y) {
                             const int i = int(pattern(x, y, 0, 16));
                             // Index i below 6 takes its tRNS entry i * 40, so index 5 gets 200;
                             // later indices get 255. Any tRNS moves the image to A8R8G8B8.
                             const unsigned alpha = i < 6 ? unsigned(i * 40) : 255;
                             return bgra(unsigned(i * 16), unsigned(255 - i * 16), unsigned(i * 3), alpha);
                         } });
    }
    for (int depth : { 8, 16 }) {
        // shift is 0 at depth 8 and 8 at depth 16, keeping only the high byte of each sample.
        const int shift = depth - 8;
        const unsigned range = 1u << depth;
        cases.push_back({ "grey alpha", image(PNG_COLOR_TYPE_GRAY_ALPHA, depth), ISurface::PIXEL_A8R8G8B8,
            [shift, range](int x, int y) {
                // Grey with alpha becomes a colour surface with the grey repeated in red, green
                // and blue and channel 1 as alpha.
                const unsigned g = pattern(x, y, 0, range) >> shift;
                return bgra(g, g, g, pattern(x, y, 1, range) >> shift);
            } });
        cases.push_back({ "rgba", image(PNG_COLOR_TYPE_RGB_ALPHA, depth), ISurface::PIXEL_A8R8G8B8,
            [shift, range](int x, int y) {
                // Channel 3 of the source is the alpha.
                return bgra(pattern(x, y, 0, range) >> shift, pattern(x, y, 1, range) >> shift,
                    pattern(x, y, 2, range) >> shift, pattern(x, y, 3, range) >> shift);
            } });
    }
    cases.push_back({ "rgba interlaced", image(PNG_COLOR_TYPE_RGB_ALPHA, 8, true), ISurface::PIXEL_A8R8G8B8,
        [](int x, int y) {
            return bgra(
                pattern(x, y, 0, 256), pattern(x, y, 1, 256), pattern(x, y, 2, 256), pattern(x, y, 3, 256));
        } });
    return cases;
}

void expectPixels(ISurface& surface, const std::function<std::int64_t(int, int)>& expected, const char* name)
{
    // Compares every pixel through getPixel and reports the position of the first mismatch.
    surface.lock();
    for (int y = 0; y < surface.getHeight(); ++y)
        for (int x = 0; x < surface.getWidth(); ++x)
            ASSERT_EQ(surface.getPixel(x, y), expected(x, y)) << name << " at " << x << "," << y;
}

TEST(CPngTest, EachColourTypeMapsOntoItsSurfaceFormat)
{
    CPng png;
    for (const FormatCase& c : formatCases()) {
        const Bytes file = test::makePng(c.image);
        ASSERT_FALSE(file.empty()) << c.name;
        CSurface surface;
        // The depth goes into the messages because the palette, grey-alpha and rgba names repeat
        // across depths.
        ASSERT_FALSE(png.decode(surface, file.data(), file.size())) << c.name << " depth " << c.image.depth;
        EXPECT_EQ(surface.getWidth(), c.image.width) << c.name;
        EXPECT_EQ(surface.getHeight(), c.image.height) << c.name;
        EXPECT_EQ(surface.getPixelBits(), c.pixelBits) << c.name << " depth " << c.image.depth;
        expectPixels(surface, c.expected, c.name);
    }
}

TEST(CPngTest, TransparencyOfGreyAndRgbImagesIsIgnored)
{
    for (int colorType : { PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB }) {
        // Written by hand through libpng: the colour key is the pixel value used everywhere.
        Bytes out;
        // Hand-written 2 x 1 image at depth 8: the single row holds 2 bytes for grey or 6 for RGB,
        // and the six-byte array covers both.
        png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(writer);
        png_set_write_fn(writer, &out, test::appendBytes, nullptr);
        png_set_IHDR(writer, info, 2, 1, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
            PNG_FILTER_TYPE_DEFAULT);
        png_color_16 key {};
        key.gray = 10;
        key.red = 10;
        key.green = 10;
        key.blue = 10;
        // A null palette alpha array with count 0 and a colour key writes the grey or RGB form of
        // tRNS; the key 10 equals every sample, so honouring it would make both pixels clear.
        png_set_tRNS(writer, info, nullptr, 0, &key);
        png_write_info(writer, info);
        std::uint8_t row[6] = { 10, 10, 10, 10, 10, 10 };
        // Height is 1, so one row completes the image before png_write_end.
        png_write_row(writer, row);
        png_write_end(writer, info);
        png_destroy_write_struct(&writer, &info);

        CPng png;
        CSurface surface;
        ASSERT_FALSE(png.decode(surface, out.data(), out.size())) << colorType;
        surface.lock();
        // The key has no effect: grey stays one byte with value 10, and RGB keeps alpha 255.
        if (colorType == PNG_COLOR_TYPE_GRAY) {
            EXPECT_EQ(surface.getPixelBits(), ISurface::PIXEL_A8);
            EXPECT_EQ(surface.getPixel(0, 0), 10);
        } else {
            EXPECT_EQ(surface.getPixelBits(), ISurface::PIXEL_X8R8G8B8);
            EXPECT_EQ(surface.getPixel(0, 0), bgra(10, 10, 10, 255));
        }
    }
}

Bytes validPng()
{
    // 16 x 16 RGBA source whose complete file the damage test cuts and patches.
    PngImage image;
    image.width = 16;
    image.height = 16;
    image.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    image.sample = [](int x, int y, int c) { return pattern(x, y, c, 256); };
    return test::makePng(image);
}

TEST(CPngTest, DamagedFilesFailAndLeaveNoHalfSurface)
{
    const Bytes good = validPng();
    std::vector<std::pair<std::string, Bytes>> damaged;
    // Cut 8 keeps the signature only; 15 stops inside the first chunk type and 16 right after it;
    // 33 keeps the signature and the whole 25-byte IHDR chunk (length, type, 13 data bytes, CRC);
    // size - 1 breaks the final 12-byte IEND chunk and size - 13 reaches into the chunk before it.
    for (std::size_t cut : { std::size_t(0), std::size_t(8), std::size_t(15), std::size_t(16),
             std::size_t(33), good.size() / 2, good.size() - 13, good.size() - 1 })
        damaged.push_back({ "cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + long(cut)) });
    Bytes badSignature = good;
    // Byte 1 of the signature is the P of PNG.
    badSignature[1] = 'Q';
    damaged.push_back({ "signature", badSignature });
    Bytes noHeader = good;
    // Offset 12 is the first letter of the first chunk type, after 8 signature bytes and 4 length
    // bytes.
    noHeader[12] = 'X';
    damaged.push_back({ "first chunk is not IHDR", noHeader });
    Bytes badData = good;
    badData[good.size() / 2] ^= 0x55; // inside the image data: the chunk CRC no longer matches
    damaged.push_back({ "flipped data byte", badData });
    Bytes badHeader = good;
    // Width occupies offsets 16 to 19 big-endian; for width 16 the upper bytes are already zero,
    // so clearing the low byte gives width 0.
    badHeader[19] = 0; // width 0
    damaged.push_back({ "zero width", badHeader });

    CPng png;
    for (const auto& [name, bytes] : damaged) {
        CSurface surface;
        // Starting from a 3 x 3 surface shows whether a failed decode leaves it as it was or
        // empties it.
        ASSERT_FALSE(surface.create(3, 3, ISurface::PIXEL_A8, 0));
        EXPECT_TRUE(png.decode(surface, bytes.data(), bytes.size())) << name;
        // Refused at the signature: untouched; refused later: emptied. Never the 16 x 16 image.
        EXPECT_TRUE(surface.getWidth() == 0 || surface.getWidth() == 3) << name;
    }
}

TEST(CPngTest, ImagesOverTheSizeCapAreRefused)
{
    PngImage image;
    // One past the cap at depth 1 keeps the single row short; the refusal must leave width 0.
    image.width = ISurface::MAX_SIDE + 1;
    image.height = 1;
    image.colorType = PNG_COLOR_TYPE_GRAY;
    image.depth = 1;
    image.sample = [](int, int, int) { return 0u; };
    const Bytes file = test::makePng(image);
    CPng png;
    CSurface surface;
    EXPECT_TRUE(png.decode(surface, file.data(), file.size()));
    EXPECT_EQ(surface.getWidth(), 0);
}

// Inflates the IDAT chunks of a PNG we wrote and returns the filter byte of each row.
std::vector<int> rowFilters(const std::uint8_t* data, std::size_t size, int height, std::size_t rowBytes)
{
    Bytes compressed;
    // Walks chunks after the 8-byte signature: each is 4 length bytes, 4 type bytes, the data and
    // 4 CRC bytes, hence the step length + 12. IDAT data are joined in order because one zlib
    // stream may span several chunks.
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::size_t length = std::size_t(data[at]) << 24 | std::size_t(data[at + 1]) << 16
            | std::size_t(data[at + 2]) << 8 | data[at + 3];
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0)
            compressed.insert(compressed.end(), data + at + 8, data + at + 8 + length);
        at += length + 12;
    }
    // Each inflated row is a filter byte followed by rowBytes of samples, so the buffer is sized
    // for height such rows; a stream that does not inflate gives an empty vector, which matches no
    // expected list.
    Bytes raw(std::size_t(height) * (rowBytes + 1));
    uLongf rawSize = uLongf(raw.size());
    if (uncompress(raw.data(), &rawSize, compressed.data(), uLong(compressed.size())) != Z_OK)
        return {};
    std::vector<int> filters;
    for (int y = 0; y < height; ++y)
        filters.push_back(raw[std::size_t(y) * (rowBytes + 1)]);
    return filters;
}

// Read cursor for libpng: the whole file in memory, its size and the offset of the next unread
// byte.
struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size, at;
};

void readMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Comparing against size - at cannot underflow because at never passes size; a short read
    // calls png_error, which leaves through the jump set in readInfo.
    if (length > reader->size - reader->at)
        png_error(png, "short");
    std::memcpy(out, reader->data + reader->at, length);
    reader->at += length;
}

// Only trivial locals here: libpng leaves through longjmp.
bool readInfo(png_structp png, png_infop info)
{
    // setjmp returns nonzero when libpng jumps back after an error, which becomes true, the
    // failure value used throughout these tests.
    if (setjmp(png_jmpbuf(png)))
        return true;
    // png_read_info stops at the first image data, so only text chunks placed before it are
    // collected.
    png_read_info(png, info);
    return false;
}

std::map<std::string, std::string> readTexts(const std::uint8_t* data, std::size_t size)
{
    MemoryReader reader { data, size, 0 };
    std::map<std::string, std::string> texts;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &reader, readMemory);
    if (!readInfo(png, info)) {
        png_textp text = nullptr;
        const int count = png_get_text(png, info, &text, nullptr);
        for (int i = 0; i < count; ++i) {
            // Texts are expected uncompressed; each value is copied with its recorded length.
            EXPECT_EQ(text[i].compression, PNG_TEXT_COMPRESSION_NONE);
            texts[text[i].key] = std::string(text[i].text, text[i].text_length);
        }
    }
    // The read structs are destroyed on both paths, also after a failed header read.
    png_destroy_read_struct(&png, &info, nullptr);
    return texts;
}

TEST(CPngTest, SavedSurfacesDecodeToTheSamePixels)
{
    const struct {
        int pixelBits;
        // channels is the number of 8-bit samples each format writes per pixel, used to size the
        // rows for rowFilters.
        std::size_t channels;
    } cases[]
        = { { ISurface::PIXEL_A8, 1 }, { ISurface::PIXEL_X8R8G8B8, 3 }, { ISurface::PIXEL_A8R8G8B8, 4 } };
    CPng png;
    for (const auto& c : cases) {
        CSurface original;
        ASSERT_FALSE(original.create(7, 5, c.pixelBits, 0));
        original.lock();
        for (int y = 0; y < 5; ++y) {
            std::uint8_t* row = original.getLine(y);
            // Fills the whole pitch, padding included, so the fourth byte of X8R8G8B8 pixels holds
            // pattern data rather than zero.
            for (int i = 0; i < original.getPitch(); ++i)
                row[i] = std::uint8_t(pattern(i, y, 0, 256));
        }
        CPng::COutputBuffer output(16); // small on purpose: it must grow by doubling
        const std::map<std::string, std::string> texts
            = { { "Title", "velmora" }, { "Comment", "two words" } };
        ASSERT_FALSE(png.savePng(original, output, -1, texts)) << c.pixelBits;
        EXPECT_GE(output.capacity(), output.size());
        EXPECT_EQ(output.capacity() & (output.capacity() - 1), 0u) << "capacity 16 doubled: a power of two";

        CSurface decoded;
        ASSERT_FALSE(png.decode(decoded, output.data(), output.size())) << c.pixelBits;
        EXPECT_EQ(decoded.getPixelBits(), c.pixelBits);
        decoded.lock();
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                std::int64_t want = original.getPixel(x, y);
                if (c.pixelBits == ISurface::PIXEL_X8R8G8B8)
                    want |= 0xFF000000; // the fourth byte is not saved
                ASSERT_EQ(decoded.getPixel(x, y), want) << c.pixelBits << " at " << x << "," << y;
            }
        // Both texts must come back unchanged and uncompressed, and every row of 7 pixels must be
        // written with filter 0.
        EXPECT_EQ(readTexts(output.data(), output.size()), texts);
        EXPECT_EQ(rowFilters(output.data(), output.size(), 5, 7 * c.channels), std::vector<int>(5, 0));

        // Saving again into a buffer of capacity 0 must report the same size as the real output.
        CPng::COutputBuffer counter(0);
        ASSERT_FALSE(png.savePng(original, counter, -1, texts));
        EXPECT_EQ(counter.size(), output.size()) << "a buffer without storage counts the same bytes";
    }
}

TEST(CPngTest, SavingAnEmptySurfaceOrABadLevelFails)
{
    CPng png;
    CSurface empty;
    CPng::COutputBuffer output;
    // An empty surface cannot be saved.
    EXPECT_TRUE(png.savePng(empty, output, -1));
    CSurface surface;
    ASSERT_FALSE(surface.create(2, 2, ISurface::PIXEL_A8R8G8B8, 0));
    // Level 10 is refused and 9 accepted, matching zlib's highest level 9; -1 is accepted by the
    // calls above.
    EXPECT_TRUE(png.savePng(surface, output, 10));
    EXPECT_FALSE(png.savePng(surface, output, 9));
}

} // namespace
} // namespace velmora
