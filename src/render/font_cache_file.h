// Dump and restore of the glyph cache: numbered atlas PNGs plus "index.dat".
#pragma once

#include "render/font.h"
#include "render/font_glyph_cache.h"
#include "render/image_loader.h"
#include "render/renderer.h"

#include <cstdint>
#include <functional>
#include <string>

namespace velmora {

// Stores bytes under a path, creating folders as needed; error flag.
using FontCacheWriter = std::function<bool(const std::string& path, const uint8_t* data, std::size_t size)>;

// Writes folder + n + ".png" for every atlas the cache uses and folder + "index.dat".
// Files that cannot be created are skipped. The folder is a plain prefix (ends with '/').
void dumpFontCache(const std::string& folder, const FontCacheWriter& writer, const CGlyphCache& cache);
// The same through the engine's file writing, for the debug server's "font_cache" command.
void dumpFontCache(const std::string& folder);

// Reads a font cache folder into the cache: atlases 0.png, 1.png, ... up to the first that
// does not open, then the index. Entries whose atlas was not loaded, or whose rectangle does
// not lie inside its atlas, are skipped. Restored atlases never receive new glyphs.
// Returns the number of entries entered.
std::size_t restoreFontCache(const std::string& folder, IFontFileSource& files, const RendererPtr& renderer,
    IImageLoader& images, CGlyphCache& cache);
std::size_t restoreFontCache(
    const std::string& folder, IFontFileSource& files, const RendererPtr& renderer, IImageLoader& images);

} // namespace velmora
