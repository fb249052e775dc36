// The back-end list every text layer's CFontRenderer is made with.
#pragma once

#include "render/font.h"
#include "render/image_loader.h"

#include <memory>
#include <vector>

namespace velmora {

class CFileFactory;

// FreeType font file, ".rft" file, system font: the order faces are looked up in. The first
// two read game data through the factory, the second decodes glyph blocks with the images.
std::vector<std::shared_ptr<CFont>> makeFontBackEnds(
    std::shared_ptr<CFileFactory> files, ImageLoaderPtr images);

} // namespace velmora
