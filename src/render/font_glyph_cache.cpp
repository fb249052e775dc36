// The process-wide glyph cache and its key hashing.
#include "render/font_glyph_cache.h"

namespace velmora {

namespace {

std::size_t hashKey(std::string_view face, uint32_t main, uint32_t shadow, uint32_t edge, uint32_t combined) {
    std::size_t hash = std::hash<std::string_view>{}(face);
    for (uint64_t word : {uint64_t{main}, uint64_t{shadow}, uint64_t{edge}, uint64_t{combined}})
        hash = (hash ^ word) * 0x100000001B3ull + (hash >> 29);
    return hash;
}

}  // namespace

std::size_t CGlyphCache::Hash::operator()(const CGlyphKey& key) const {
    return hashKey(key.faceName, key.mainColour, key.shadowColour, key.edgeColour, key.combined);
}

std::size_t CGlyphCache::Hash::operator()(const CGlyphKeyView& key) const {
    return hashKey(key.faceName, key.mainColour, key.shadowColour, key.edgeColour, key.combined);
}

const CGlyphCache::Image* CGlyphCache::find(const CGlyphKeyView& key) const {
    auto found = entries.find(key);
    return found == entries.end() ? nullptr : &found->second;
}

void CGlyphCache::put(const CGlyphKey& key, Image image) { entries[key] = std::move(image); }

void CGlyphCache::forEach(const std::function<void(const CGlyphKey&, const Image&)>& visit) const {
    for (const auto& [key, image] : entries) visit(key, image);
}

CGlyphCache& glyphCache() {
    static CGlyphCache cache;
    return cache;
}

}  // namespace velmora
