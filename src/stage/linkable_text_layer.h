// CLinkableTextLayer: message text whose passages between link and /link light up under the
// pointer and run an action when clicked.
#pragma once

#include "stage/layer.h"
#include "stage/layer_tween.h"
#include "stage/text_layer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmora {

class CLinkableTextLayer : public CTextLayer {
public:
    class COneLink;
    class CLinkableOneChar;
    using LinkPtr = std::shared_ptr<COneLink>;
    using LinkCharPtr = std::shared_ptr<CLinkableOneChar>;
    // Runs on a click with the layer the link belongs to: an action never holds on to a
    // layer of its own, so it cannot outlive (or act on a stale copy of) the page.
    using LinkAction = std::function<void(CLinkableTextLayer&)>;

    CLinkableTextLayer(RendererPtr renderer, std::shared_ptr<CFontRenderer> fontRenderer);
    ~CLinkableTextLayer() override;

    DisplayObjectPtr clone(bool copyState) const override;
    void onProcess(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags,
        const LayerPointer& pointer) override;
    bool placeBlock(const BlockPtr& block) override;
    void clearText(const TweenInfoList& clearTweens) override;
    CharPtr createChar(std::uint32_t code, bool isRuby) override;
    // A link left open ends here: only the text printed before the layout belongs to it.
    void layout() override;

    // Ends an open link first.
    void beginLink(LinkAction action);
    void endLink() { linkOpen_ = false; }
    void enableLinks();
    void disableLinks();

    const std::vector<LinkPtr>& getLinks() const { return links_; }
    bool isLinkOpen() const { return linkOpen_; }

private:
    void remapLinks(const CLinkableTextLayer& source);
    std::shared_ptr<ILayer> makeOverlay(float width, float height);

    std::vector<LinkPtr> links_;
    bool linkOpen_ = false;
    bool linkable_ = true;
    // Changes whenever the links are thrown away: a pass over the old links stops there.
    std::uint64_t generation_ = 0;
};

// A passage of linked text: its characters in placing order, and what a click runs.
class CLinkableTextLayer::COneLink {
public:
    COneLink(CLinkableTextLayer* owner, LinkAction action)
        : owner(owner)
        , action(std::move(action))
    {
    }

    // Once per process pass of the owner, after its characters have taken this pass's
    // pointer events.
    void update();

    CLinkableTextLayer* owner; // the layer that owns (and outlives) this link
    std::vector<LinkCharPtr> chars;
    LinkAction action;
    bool hovered = false;
};

// A character that may carry a link overlay: a white cell in add mode whose alpha pulses
// while the pointer is over its link, and which takes the pointer for it.
class CLinkableTextLayer::CLinkableOneChar : public CTextLayer::COneChar {
public:
    static constexpr std::int32_t kNoTween = -1;

    DisplayObjectPtr clone(bool copyState) const override;
    void onProcess(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags,
        const LayerPointer& pointer) override;
    void onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags) override;
    void clearChangeFlags() override;

    void setOverlay(std::shared_ptr<ILayer> overlay) { overlay_ = std::move(overlay); }
    // Binds the overlay's click, rollover and rollout.
    void enable();
    // Forgets the pointer, stops the pulse and unbinds the overlay.
    void disable();
    void hoverOn();
    // Lets a running pulse end at transparent instead of cutting it off.
    void hoverOff();

    bool isClicked() const { return pointer_->clicked; }
    bool isPointerOver() const { return pointer_->pointerOver; }
    void resetClicked() { pointer_->clicked = false; }

private:
    // Shared with the overlay's handlers, so a handler never reaches a freed character.
    struct CPointerFlags {
        bool clicked = false;
        bool pointerOver = false;
    };

    std::shared_ptr<CPointerFlags> pointer_ = std::make_shared<CPointerFlags>();
    std::shared_ptr<ILayer> overlay_;
    std::int32_t hoverTween_ = kNoTween;
    // The table's object for hoverTween_; valid while the id is in the table (ids are never
    // reused).
    CLayerTween* hoverTweenObject_ = nullptr;
    bool enabled_ = false;
};

} // namespace velmora
