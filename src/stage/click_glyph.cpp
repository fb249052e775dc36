// The click-wait glyph: choosing it, showing it in place or behind the text, and putting it back.
#include "stage/click_glyph.h"

#include "stage/layer_set.h"
#include "stage/stage.h"

namespace velmora {

namespace {

// Processes and draws the homing glyph's layer behind the text. The layer is hidden in the
// tree, so it is shown only for these two passes; it is as wide as the glyph reaches, so a
// line too full for it sends it to the start of the next line.
class CGlyphHolder : public CDisplayObject {
public:
    // Places the layer at (x, y) from the end of the text; giveBack returns it to its own
    // place in the tree.
    CGlyphHolder(LayerSetPtr layer, float x, float y)
        : layer_(std::move(layer))
        , left_(layer_->getLeft())
        , top_(layer_->getTop())
    {
        layer_->setLeft(x);
        layer_->setTop(y);
        layer_->setVisible(false);
    }
    void giveBack()
    {
        layer_->setLeft(left_);
        layer_->setTop(top_);
    }

    float getWidth() const override { return layer_->getLeft() + layer_->getWidth(); }
    void onProcess(
        const CMatrix2D& worldMatrix, float alpha, std::uint32_t, const LayerPointer& pointer) override
    {
        layer_->setVisible(true);
        layer_->process(worldMatrix, alpha, pointer);
        layer_->setVisible(false);
    }
    void onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t) override
    {
        layer_->setVisible(true);
        layer_->render(worldMatrix, alpha);
        layer_->setVisible(false);
    }
    void clearChangeFlags() override
    {
        CDisplayObject::clearChangeFlags();
        layer_->clearChangeFlags();
    }

private:
    LayerSetPtr layer_;
    float left_;
    float top_;
};

} // namespace

void CGlyphInfo::serialize(CSerializer& serializer) const
{
    serializer.serialize(1, homing);
    serializer.serialize(2, hasLayer);
    serializer.serialize(3, hasRpLayer);
    serializer.serialize(4, layer);
    serializer.serialize(5, rpLayer);
    serializer.serialize(6, x);
    serializer.serialize(7, y);
    serializer.serialize(8, rpX);
    serializer.serialize(9, rpY);
}

bool CGlyphInfo::operator==(const CGlyphInfo& other) const
{
    return homing == other.homing && hasLayer == other.hasLayer && hasRpLayer == other.hasRpLayer
        && layer == other.layer && rpLayer == other.rpLayer && x == other.x && y == other.y
        && rpX == other.rpX && rpY == other.rpY;
}

void CGlyphInfo::deserialize(CSerializer& serializer)
{
    serializer.deserialize(1, homing);
    serializer.deserialize(2, hasLayer);
    serializer.deserialize(3, hasRpLayer);
    serializer.deserialize(4, layer);
    serializer.deserialize(5, rpLayer);
    serializer.deserialize(6, x);
    serializer.deserialize(7, y);
    serializer.deserialize(8, rpX);
    serializer.deserialize(9, rpY);
}

void CClickGlyph::show(
    CStage& stage, const CGlyphInfo& info, bool nextIsPageEnd, const std::shared_ptr<CTextLayer>& text)
{
    if (!shown_.empty())
        return;
    std::string path;
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (nextIsPageEnd && info.hasRpLayer && !info.rpLayer.empty()) {
        path = info.rpLayer;
        x = info.rpX;
        y = info.rpY;
    } else if (info.hasLayer && !info.layer.empty()) {
        path = info.layer;
        x = info.x;
        y = info.y;
    } else {
        return;
    }
    shown_ = path;
    homing_ = info.homing;
    // A path that names no layer shows nothing; remove then only forgets it.
    LayerSetPtr layer = stage.findTreeLayer(path);
    if (!layer || layer == stage.getRoot())
        return;
    if (!homing_) {
        layer->setVisible(true);
        return;
    }
    if (!text)
        return;
    holder_ = std::make_shared<CGlyphHolder>(layer, float(x), float(y));
    text->attachGlyph(holder_);
    attachedTo_ = text;
}

void CClickGlyph::remove(CStage& stage)
{
    if (shown_.empty())
        return;
    if (holder_) {
        if (std::shared_ptr<CTextLayer> text = attachedTo_.lock())
            text->attachGlyph(nullptr);
        dynamic_cast<CGlyphHolder&>(*holder_).giveBack();
        holder_.reset();
        attachedTo_.reset();
    } else if (!homing_) {
        LayerSetPtr layer = stage.findTreeLayer(shown_);
        if (layer && layer != stage.getRoot())
            layer->setVisible(false);
    }
    shown_.clear();
}

} // namespace velmora
