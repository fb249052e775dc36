// Shared helpers of the font tests: the IPAGothic face, renderers and ".rft" files written here.
#include "render/font_fixtures.h"
#include "render/font_freetype.h"
#include "render/font_rendered.h"
#include "render/null/null_renderer.h"
#include "render/png_loader.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace velmora::test {

std::vector<uint8_t> readBytes(const std::string& path)
{
    // If the file cannot be opened, the stream yields no characters and the result is empty.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::shared_ptr<CMemoryFontFileSource> sourceWithIpaGothic(const std::string& name)
{
    auto source = std::make_shared<CMemoryFontFileSource>();
    source->add(name, readBytes(IPA_GOTHIC_FILE));
    return source;
}

std::unique_ptr<CFontRenderer> freeTypeRenderer(const std::string& name)
{
    // The only back-end is a FreeType face read from a memory source that holds ipag.ttf under the
    // given name; glyphs are drawn through a null renderer.
    std::vector<std::shared_ptr<CFont>> backEnds { std::make_shared<CFreeTypeFont>(
        sourceWithIpaGothic(name)) };
    return std::make_unique<CFontRenderer>(std::move(backEnds), std::make_shared<CNullRenderer>());
}

std::vector<uint8_t> glyphPng(int width, int height, bool colour, uint8_t value)
{
    CSurface surface;
    // Colour pixels get alpha 0x80 with `value` in the low (blue) byte, and red and green are
    // zero. A grey image has `value` at every pixel.
    surface.create(width, height, colour ? ISurface::PIXEL_A8R8G8B8 : ISurface::PIXEL_A8, 0);
    surface.lock();
    surface.fill(colour ? 0x80000000u | value : value);
    CPng png;
    CPng::COutputBuffer output(1024);
    // False is the success result; a failed save is reported, and whatever bytes were produced are
    // still returned.
    EXPECT_FALSE(png.savePng(surface, output, -1));
    return std::vector<uint8_t>(output.data(), output.data() + output.size());
}

namespace {

void putLe32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    // Writes little-endian with no bounds check: the caller must have at least four bytes from
    // `at` onwards.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

std::vector<uint8_t> makeRft(const std::string& magic, bool unicode,
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& blocks)
{
    // The table has one 8-byte entry (offset, then size) for each code in every range, so its
    // length comes from the sum of the range sizes.
    const std::vector<CRftRange>& ranges = rftRanges(magic.c_str(), unicode);
    std::size_t entries = 0;
    for (const CRftRange& range : ranges)
        entries += range.last - range.first + 1;
    // A zero offset and zero size mark an empty entry. For example, in rft1 'A' has index 32, so
    // its offset sits at byte 4 + 8 × 32 = 260 and its size at 264.
    std::vector<uint8_t> file(4 + 8 * entries, 0);
    // Copies four bytes, so the magic must be at least four characters long.
    std::memcpy(file.data(), magic.data(), 4);
    for (const auto& [code, block] : blocks) {
        const int64_t index = rftEntryIndex(ranges, code);
        EXPECT_GE(index, 0) << "code " << code << " has no entry in " << magic;
        // The block is appended at the current end of the file, so the file size just before the
        // insert is the block's offset.
        putLe32(file, 4 + 8 * index, static_cast<uint32_t>(file.size()));
        putLe32(file, 8 + 8 * index, static_cast<uint32_t>(block.size()));
        file.insert(file.end(), block.begin(), block.end());
    }
    return file;
}

std::vector<uint8_t> pixelsOf(const CFontRenderer::CClippedSurface& image)
{
    std::vector<uint8_t> pixels;
    if (image.isEmpty())
        return pixels;
    image.surface->lock();
    // Four bytes per pixel are assumed. The bottom edge is inclusive, and each row is read from
    // the rectangle's left column for its width.
    const int left = static_cast<int>(image.rect.getLeft());
    for (int y = static_cast<int>(image.rect.getTop()); y <= static_cast<int>(image.rect.getBottom()); ++y) {
        const uint8_t* row = image.surface->getLine(y) + left * 4;
        pixels.insert(pixels.end(), row, row + static_cast<int>(image.rect.getWidth()) * 4);
    }
    return pixels;
}

} // namespace velmora::test
