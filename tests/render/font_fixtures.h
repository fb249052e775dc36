// Shared helpers of the font tests: the IPAGothic face, renderers and ".rft" files written here.
#pragma once

#include "render/font.h"
#include "render/font_renderer.h"
#include "render/surface.h"
#include "support/game_runner.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// The face every font test uses: fixed pitch, so advances are exact (full width = size).
inline constexpr const char* IPA_GOTHIC_FILE = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

std::vector<uint8_t> readBytes(const std::string& path);

// A memory file source holding ipag.ttf under `name`.
std::shared_ptr<CMemoryFontFileSource> sourceWithIpaGothic(const std::string& name);

// A renderer whose only back-end is the FreeType font file `name` (ipag.ttf).
std::unique_ptr<CFontRenderer> freeTypeRenderer(const std::string& name);

// One glyph image of a ".rft" fixture: a grey (coverage) or colour PNG of w x h.
std::vector<uint8_t> glyphPng(int width, int height, bool colour, uint8_t value);

// Builds a ".rft" file of the given magic: every code gets an empty entry except those in
// `blocks` (code -> block bytes), which are appended after the table.
std::vector<uint8_t> makeRft(const std::string& magic, bool unicode,
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& blocks);

// Pixels of an image rectangle as B, G, R, A bytes, row by row.
std::vector<uint8_t> pixelsOf(const CFontRenderer::CClippedSurface& image);

} // namespace velmora::test
