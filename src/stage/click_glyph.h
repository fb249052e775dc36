// The click-wait glyph: its settings per message layer, and showing it while a click is awaited.
#pragma once

#include "stage/text_layer.h"
#include "storage/serializer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class CStage;

// The glyph settings of one message layer (the glyph tag), saved with the game.
class CGlyphInfo : public ISerializable {
public:
    // Keys 1..9 in field order, no version key.
    void serialize(CSerializer& serializer) const override;
    void deserialize(CSerializer& serializer) override;
    bool operator==(const CGlyphInfo& other) const;

    bool homing = false; // carried behind the end of the text
    bool hasLayer = false;
    bool hasRpLayer = false;
    std::string layer; // path of the click-wait glyph in the layer tree
    std::string rpLayer; // path of the page-end glyph (shown before an rp)
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t rpX = 0;
    std::int32_t rpY = 0;
};

// The glyph now shown. A homing glyph is carried behind the last character of the text: a
// holder attached there processes and draws it, while the layer stays hidden at its place in
// the tree (so its tweens go on, and nothing else in the tree changes or gets committed).
class CClickGlyph {
public:
    // nextIsPageEnd: the tag after the click is rp (the page-end glyph is chosen).
    void show(
        CStage& stage, const CGlyphInfo& info, bool nextIsPageEnd, const std::shared_ptr<CTextLayer>& text);
    // Undoes exactly what show did, whichever message layer is current by now.
    void remove(CStage& stage);

private:
    std::string shown_;
    bool homing_ = false;
    DisplayObjectPtr holder_;
    std::weak_ptr<CTextLayer> attachedTo_;
};

} // namespace velmora
