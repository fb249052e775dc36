// CLinkableTextLayer: links over message text, their overlays, the hover pulse and clicks.
#include "stage/linkable_text_layer.h"

#include "stage/tween_table.h"

#include <cmath>
#include <unordered_map>

namespace velmora {

namespace {

// The hover pulse rises from alpha 0 to 0.5 over 500 milliseconds and falls back the same way.
constexpr float kHoverAlpha = 0.5f;
constexpr std::uint32_t kHoverMilliseconds = 500;

using LinkChar = CLinkableTextLayer::CLinkableOneChar;

// The characters of the lines in drawing order (text before ruby, as links hold them).
void collectChars(const std::vector<CTextLayer::LinePtr>& lines, std::vector<LinkChar*>& out)
{
    // Must visit characters in the same order as charPointers, because remapLinks pairs the two
    // lists by index. Characters of another type appear as null.
    for (const CTextLayer::LinePtr& line : lines)
        for (const CTextLayer::BlockPtr& block : line->blocks) {
            for (const CTextLayer::CharPtr& c : block->chars)
                out.push_back(dynamic_cast<LinkChar*>(c.get()));
            for (const CTextLayer::CharPtr& c : block->rubyChars)
                out.push_back(dynamic_cast<LinkChar*>(c.get()));
        }
}

std::vector<CTextLayer::CharPtr> charPointers(const std::vector<CTextLayer::LinePtr>& lines)
{
    std::vector<CTextLayer::CharPtr> out;
    // Same order as collectChars, but keeps the shared pointer of every character.
    for (const CTextLayer::LinePtr& line : lines)
        for (const CTextLayer::BlockPtr& block : line->blocks) {
            out.insert(out.end(), block->chars.begin(), block->chars.end());
            out.insert(out.end(), block->rubyChars.begin(), block->rubyChars.end());
        }
    return out;
}

} // namespace

CLinkableTextLayer::CLinkableTextLayer(RendererPtr renderer, std::shared_ptr<CFontRenderer> fontRenderer)
    : CTextLayer(std::move(renderer), std::move(fontRenderer))
{
}

// The pulses hold the overlays weakly and end quietly once the layer is gone.
CLinkableTextLayer::~CLinkableTextLayer() = default;

// ---- copies

DisplayObjectPtr CLinkableTextLayer::clone(bool copyState) const
{
    auto copy = std::make_shared<CLinkableTextLayer>(getRenderer(), getFontRenderer());
    // Without copyState the copy is an empty layer with the same renderers and no links.
    if (!copyState)
        return copy;
    copyTextState(*copy);
    // An open link stays open in the copy, so text placed into the copy continues that link.
    copy->linkOpen_ = linkOpen_;
    copy->linkable_ = linkable_;
    copy->remapLinks(*this);
    return copy;
}

// The copy's links hold the copy's own characters (cloned in the same order), so clicking
// the copy never reaches the characters or the layer it was copied from.
void CLinkableTextLayer::remapLinks(const CLinkableTextLayer& source)
{
    std::vector<LinkChar*> from;
    collectChars(source.getLines(), from);
    const std::vector<CharPtr> to = charPointers(getLines());
    std::unordered_map<const LinkChar*, LinkCharPtr> mapped;
    // Pairs by position: the i-th character of the source maps to the i-th of the copy, and any
    // surplus on either side stays unpaired.
    for (std::size_t i = 0; i < from.size() && i < to.size(); ++i)
        if (from[i])
            mapped[from[i]] = std::dynamic_pointer_cast<LinkChar>(to[i]);
    links_.clear();
    for (const LinkPtr& link : source.links_) {
        // Each copied link keeps the source link's action but belongs to this layer, and keeps
        // only the characters found in the map.
        auto copy = std::make_shared<COneLink>(this, link->action);
        for (const LinkCharPtr& c : link->chars)
            if (auto it = mapped.find(c.get()); it != mapped.end() && it->second)
                copy->chars.push_back(it->second);
        links_.push_back(std::move(copy));
    }
}

// ---- the text layer's operations

void CLinkableTextLayer::onProcess(
    const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags, const LayerPointer& pointer)
{
    CTextLayer::onProcess(worldMatrix, alpha, changeFlags, pointer);
    // Pinned: an action may clear this text; the links it had are then no longer ours to run.
    const std::vector<LinkPtr> links = links_;
    // clearText raises generation_, so if a link's action clears the text the loop stops instead
    // of updating links of the old page. The copied vector keeps those links alive while the loop
    // runs.
    const std::uint64_t generation = generation_;
    for (const LinkPtr& link : links) {
        if (generation != generation_)
            break;
        link->update();
    }
}

bool CLinkableTextLayer::placeBlock(const BlockPtr& block)
{
    // When the base call returns true, the block is not added to any link.
    if (CTextLayer::placeBlock(block))
        return true;
    // Characters go to the last link, the one beginLink opened, with ruby characters after text
    // ones, the order collectChars expects.
    if (linkOpen_ && !links_.empty()) {
        COneLink& link = *links_.back();
        for (const CharPtr& c : block->chars)
            if (auto linked = std::dynamic_pointer_cast<LinkChar>(c))
                link.chars.push_back(linked);
        for (const CharPtr& c : block->rubyChars)
            if (auto linked = std::dynamic_pointer_cast<LinkChar>(c))
                link.chars.push_back(linked);
    }
    return false;
}

void CLinkableTextLayer::clearText(const TweenInfoList& clearTweens)
{
    // The leaving page may stay visible while it animates out: its characters must not
    // take clicks or keep pulsing for links that are gone.
    disableLinks();
    // Disabling first stops the hover tweens and clears the handlers while the old characters
    // still exist.
    CTextLayer::clearText(clearTweens);
    links_.clear();
    linkOpen_ = false;
    // Marks the page change that onProcess checks for.
    ++generation_;
}

CTextLayer::CharPtr CLinkableTextLayer::createChar(std::uint32_t code, bool isRuby)
{
    if (!getFontRenderer())
        return nullptr;
    auto c = std::make_shared<CLinkableOneChar>();
    fillChar(*c, code, isRuby);
    // Only characters created while a link is open get an overlay and take pointer events.
    if (!linkOpen_)
        return c;
    const CFontProperty& font = getFont();
    // For example, size 24 with spaceMiddle 4 and spaceBottom 2 gives a 30 pixel overlay, moved up
    // by 4 so it also covers the space above the glyph.
    const float height = isRuby ? float(font.rubySize) + font.spaceTop
                                : float(font.size) + font.spaceMiddle + font.spaceBottom;
    if (std::shared_ptr<ILayer> overlay = makeOverlay(std::ceil(c->advance), std::ceil(height))) {
        overlay->setTop(isRuby ? -font.spaceTop : -font.spaceMiddle);
        c->setOverlay(std::move(overlay));
        c->enable();
    }
    return c;
}

std::shared_ptr<ILayer> CLinkableTextLayer::makeOverlay(float width, float height)
{
    const RendererPtr& renderer = getRenderer();
    // A character narrower than one pixel, such as one with zero advance, gets no overlay and so
    // can never be clicked.
    if (!renderer || width < 1.0f || height < 1.0f)
        return nullptr;
    SurfacePtr surface = renderer->createSurface();
    // A true result from create is treated as failure.
    if (!surface || surface->create(int(width), int(height), ISurface::PIXEL_A8R8G8B8, 0))
        return nullptr;
    surface->lock();
    // A white overlay drawn in add mode brightens the character under it. At alpha 0 it is
    // invisible until the hover pulse raises it.
    surface->fill(0xFFFFFFFFu);
    std::shared_ptr<ILayer> overlay = renderer->createLayer();
    if (!overlay)
        return nullptr;
    overlay->setSurface(std::move(surface));
    overlay->setAlpha(0.0f);
    overlay->setLayerMode(LAYER_MODE_ADD);
    // Threshold 0 lets every pixel of the overlay take the pointer.
    overlay->setClickableThreshold(0);
    return overlay;
}

void CLinkableTextLayer::layout()
{
    // A layout closes any open link, so later text does not join it.
    if (linkOpen_)
        endLink();
    CTextLayer::layout();
}

// ---- links

void CLinkableTextLayer::beginLink(LinkAction action)
{
    // Links do not nest: a second link closes the first.
    if (linkOpen_)
        endLink();
    links_.push_back(std::make_shared<COneLink>(this, std::move(action)));
    linkOpen_ = true;
}

void CLinkableTextLayer::enableLinks()
{
    // Characters without an overlay stay inert.
    for (const LinkPtr& link : links_)
        for (const LinkCharPtr& c : link->chars)
            c->enable();
}

void CLinkableTextLayer::disableLinks()
{
    for (const LinkPtr& link : links_) {
        link->hovered = false;
        for (const LinkCharPtr& c : link->chars)
            c->disable();
    }
}

void CLinkableTextLayer::COneLink::update()
{
    // A link counts as clicked or hovered if any of its characters is. Every character's click
    // flag is cleared on each pass, so one click acts once.
    bool clicked = false;
    bool over = false;
    for (const LinkCharPtr& c : chars) {
        clicked = clicked || c->isClicked();
        over = over || c->isPointerOver();
        c->resetClicked();
    }
    if (clicked) {
        // Every link of the page goes inert: one click answers the page once.
        owner->disableLinks();
        hovered = false;
        // A copy: the action may clear the text, and with it this link.
        const LinkAction run = action;
        if (run)
            run(*owner);
        return;
    }
    // Hover changes only on a transition, so the pulse is not restarted every frame.
    if (!hovered && over) {
        for (const LinkCharPtr& c : chars)
            c->hoverOn();
        hovered = true;
    } else if (hovered && !over) {
        for (const LinkCharPtr& c : chars)
            c->hoverOff();
        hovered = false;
    }
}

// ---- characters

DisplayObjectPtr CLinkableTextLayer::CLinkableOneChar::clone(bool copyState) const
{
    auto copy = std::make_shared<CLinkableOneChar>();
    if (!copyState)
        return copy;
    copy->copyCharState(*this);
    if (overlay_) {
        // The copy starts unlit, with handlers of its own: the cloned ones would still set
        // the flags of this character.
        copy->overlay_ = std::dynamic_pointer_cast<ILayer>(overlay_->clone(true));
        if (copy->overlay_) {
            for (int type : { ILayer::EVENT_CLICK, ILayer::EVENT_ROLLOVER, ILayer::EVENT_ROLLOUT })
                copy->overlay_->setEventHandler(type, {});
            copy->overlay_->setAlpha(0.0f);
            // The copy is enabled only if this character was, and its handlers then bind to its
            // own flags.
            if (enabled_)
                copy->enable();
        }
    }
    return copy;
}

void CLinkableTextLayer::CLinkableOneChar::onProcess(
    const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags, const LayerPointer& pointer)
{
    COneChar::onProcess(worldMatrix, alpha, changeFlags, pointer);
    if (overlay_)
        overlay_->process(worldMatrix, alpha, pointer);
}

void CLinkableTextLayer::CLinkableOneChar::onRender(
    const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags)
{
    COneChar::onRender(worldMatrix, alpha, changeFlags);
    if (overlay_)
        overlay_->render(worldMatrix, alpha);
}

void CLinkableTextLayer::CLinkableOneChar::clearChangeFlags()
{
    COneChar::clearChangeFlags();
    if (overlay_)
        overlay_->clearChangeFlags();
}

void CLinkableTextLayer::CLinkableOneChar::enable()
{
    if (!overlay_)
        return;
    enabled_ = true;
    // The handlers hold the shared flags, not the character, so they write only to those flags.
    std::shared_ptr<CPointerFlags> flags = pointer_;
    overlay_->setEventHandler(ILayer::EVENT_CLICK, [flags] { flags->clicked = true; });
    overlay_->setEventHandler(ILayer::EVENT_ROLLOVER, [flags] { flags->pointerOver = true; });
    overlay_->setEventHandler(ILayer::EVENT_ROLLOUT, [flags] { flags->pointerOver = false; });
}

void CLinkableTextLayer::CLinkableOneChar::disable()
{
    enabled_ = false;
    // Clearing both flags keeps a click taken before disabling from ever reaching update.
    pointer_->clicked = false;
    pointer_->pointerOver = false;
    // The tween is stopped and its id dropped, so a later hoverOff finds nothing to ease out.
    if (hoverTween_ != kNoTween)
        stopTween(hoverTween_);
    hoverTween_ = kNoTween;
    hoverTweenObject_ = nullptr;
    if (!overlay_)
        return;
    overlay_->setAlpha(0.0f);
    for (int type : { ILayer::EVENT_CLICK, ILayer::EVENT_ROLLOVER, ILayer::EVENT_ROLLOUT })
        overlay_->setEventHandler(type, {});
}

void CLinkableTextLayer::CLinkableOneChar::hoverOn()
{
    // A new hover restarts from alpha 0 instead of continuing the earlier pulse.
    if (hoverTween_ != kNoTween)
        stopTween(hoverTween_);
    hoverTween_ = kNoTween;
    if (!overlay_)
        return;
    auto tween = std::make_unique<CLayerTween>(
        overlay_, [](IDisplayObject& o, float v) { o.setAlpha(v); }, 0.0, kHoverAlpha, kHoverMilliseconds, 0);
    tween->tween().setEase(0);
    // A yoyo count of -1 makes it go up and down until hoverOff or disable.
    tween->tween().setYoyoCount(-1);
    // A raw pointer into the registered tween, used only after hasTween confirms it is still
    // registered.
    hoverTweenObject_ = tween.get();
    hoverTween_ = registerTween(std::move(tween));
}

void CLinkableTextLayer::CLinkableOneChar::hoverOff()
{
    if (hoverTween_ == kNoTween)
        return;
    // The tween table may already have dropped the tween. The stale id and pointer are then
    // cleared.
    if (!hasTween(hoverTween_)) {
        hoverTween_ = kNoTween;
        hoverTweenObject_ = nullptr;
        return;
    }
    // Rising: up to the peak and back down; falling: just down.
    CFloatTween& tween = hoverTweenObject_->tween();
    // Caught halfway up at 0.25, a yoyo count of 1 carries the alpha to 0.5 and back to 0. Caught
    // on the way down, a count of 0 lets it reach 0 and end.
    tween.setYoyoCount(tween.isReversed() ? 0 : 1);
}

} // namespace velmora
