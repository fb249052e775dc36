// Fuzz target: font files as games ship them, through the FreeType back-end: open the face,
// take every size bucket and style a game may ask for, rasterise characters.
#include "base/log.h"
#include "render/font.h"
#include "render/font_freetype.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace velmora;

} // namespace

// Byte 0: size and styles; the rest is the font file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setLogSink([](int, std::string_view) {});
    if (size < 2)
        return 0;
    // A fresh name each time: the face registry keeps a face by name while it is in use.
    static unsigned counter = 0;
    const std::string face = "fuzz" + std::to_string(counter++) + ".ttf";
    auto files = std::make_shared<CMemoryFontFileSource>();
    files->add(face, std::vector<std::uint8_t>(data + 1, data + size));
    CFreeTypeFont font(files);
    const int fontSize = 1 + data[0] % 96;
    if (font.setFont(face, 128, fontSize, data[0] & 0x20, data[0] & 0x40, data[0] & 0x80))
        return 0;
    CFont::CGlyph glyph;
    for (std::uint32_t code : { 0x20u, 0x41u, 0x7Eu, 0x82A0u, 0x889Fu, 0x8140u, 0xEAA4u, 0xFFFFu, 0x00u })
        font.getGlyph(code, glyph);
    font.setEncoding(2);
    for (std::uint32_t code : { 0x3042u, 0x1F600u, 0xFFFDu })
        font.getGlyph(code, glyph);
    return 0;
}
