// The glyph cache: styled glyph images keyed by face, colours, size, style and code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "render/font_renderer.h"

namespace velmora {

struct CGlyphKey {
    std::string faceName;  // as passed to setFont
    uint32_t mainColour = 0;
    uint32_t shadowColour = 0;
    uint32_t edgeColour = 0;
    uint32_t combined = 0;  // ((size | style x 256) x 65536) + (code & 0xFFFF)
};

// The same key without owning the face name, so a warm lookup allocates nothing.
struct CGlyphKeyView {
    std::string_view faceName;
    uint32_t mainColour = 0;
    uint32_t shadowColour = 0;
    uint32_t edgeColour = 0;
    uint32_t combined = 0;
};

class CGlyphCache {
public:
    using Image = CFontRenderer::CClippedSurface;

    // Null when absent.
    const Image* find(const CGlyphKeyView& key) const;
    // Enters or replaces.
    void put(const CGlyphKey& key, Image image);
    std::size_t size() const { return entries.size(); }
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
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return a.combined == b.combined && a.mainColour == b.mainColour && a.shadowColour == b.shadowColour &&
                   a.edgeColour == b.edgeColour && std::string_view(a.faceName) == std::string_view(b.faceName);
        }
    };

    std::unordered_map<CGlyphKey, Image, Hash, Equal> entries;
};

// The process-wide glyph cache: every text layer shares it; nothing ever empties it.
CGlyphCache& glyphCache();

}  // namespace velmora
