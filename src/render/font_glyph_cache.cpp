// The process-wide glyph cache and its key hashing.
#include "render/font_glyph_cache.h"

#include <algorithm>
#include <iterator>

namespace velmora {

namespace {

// Mixes the face name's hash with the four 32-bit words in a fixed order (main, shadow, edge,
// combined), so keys that differ only in which colour slot holds a value hash differently. Both
// Hash overloads go through here because the transparent lookup needs a key and its view to hash
// alike.
std::size_t hashKey(std::string_view face, uint32_t main, uint32_t shadow, uint32_t edge, uint32_t combined)
{
    std::size_t hash = std::hash<std::string_view> {}(face);
    for (uint64_t word : { uint64_t { main }, uint64_t { shadow }, uint64_t { edge }, uint64_t { combined } })
        hash = (hash ^ word) * 0x100000001B3ull + (hash >> 29);
    return hash;
}

} // namespace

std::size_t CGlyphCache::Hash::operator()(const CGlyphKey& key) const
{
    return hashKey(key.faceName, key.mainColour, key.shadowColour, key.edgeColour, key.combined);
}

std::size_t CGlyphCache::Hash::operator()(const CGlyphKeyView& key) const
{
    return hashKey(key.faceName, key.mainColour, key.shadowColour, key.edgeColour, key.combined);
}

// A hit moves the atlas to the front of recentFirst, and eviction takes from the back, so atlases
// still being drawn from are spared.
const CGlyphCache::Image* CGlyphCache::find(const CGlyphKeyView& key)
{
    auto found = entries.find(key);
    if (found == entries.end())
        return nullptr;
    touch(found->second.surface.get());
    return &found->second;
}

// The atlas pointer is taken before the image is moved into the slot. For a replaced key, the old
// image's claim on its atlas is dropped first, which may refund that atlas's bytes. The new claim
// is then recorded against the key inside the map node, whose address stays fixed while the entry
// exists.
void CGlyphCache::put(const CGlyphKey& key, Image image)
{
    const ISurface* atlas = image.surface.get();
    auto [slot, added] = entries.try_emplace(key, Image());
    if (!added)
        releaseAtlas(slot->second, &slot->first);
    slot->second = std::move(image);
    holdAtlas(slot->second, &slot->first);
    // The atlas just written into is spared even if it is the least recently used one.
    evictOverBudget(atlas);
}

void CGlyphCache::setByteBudget(std::size_t bytes)
{
    budget = bytes;
    // Lowering the budget evicts at once, with no atlas protected.
    evictOverBudget(nullptr);
}

void CGlyphCache::clear()
{
    // All four pieces of bookkeeping are reset together, so no atlas record or byte count outlives
    // the entries it describes.
    entries.clear();
    atlases.clear();
    recentFirst.clear();
    atlasBytes = 0;
}

void CGlyphCache::forEach(const std::function<void(const CGlyphKey&, const Image&)>& visit) const
{
    for (const auto& [key, image] : entries)
        visit(key, image);
}

// An image without a surface is not counted. The first key on an atlas charges width x height x
// bytes per pixel once, e.g. 512 x 512 x 4 = 1048576 bytes, however many glyphs it later holds.
void CGlyphCache::holdAtlas(const Image& image, const CGlyphKey* key)
{
    const ISurface* atlas = image.surface.get();
    if (!atlas)
        return;
    auto [use, added] = atlases.try_emplace(atlas);
    if (added) {
        use->second.bytes = std::size_t(atlas->getWidth()) * std::size_t(atlas->getHeight())
            * std::size_t(atlas->getBytesPerPixel());
        atlasBytes += use->second.bytes;
        recentFirst.push_front(atlas);
        use->second.recent = recentFirst.begin();
    }
    use->second.keys.push_back(key);
    touch(atlas);
}

// The key is swap-removed from the atlas's list. Only when the last key leaves are the atlas's
// bytes refunded and its recency node dropped.
void CGlyphCache::releaseAtlas(const Image& image, const CGlyphKey* key)
{
    auto use = atlases.find(image.surface.get());
    if (use == atlases.end())
        return;
    std::vector<const CGlyphKey*>& keys = use->second.keys;
    if (auto found = std::find(keys.begin(), keys.end(), key); found != keys.end()) {
        *found = keys.back();
        keys.pop_back();
    }
    if (!keys.empty())
        return;
    atlasBytes -= use->second.bytes;
    recentFirst.erase(use->second.recent);
    atlases.erase(use);
}

void CGlyphCache::touch(const ISurface* atlas)
{
    auto use = atlases.find(atlas);
    if (use == atlases.end() || use->second.recent == recentFirst.begin())
        return;
    recentFirst.splice(recentFirst.begin(), recentFirst, use->second.recent);
}

// Whole atlases are evicted from the back of recentFirst until the bytes fit. The kept atlas, when
// met at the back, is rotated to the front instead. If it is the only atlas left, the loop stops
// with the cache still over budget.
void CGlyphCache::evictOverBudget(const ISurface* keep)
{
    while (atlasBytes > budget && !recentFirst.empty()) {
        const ISurface* victim = recentFirst.back();
        if (victim == keep) {
            if (recentFirst.size() == 1)
                return; // one atlas larger than the whole budget
            recentFirst.splice(recentFirst.begin(), recentFirst, std::prev(recentFirst.end()));
            continue;
        }
        auto use = atlases.find(victim);
        // The key list is moved out before the atlas record is erased. The keys point into entry
        // nodes, and each node is erased once afterwards.
        const std::vector<const CGlyphKey*> keys = std::move(use->second.keys);
        atlasBytes -= use->second.bytes;
        recentFirst.erase(use->second.recent);
        atlases.erase(use);
        for (const CGlyphKey* key : keys)
            entries.erase(entries.find(*key));
    }
}

CGlyphCache& glyphCache()
{
    static CGlyphCache cache;
    return cache;
}

void setGlyphCacheMegabytes(int32_t megabytes)
{
    // A positive MiB count is shifted by 20, e.g. 16 gives 16777216 bytes.
    glyphCache().setByteBudget(megabytes > 0 ? std::size_t(megabytes) << 20 : CGlyphCache::DEFAULT_BUDGET);
}

} // namespace velmora
