// Fuzz entry for script text printed into a message layer: any bytes, in every encoding.
#include "render/font_freetype.h"
#include "render/null/null_renderer.h"
#include "stage/text_layer.h"
#include "stage/tween_table.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace velmora;

// Kept to the end of the process on purpose: a FreeType face released by a static
// destructor would reach into the face registry after it is gone.
std::shared_ptr<CFontRenderer> fontRenderer()
{
    static const auto* fonts = new std::shared_ptr<CFontRenderer>([] {
        std::ifstream in("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", std::ios::binary);
        auto files = std::make_shared<CMemoryFontFileSource>();
        files->add("IPAGothic", std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
        std::vector<std::shared_ptr<CFont>> backEnds { std::make_shared<CFreeTypeFont>(files) };
        return std::make_shared<CFontRenderer>(std::move(backEnds), std::make_shared<CNullRenderer>());
    }());
    return *fonts;
}

// Byte 0: encoding, hanging, alignment, indent and word-part settings; byte 1: area width
// in characters. The rest is text, with 0x01 starting a ruby and 0x02 ending it.
void run(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return;
    const std::uint8_t options = data[0];
    const std::int32_t encoding = options % 3;
    CTextLayer layer(std::make_shared<CNullRenderer>(), fontRenderer());
    layer.setEncoding(encoding);
    CFontProperty font = layer.getFont();
    font.face = font.rubyFace = "IPAGothic";
    font.size = 16;
    font.width = float(data[1] % 40) * 8.0f;
    font.height = 96.0f;
    font.hung = options & 4;
    font.align = (options >> 3) & 3;
    layer.setFont(font);
    if (options & 32)
        layer.setIndent({ { "(", ")" }, { "[", "]" } }, (options >> 6) & 1, options & 128);
    if (options & 64)
        layer.setWordParts({ "-", "." });
    std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string rest;
    while (!text.empty()) {
        const std::size_t open = text.find('\x01');
        if (layer.print(text.substr(0, open), rest) < 0)
            layer.clear();
        if (open == std::string_view::npos)
            break;
        text.remove_prefix(open + 1);
        const std::size_t close = text.find('\x02');
        const std::string_view ruby = text.substr(0, close);
        if (layer.addBlock(text.substr(0, 2), ruby) < 0)
            layer.clear();
        text.remove_prefix(close == std::string_view::npos ? text.size() : close + 1);
    }
    layer.attachGlyph(std::make_shared<CDisplayObject>());
    CTextLayer::CTweenInfo fade;
    fade.kind = CTextLayer::CTweenInfo::KIND_ALPHA;
    fade.diff = -1.0f;
    fade.randomDelay = options & 1;
    fade.entire = options & 2;
    layer.startTextTweens({ fade }, true);
    layer.finishTextTweens();
    layer.layout();
    layer.clearText({ fade });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    run(data, size);
    // The tween table is process-wide: the text tweens of every input used to pile up in it
    // until the run went out of memory.
    clearTweens();
    return 0;
}
