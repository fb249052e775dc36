// Text layers of the tests: IPAGothic through FreeType, UTF-8 text, a 24-pixel font.
#pragma once

#include "render/font_freetype.h"
#include "render/font_renderer.h"
#include "render/null/null_renderer.h"
#include "stage/text_layer.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// The IPAGothic font file is read from this system path.
inline constexpr const char* IPA_GOTHIC_FILE = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
inline constexpr const char* IPA_GOTHIC = "IPAGothic";

inline std::shared_ptr<CFontRenderer> ipaGothicRenderer(RendererPtr renderer)
{
    // The file is read once and shared by every later call; if the file cannot be opened, the
    // vector comes out empty.
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream in(IPA_GOTHIC_FILE, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    // Each call builds fresh fonts: an in-memory file source that holds the bytes under the face
    // name IPAGothic, a single FreeType back-end and a font renderer on the given renderer.
    auto files = std::make_shared<CMemoryFontFileSource>();
    files->add(IPA_GOTHIC, bytes);
    std::vector<std::shared_ptr<CFont>> backEnds { std::make_shared<CFreeTypeFont>(files) };
    auto fonts = std::make_shared<CFontRenderer>(std::move(backEnds), std::move(renderer));
    return fonts;
}

// Full-width characters advance 24, ASCII 12; lines are 8 (ruby) + 24 = 32 high.
inline CFontProperty testFont(float width = 624.0f, float height = 480.0f)
{
    CFontProperty font;
    font.face = IPA_GOTHIC;
    font.rubyFace = IPA_GOTHIC;
    font.width = width;
    font.height = height;
    return font;
}

inline std::shared_ptr<CTextLayer> makeTextLayer(
    const CFontProperty& font = testFont(), RendererPtr renderer = nullptr)
{
    // A null renderer is used by default, so layout tests need no real picture.
    if (!renderer)
        renderer = std::make_shared<CNullRenderer>();
    auto layer = std::make_shared<CTextLayer>(renderer, ipaGothicRenderer(renderer));
    layer->setEncoding(2);
    layer->setFont(font);
    return layer;
}

// Joins count copies of text; a count of zero or less gives an empty string.
inline std::string repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// The texts of a line's blocks, spacers as "<indent>".
inline std::vector<std::string> blockTexts(const CTextLayer::COneLine& line)
{
    std::vector<std::string> out;
    for (const auto& block : line.blocks)
        out.push_back(block->spacer ? "<indent>" : block->text);
    return out;
}

// Spacers are skipped, so an indent does not show in the text of a line.
inline std::string lineText(const CTextLayer::COneLine& line)
{
    std::string out;
    for (const auto& block : line.blocks)
        if (!block->spacer)
            out += block->text;
    return out;
}

} // namespace velmora::test
