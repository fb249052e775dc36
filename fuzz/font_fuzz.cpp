// Fuzz entry for font data read from games: ".rft" files (byte 0 even) and font cache indexes (odd).
#include "render/font_cache_file.h"
#include "render/font_rendered.h"
#include "render/png_loader.h"
#include "render/surface.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace velmora;

// Stores the bytes under the face name plus "_24.rft" and asks for that face at size 24 with the
// Shift JIS charset; a nonzero setFont result ends the run before any glyph lookup.
void readRft(const uint8_t* data, std::size_t size)
{
    // The charset cache keeps the first answer per name: rotate names so later inputs count.
    static unsigned counter = 0;
    const std::string face = "fuzz" + std::to_string(counter++ % 64);
    auto files = std::make_shared<CMemoryFontFileSource>();
    files->add(face + "_24.rft", std::vector<uint8_t>(data, data + size));
    CRenderedFont font(files, std::make_shared<CPng>());
    if (font.setFont(face, SHIFTJIS_CHARSET, 24, false, false, false))
        return;
    CFont::CGlyph glyph;
    // Single-byte and two-byte codes plus 0xFFFF, so lookups meet more than one kind of code.
    for (uint32_t code : { 0x21u, 0x41u, 0x82A0u, 0x3042u, 0x8140u, 0xF9FCu, 0xFFFFu })
        font.getGlyph(code, glyph);
}

std::vector<uint8_t> atlasPng()
{
    CSurface surface;
    surface.create(16, 16, ISurface::PIXEL_A8R8G8B8, 0);
    CPng png;
    CPng::COutputBuffer output(1024);
    png.savePng(surface, output, -1);
    return std::vector<uint8_t>(output.data(), output.data() + output.size());
}

void readIndex(const uint8_t* data, std::size_t size)
{
    // Built once per process: a blank 16 x 16 PNG stored as c/0.png beside the fuzzed c/index.dat,
    // so the index reader has an image file to find.
    static const std::vector<uint8_t> png = atlasPng();
    CMemoryFontFileSource files;
    files.add("c/0.png", png);
    files.add("c/index.dat", std::vector<uint8_t>(data, data + size));
    CGlyphCache cache;
    CPng loader;
    restoreFontCache("c/", files, nullptr, loader, cache);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Byte 0's parity picks the reader and is not passed on; empty input returned above because
    // there is no byte 0.
    if (data[0] % 2 == 0)
        readRft(data + 1, size - 1);
    else
        readIndex(data + 1, size - 1);
    return 0;
}
