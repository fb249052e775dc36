// The glyph cache: styled glyph images keyed by face, colours, size, style and code.
#pragma once

#include "render/font_renderer.h"

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora {

struct CGlyphKey {
    std::string faceName; // as passed to setFont
    uint32_t mainColour = 0;
    uint32_t shadowColour = 0;
    uint32_t edgeColour = 0;
    uint32_t combined = 0; // ((size | style x 256) x 65536) + (code & 0xFFFF)
};

// The same key without owning the face name, so a warm lookup allocates nothing.
struct CGlyphKeyView {
    std::string_view faceName;
    uint32_t mainColour = 0;
    uint32_t shadowColour = 0;
    uint32_t edgeColour = 0;
    uint32_t combined = 0;
};

// Bounded by the bytes of the atlases its entries point into: text whose colour animates
// makes a new glyph image every frame, and an unbounded cache grew without limit. Past the
// budget the least recently used atlas goes, with every entry pointing into it; glyphs on
// screen keep their atlas alive through the layers that show them.
class CGlyphCache {
public:
    using Image = CFontRenderer::CClippedSurface;

    static constexpr std::size_t DEFAULT_BUDGET = std::size_t(64) << 20;

    // Null when absent. A hit makes its atlas the most recently used.
    const Image* find(const CGlyphKeyView& key);
    // Enters or replaces, then evicts atlases while over the budget (never the one just used).
    void put(const CGlyphKey& key, Image image);
    std::size_t size() const { return entries.size(); }
    void setByteBudget(std::size_t bytes);
    std::size_t getByteBudget() const { return budget; }
    // Bytes of the atlases the entries point into.
    std::size_t getAtlasBytes() const { return atlasBytes; }
    std::size_t getAtlasCount() const { return atlases.size(); }
    void clear();
    // Every entry, in the map's own order (the dump numbers atlases in this order).
    void forEach(const std::function<void(const CGlyphKey&, const Image&)>& visit) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(const CGlyphKey& key) const;
        std::size_t operator()(const CGlyphKeyView& key) const;
    };
    struct Equal {
        using is_transparent = void;
        template <class A, class B> bool operator()(const A& a, const B& b) const
        {
            return a.combined == b.combined && a.mainColour == b.mainColour
                && a.shadowColour == b.shadowColour && a.edgeColour == b.edgeColour
                && std::string_view(a.faceName) == std::string_view(b.faceName);
        }
    };

    // The keys of an atlas's entries (they live in the entry nodes, which never move), so an
    // eviction visits only its own entries: a scan of the whole cache per atlas made animated
    // text slower the more glyphs the cache held.
    struct AtlasUse {
        std::list<const ISurface*>::iterator recent;
        std::size_t bytes = 0;
        std::vector<const CGlyphKey*> keys;
    };

    void holdAtlas(const Image& image, const CGlyphKey* key);
    void releaseAtlas(const Image& image, const CGlyphKey* key);
    void touch(const ISurface* atlas);
    void evictOverBudget(const ISurface* keep);

    std::unordered_map<CGlyphKey, Image, Hash, Equal> entries;
    std::unordered_map<const ISurface*, AtlasUse> atlases;
    std::list<const ISurface*> recentFirst;
    std::size_t atlasBytes = 0;
    std::size_t budget = DEFAULT_BUDGET;
};

// The process-wide glyph cache: every text layer shares it.
CGlyphCache& glyphCache();
// FONT_CACHE_SIZE of system.ini: the budget in MiB; 0 or less keeps the default.
void setGlyphCacheMegabytes(int32_t megabytes);

} // namespace velmora
