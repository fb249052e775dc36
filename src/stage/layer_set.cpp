// The double-buffered layer node: pages, copy-on-write child maps, edit and commit, traversal.
#include "stage/layer_set.h"

namespace velmora {

namespace {

// Splits "a.b.c" into "a" and "b.c"; rest is empty without a dot.
void splitPath(std::string_view path, std::string_view& head, std::string_view& rest)
{
    // Example: "a.b.c" gives head "a" and rest "b.c"; "a" gives head "a" and an empty rest.
    const std::size_t dot = path.find('.');
    head = path.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
}

} // namespace

// ---- CPropertyHolder

DisplayObjectPtr CLayerSet::CPropertyHolder::clone(bool copyState) const
{
    // The copy keeps the same owner, so it still draws that container's children; cloneFor is the
    // variant that rebinds to another owner.
    auto copy = std::make_shared<CPropertyHolder>(owner_);
    if (copyState)
        copy->copyDisplayState(*this);
    return copy;
}

std::shared_ptr<CLayerSet::CPropertyHolder> CLayerSet::CPropertyHolder::cloneFor(CLayerSet* owner) const
{
    // Rebinding matters when a container is cloned: the copy's holder must walk the new set's
    // children, not the original's.
    auto copy = std::make_shared<CPropertyHolder>(owner);
    copy->copyDisplayState(*this);
    return copy;
}

void CLayerSet::CPropertyHolder::onProcess(
    const CMatrix2D& worldMatrix, float alpha, std::uint32_t, const LayerPointer& pointer)
{
    // A container page has no picture of its own: processing and drawing pass straight to the
    // owner's children with the matrix and alpha the page has worked out.
    owner_->processChildren(worldMatrix, alpha, pointer);
}

void CLayerSet::CPropertyHolder::onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t)
{
    owner_->renderChildren(worldMatrix, alpha);
}

void CLayerSet::CPropertyHolder::extendBounds(TRectF& rect, const CMatrix2D& matrix, bool matrixIsFinal)
{
    owner_->extendBoundsChildren(rect, outlineMatrix(matrix, matrixIsFinal));
}

void CLayerSet::CPropertyHolder::appendOutline(
    OutlineList& polygons, const CMatrix2D& matrix, bool matrixIsFinal)
{
    owner_->appendOutlineChildren(polygons, outlineMatrix(matrix, matrixIsFinal));
}

// ---- construction

CLayerSet::CLayerSet(RendererPtr renderer)
    : renderer_(std::move(renderer))
{
    // A container starts with one page, a CPropertyHolder bound to this set, and an empty child
    // map in slot 0; a second slot appears only through beginEdit or editableChildren.
    kind_ = KIND_CONTAINER;
    pageObject_[0] = std::make_shared<CPropertyHolder>(this);
    children_[0] = std::make_shared<ChildMap>();
}

CLayerSet::CLayerSet(RendererPtr renderer, DisplayObjectPtr object)
    : renderer_(std::move(renderer))
{
    // The kind follows the object. An ILayer is an image, and the ILayer setters reach it through
    // pageImage_. Any other object is a plain object, and a null object is replaced by an empty
    // CDisplayObject of that kind.
    pageImage_[0] = std::dynamic_pointer_cast<ILayer>(object);
    kind_ = pageImage_[0] ? KIND_IMAGE : KIND_OBJECT;
    pageObject_[0] = std::move(object);
    if (!pageObject_[0])
        pageObject_[0] = std::make_shared<CDisplayObject>();
    children_[0] = std::make_shared<ChildMap>();
}

CLayerSet::~CLayerSet() = default;

LayerSetPtr CLayerSet::makeContainer() const
{
    return std::make_shared<CLayerSet>(renderer_);
}

DisplayObjectPtr CLayerSet::clone(bool copyState) const
{
    // Image or object: the shown page is cloned and wrapped in a new set, whose constructor
    // decides the kind again.
    if (kind_ != KIND_CONTAINER)
        return std::make_shared<CLayerSet>(renderer_, shown().clone(copyState));
    // A container copy starts with an empty child map: children are never copied, only the page's
    // display state when copyState is set.
    LayerSetPtr copy = makeContainer();
    if (copyState)
        copy->pageObject_[0] = dynamic_cast<const CPropertyHolder&>(shown()).cloneFor(copy.get());
    return copy;
}

// ---- page access

ILayer* CLayerSet::shownImage() const
{
    // Null for containers and plain objects, which leaves the ILayer getters below on their
    // defaults.
    return pageImage_[foreProps_].get();
}

std::shared_ptr<ILayer> CLayerSet::getEditImage() const
{
    return pageImage_[backProps_];
}

template <typename F> void CLayerSet::forEachPage(F&& f)
{
    // The back page is visited only when it is a separate object, so no call runs twice on one
    // page.
    f(*pageObject_[foreProps_]);
    if (backProps_ != foreProps_)
        f(*pageObject_[backProps_]);
}

DisplayObjectPtr CLayerSet::beginEdit()
{
    // The first edit since the last commit makes the back page a full copy of the shown page in
    // the other slot; later calls return that same copy until commit.
    if (foreProps_ == backProps_) {
        backProps_ = 1 - foreProps_;
        pageObject_[backProps_] = pageObject_[foreProps_]->clone(true);
        // For images the back image is the back page itself, so display setters and ILayer setters
        // both reach the one clone.
        if (kind_ == KIND_IMAGE)
            pageImage_[backProps_] = std::dynamic_pointer_cast<ILayer>(pageObject_[backProps_]);
    }
    return pageObject_[backProps_];
}

const CLayerSet::ChildMap& CLayerSet::getShownChildren() const
{
    return *children_[foreChildren_];
}

const CLayerSet::ChildMap& CLayerSet::getEditedChildren() const
{
    return *children_[backChildren_];
}

CLayerSet::ChildMap& CLayerSet::editableChildren()
{
    // Copy-on-write: the first edit copies the shown map into the other slot. The copy is shallow,
    // so both maps share the child sets and only membership differs.
    if (foreChildren_ == backChildren_) {
        backChildren_ = 1 - foreChildren_;
        children_[backChildren_] = std::make_shared<ChildMap>(*children_[foreChildren_]);
    } else if (children_[backChildren_].use_count() > 1) {
        // A traversal is walking the edited map right now (a handler editing the tree
        // during processBack): it keeps its copy, we edit a new one.
        children_[backChildren_] = std::make_shared<ChildMap>(*children_[backChildren_]);
    }
    return *children_[backChildren_];
}

LayerSetPtr CLayerSet::findLayer(std::string_view path) const
{
    std::string_view head, rest;
    splitPath(path, head, rest);
    // Lookups see the edited map, which is the shown map while no edit is pending, so a layer
    // added but not yet committed is found.
    const ChildMap& children = getEditedChildren();
    auto it = children.find(head);
    if (it == children.end())
        return nullptr;
    if (path.find('.') == std::string_view::npos)
        return it->second;
    // A dotted path goes down only through containers; an image or object in the middle gives
    // null.
    if (it->second->getKind() != KIND_CONTAINER)
        return nullptr;
    return it->second->findLayer(rest);
}

void CLayerSet::setLayer(std::string_view path, LayerSetPtr layer)
{
    if (kind_ != KIND_CONTAINER)
        return;
    std::string_view head, rest;
    splitPath(path, head, rest);
    // Containers missing on a dotted path are made only when adding; removing under a missing
    // container returns at once. An image or object on the path also stops the call.
    if (path.find('.') != std::string_view::npos) {
        const ChildMap& children = getEditedChildren();
        auto it = children.find(head);
        LayerSetPtr child;
        if (it != children.end()) {
            if (it->second->getKind() != KIND_CONTAINER)
                return;
            child = it->second;
        } else {
            if (!layer)
                return;
            child = makeContainer();
            editableChildren()[std::string(head)] = child;
        }
        // The nested child records the change in its own maps; this set's map is copied only when
        // a container had to be added to it.
        child->setLayer(rest, std::move(layer));
    } else {
        ChildMap& children = editableChildren();
        // A null layer removes the name. Even when the name is absent, the edited map has already
        // been split off by editableChildren.
        if (layer)
            children[std::string(head)] = std::move(layer);
        else if (auto it = children.find(head); it != children.end())
            children.erase(it);
    }
    // Bit 2 marks the back page's intermediate picture (nextIntermediate_) as out of date; bit 1
    // marks the shown one, as renderIntoIntermediate clears them.
    if (intermediate_)
        dirty_ |= 2;
}

bool CLayerSet::isBusy(bool back) const
{
    if (kind_ != KIND_CONTAINER)
        return false;
    // Busy when any child in the requested page's map reports busy; images and objects report not
    // busy here.
    const ChildMap& children = back ? getEditedChildren() : getShownChildren();
    for (const auto& [name, child] : children)
        if (child->isBusy(back))
            return true;
    return false;
}

void CLayerSet::commit()
{
    if (kind_ == KIND_CONTAINER) {
        // Children commit first, from the edited map, so each child promotes its own back page and
        // map along with this set.
        ChildMapPtr edited = children_[backChildren_];
        for (const auto& [name, child] : *edited)
            child->commit();
    }
    // The old shown page and map are dropped only when a separate back one exists. Then both index
    // pairs point at the promoted slot, leaving a single page until the next edit.
    if (foreProps_ != backProps_) {
        pageObject_[foreProps_].reset();
        pageImage_[foreProps_].reset();
    }
    if (foreChildren_ != backChildren_)
        children_[foreChildren_].reset();
    foreProps_ = backProps_;
    foreChildren_ = backChildren_;
    // A back picture drawn during the edit becomes the shown one; without one, the current surface
    // stays.
    if (nextIntermediate_) {
        intermediate_ = std::move(nextIntermediate_);
        nextIntermediate_.reset();
    }
    // The picture of the new shown page was drawn for the back page: draw it afresh.
    if (dirty_)
        dirty_ = 1;
}

// ---- intermediate render

SurfacePtr CLayerSet::makeIntermediateSurface() const
{
    if (!renderer_)
        return nullptr;
    SurfacePtr surface = renderer_->createSurface();
    if (!surface)
        return nullptr;
    // The mode is the surface's pixel format: 2 with alpha, 1 without (opaque children only).
    const int pixelBits
        = intermediateMode_ == ISurface::PIXEL_X8R8G8B8 ? ISurface::PIXEL_X8R8G8B8 : ISurface::PIXEL_A8R8G8B8;
    // The surface is renderer-sized and a render target; a failed create gives null.
    if (surface->create(
            renderer_->getWidth(), renderer_->getHeight(), pixelBits, ISurface::FLAG_RENDER_TARGET))
        return nullptr;
    return surface;
}

void CLayerSet::setIntermediateRender(bool on)
{
    if (kind_ != KIND_CONTAINER)
        return;
    // Turning on twice keeps the first surface. If no surface can be made, nothing changes, not
    // even the change flags.
    if (on) {
        if (intermediate_)
            return;
        intermediate_ = makeIntermediateSurface();
        if (!intermediate_)
            return;
        if (renderer_)
            intermediateLayer_ = renderer_->createLayer();
        // 3 marks both the shown and the back picture as out of date.
        dirty_ = 3;
    } else {
        if (!intermediate_)
            return;
        // Turning off drops both surfaces and the compositing layer; a mask set through setMask is
        // kept.
        intermediate_.reset();
        nextIntermediate_.reset();
        intermediateLayer_.reset();
        dirty_ = 0;
    }
    addChangeFlags(CHANGE_APPEARANCE);
}

void CLayerSet::setIntermediateMode(std::int32_t mode)
{
    // The same mode remakes nothing.
    if (mode == intermediateMode_)
        return;
    intermediateMode_ = mode;
    if (!intermediate_)
        return;
    // The tag turns the surface on before it sets the mode: made afresh in the new format
    // (and so cleared), or "intermediate_render=2" would keep the alpha surface of mode 2.
    for (SurfacePtr* surface : { &intermediate_, &nextIntermediate_ }) {
        // Each existing surface is replaced by one in the new format; when none can be made, the
        // old surface is locked and cleared so no stale picture stays.
        if (!*surface)
            continue;
        if (SurfacePtr remade = makeIntermediateSurface()) {
            *surface = std::move(remade);
            continue;
        }
        (*surface)->lock();
        (*surface)->clear();
    }
    dirty_ = 3;
    addChangeFlags(CHANGE_APPEARANCE);
}

void CLayerSet::drawChildren(const ChildMap& children, const CMatrix2D& matrix, float alpha)
{
    // Children draw in map order, so a later entry lands on top; each draws its back page while
    // this set is drawing its back page.
    for (const auto& [name, child] : children) {
        if (drawingBack_)
            child->renderBack(matrix, alpha);
        else
            child->render(matrix, alpha);
    }
}

void CLayerSet::renderIntoIntermediate(const ChildMap& children, const CMatrix2D& matrix, float alpha)
{
    // The back picture goes to nextIntermediate_, made on first use, and the shown picture to
    // intermediate_; commit promotes the first into the second.
    const bool back = drawingBack_ && hasBackPage();
    if (back && !nextIntermediate_)
        nextIntermediate_ = makeIntermediateSurface();
    SurfacePtr surface = back ? nextIntermediate_ : intermediate_;
    if (!surface)
        return;
    // The parent's target and mode are saved and restored afterwards, so its drawing continues
    // where it was. Mode 1 is set first, and the check below reads whether a child drew and
    // changed it.
    const SurfacePtr previous = renderer_->getRenderTarget();
    const int previousMode = renderer_->getTargetMode();
    renderer_->setRenderTarget(surface);
    renderer_->setTargetMode(1);
    // Children are drawn at alpha 1 and the set's alpha is applied once, when the whole picture is
    // composed below, so overlapping children are faded as one picture rather than one by one.
    drawChildren(children, matrix, 1.0f);
    // Nothing was drawn: the first-layer clear never happened, and last frame's picture
    // would show through.
    if (renderer_->getTargetMode() == 1)
        renderer_->clear();
    renderer_->setRenderTarget(previous);
    renderer_->setTargetMode(previousMode);
    // The picture just drawn is current: a back draw clears bit 2, a shown draw clears bit 1.
    dirty_ &= back ? ~2u : ~1u;
    if (!intermediateLayer_)
        return;
    // The compositing layer takes its mode, negative, grayscale and colour multiply from the page
    // being drawn, and its mask from the container.
    const IDisplayObject& page = *pageObject_[drawingBack_ ? backProps_ : foreProps_];
    intermediateLayer_->setSurface(surface);
    intermediateLayer_->setMask(intermediateMask_);
    intermediateLayer_->setLayerMode(page.getLayerMode());
    intermediateLayer_->setNegative(page.getNegative());
    intermediateLayer_->setGrayscale(page.getGrayscale());
    intermediateLayer_->setColorMultiply(page.getColorMultiply());
    // Identity matrix: the surface is renderer-sized and the children were already drawn with the
    // world matrix, so it lies over the screen as is.
    intermediateLayer_->render(CMatrix2D(), alpha);
    intermediateLayer_->clearChangeFlags();
}

// ---- traversal

void CLayerSet::processChildren(const CMatrix2D& matrix, float alpha, const LayerPointer& pointer)
{
    // Pinned: a handler may flip or edit the tree while we walk this map.
    const ChildMapPtr children = children_[drawingBack_ ? backChildren_ : foreChildren_];
    if (!children)
        return;
    // Reverse map order: the child drawn last, on top, sees the pointer first.
    for (auto it = children->rbegin(); it != children->rend(); ++it) {
        const LayerSetPtr& child = it->second;
        if (drawingBack_)
            child->processBack(matrix, alpha, pointer);
        else
            child->process(matrix, alpha, pointer);
        // A busy child marks the picture of the page being walked as out of date.
        if (intermediate_ && child->isBusy(drawingBack_))
            dirty_ |= drawingBack_ ? 2u : 1u;
    }
}

void CLayerSet::renderChildren(const CMatrix2D& matrix, float alpha)
{
    const ChildMapPtr children = children_[drawingBack_ ? backChildren_ : foreChildren_];
    if (!children)
        return;
    // With an intermediate surface and a renderer, the children go through that surface; otherwise
    // they draw straight onto the current target.
    if (intermediate_ && renderer_)
        renderIntoIntermediate(*children, matrix, alpha);
    else
        drawChildren(*children, matrix, alpha);
}

void CLayerSet::process(const CMatrix2D& parentMatrix, float parentAlpha, const LayerPointer& pointer)
{
    // A local copy of the page pointer keeps the page alive for the call even if a handler
    // commits, since commit resets the old slot.
    const DisplayObjectPtr object = pageObject_[foreProps_];
    object->process(parentMatrix, parentAlpha, pointer);
}

void CLayerSet::render(const CMatrix2D& parentMatrix, float parentAlpha)
{
    const DisplayObjectPtr object = pageObject_[foreProps_];
    object->render(parentMatrix, parentAlpha);
}

void CLayerSet::processBack(const CMatrix2D& matrix, float alpha, const LayerPointer& pointer)
{
    const DisplayObjectPtr object = pageObject_[backProps_];
    const bool was = drawingBack_;
    // drawingBack_ tells this set's holder, called back through onProcess, to walk the back map.
    // The old value is restored, so a back walk nested inside a shown walk ends as it began.
    drawingBack_ = true;
    object->process(matrix, alpha, pointer);
    drawingBack_ = was;
}

void CLayerSet::renderBack(const CMatrix2D& matrix, float alpha)
{
    const DisplayObjectPtr object = pageObject_[backProps_];
    const bool was = drawingBack_;
    drawingBack_ = true;
    object->render(matrix, alpha);
    drawingBack_ = was;
}

void CLayerSet::extendBoundsChildren(TRectF& rect, const CMatrix2D& matrix)
{
    // Picks the page's map the same way processChildren does, and each child widens the same rect.
    const ChildMapPtr children = children_[drawingBack_ ? backChildren_ : foreChildren_];
    for (const auto& [name, child] : *children) {
        if (drawingBack_)
            child->extendBoundsBack(rect, matrix, false);
        else
            child->extendBounds(rect, matrix, false);
    }
}

void CLayerSet::appendOutlineChildren(OutlineList& polygons, const CMatrix2D& matrix)
{
    const ChildMapPtr children = children_[drawingBack_ ? backChildren_ : foreChildren_];
    for (const auto& [name, child] : *children) {
        if (drawingBack_)
            child->appendOutlineBack(polygons, matrix, false);
        else
            child->appendOutline(polygons, matrix, false);
    }
}

void CLayerSet::extendBounds(TRectF& rect, const CMatrix2D& matrix, bool matrixIsFinal)
{
    // Bounds and outline come from the shown page; the Back variants below measure the back page
    // and its children.
    pageObject_[foreProps_]->extendBounds(rect, matrix, matrixIsFinal);
}

void CLayerSet::appendOutline(OutlineList& polygons, const CMatrix2D& matrix, bool matrixIsFinal)
{
    pageObject_[foreProps_]->appendOutline(polygons, matrix, matrixIsFinal);
}

void CLayerSet::extendBoundsBack(TRectF& rect, const CMatrix2D& matrix, bool matrixIsFinal)
{
    const bool was = drawingBack_;
    drawingBack_ = true;
    pageObject_[backProps_]->extendBounds(rect, matrix, matrixIsFinal);
    drawingBack_ = was;
}

void CLayerSet::appendOutlineBack(OutlineList& polygons, const CMatrix2D& matrix, bool matrixIsFinal)
{
    const bool was = drawingBack_;
    drawingBack_ = true;
    pageObject_[backProps_]->appendOutline(polygons, matrix, matrixIsFinal);
    drawingBack_ = was;
}

// ---- change flags

std::uint32_t CLayerSet::getChangeFlags() const
{
    // Flags are read from the shown page only, while add and clear reach both pages.
    return shown().getChangeFlags();
}

void CLayerSet::addChangeFlags(std::uint32_t bits)
{
    forEachPage([bits](IDisplayObject& o) { o.addChangeFlags(bits); });
}

void CLayerSet::clearChangeFlags()
{
    forEachPage([](IDisplayObject& o) { o.clearChangeFlags(); });
    if (kind_ != KIND_CONTAINER)
        return;
    // Children in the shown map are cleared, and also those in the edited map when it is separate;
    // a child in both is simply cleared twice.
    for (const auto& [name, child] : *children_[foreChildren_])
        child->clearChangeFlags();
    if (backChildren_ != foreChildren_)
        for (const auto& [name, child] : *children_[backChildren_])
            child->clearChangeFlags();
}

// ---- IDisplayObject setters: both pages, so tweens and direct setters show at once

void CLayerSet::setLeft(float v)
{
    // Both pages take the value, so a tween moving a layer during an edit keeps its position when
    // the edit is committed.
    forEachPage([v](IDisplayObject& o) { o.setLeft(v); });
}
void CLayerSet::setTop(float v)
{
    forEachPage([v](IDisplayObject& o) { o.setTop(v); });
}
void CLayerSet::setAlpha(float v)
{
    forEachPage([v](IDisplayObject& o) { o.setAlpha(v); });
}
void CLayerSet::setAnchorX(float v)
{
    forEachPage([v](IDisplayObject& o) { o.setAnchorX(v); });
}
void CLayerSet::setAnchorY(float v)
{
    forEachPage([v](IDisplayObject& o) { o.setAnchorY(v); });
}
void CLayerSet::setXScale(float v)
{
    forEachPage([v](IDisplayObject& o) { o.setXScale(v); });
}
void CLayerSet::setYScale(float v)
{
    forEachPage([v](IDisplayObject& o) { o.setYScale(v); });
}
void CLayerSet::setRotate(float v)
{
    forEachPage([v](IDisplayObject& o) { o.setRotate(v); });
}
void CLayerSet::setReverseX(bool v)
{
    forEachPage([v](IDisplayObject& o) { o.setReverseX(v); });
}
void CLayerSet::setReverseY(bool v)
{
    forEachPage([v](IDisplayObject& o) { o.setReverseY(v); });
}
void CLayerSet::setClip(const TRectF& v)
{
    forEachPage([&v](IDisplayObject& o) { o.setClip(v); });
}
void CLayerSet::setLayerMode(std::int32_t v)
{
    forEachPage([v](IDisplayObject& o) { o.setLayerMode(v); });
}
void CLayerSet::setNegative(bool v)
{
    forEachPage([v](IDisplayObject& o) { o.setNegative(v); });
}
void CLayerSet::setGrayscale(bool v)
{
    forEachPage([v](IDisplayObject& o) { o.setGrayscale(v); });
}
void CLayerSet::setColorMultiply(std::uint32_t v)
{
    forEachPage([v](IDisplayObject& o) { o.setColorMultiply(v); });
}
void CLayerSet::setVisible(bool v)
{
    forEachPage([v](IDisplayObject& o) { o.setVisible(v); });
}

// ---- ILayer

SurfacePtr CLayerSet::getSurface() const
{
    // A container's surface is its intermediate picture, null while intermediate render is off.
    if (kind_ == KIND_CONTAINER)
        return intermediate_;
    return shownImage() ? shownImage()->getSurface() : nullptr;
}

SurfacePtr CLayerSet::getMask() const
{
    if (kind_ == KIND_CONTAINER)
        return intermediateMask_;
    return shownImage() ? shownImage()->getMask() : nullptr;
}

std::uint32_t CLayerSet::getColorKey() const
{
    return shownImage() ? shownImage()->getColorKey() : 0;
}

void CLayerSet::getMaskTransition(std::int32_t& vague, std::int32_t& step) const
{
    // Defaults when there is no image: vague -1 (a plain alpha mask) and step 0.
    vague = -1;
    step = 0;
    if (shownImage())
        shownImage()->getMaskTransition(vague, step);
}

std::int32_t CLayerSet::getClickableThreshold() const
{
    return shownImage() ? shownImage()->getClickableThreshold() : 0;
}

bool CLayerSet::isDraggable() const
{
    return shownImage() && shownImage()->isDraggable();
}

TRectF CLayerSet::getDragArea() const
{
    return shownImage() ? shownImage()->getDragArea() : TRectF();
}

const ILayer::EventHandler& CLayerSet::getEventHandler(int type) const
{
    // The empty handler is static, so the returned reference stays valid after the call.
    static const EventHandler none;
    return shownImage() ? shownImage()->getEventHandler(type) : none;
}

bool CLayerSet::isEventEnabled(int type) const
{
    return shownImage() && shownImage()->isEventEnabled(type);
}

// Image setters reach the shown image and, when a back page exists, its image too.
#define VELMORA_FOR_EACH_IMAGE(call)                                                                         \
    do {                                                                                                     \
        if (pageImage_[foreProps_])                                                                          \
            pageImage_[foreProps_]->call;                                                                    \
        if (backProps_ != foreProps_ && pageImage_[backProps_]                                               \
            && pageImage_[backProps_] != pageImage_[foreProps_])                                             \
            pageImage_[backProps_]->call;                                                                    \
    } while (false)

// Containers and plain objects hold no images, so these image setters do nothing for them; setMask
// is the only one with a container path.
void CLayerSet::setSurface(SurfacePtr surface)
{
    VELMORA_FOR_EACH_IMAGE(setSurface(surface));
}

void CLayerSet::setMask(SurfacePtr mask)
{
    if (kind_ == KIND_CONTAINER) {
        // The container mask stays on the set and is handed to the compositing layer each time the
        // intermediate picture is drawn.
        intermediateMask_ = std::move(mask);
        addChangeFlags(CHANGE_APPEARANCE);
        return;
    }
    VELMORA_FOR_EACH_IMAGE(setMask(mask));
}

void CLayerSet::setColorKey(std::uint32_t rgb)
{
    VELMORA_FOR_EACH_IMAGE(setColorKey(rgb));
}
void CLayerSet::setMaskTransition(std::int32_t vague, std::int32_t step)
{
    VELMORA_FOR_EACH_IMAGE(setMaskTransition(vague, step));
}
void CLayerSet::setClickableThreshold(std::int32_t threshold)
{
    VELMORA_FOR_EACH_IMAGE(setClickableThreshold(threshold));
}
void CLayerSet::setDraggable(bool draggable)
{
    VELMORA_FOR_EACH_IMAGE(setDraggable(draggable));
}
void CLayerSet::setDragArea(const TRectF& area)
{
    VELMORA_FOR_EACH_IMAGE(setDragArea(area));
}
void CLayerSet::setEventHandler(int type, EventHandler handler)
{
    VELMORA_FOR_EACH_IMAGE(setEventHandler(type, handler));
}
void CLayerSet::setEventEnabled(int type, bool enabled)
{
    VELMORA_FOR_EACH_IMAGE(setEventEnabled(type, enabled));
}
// Only the shown image drags: the one under the pointer, and dragin must fire once.
void CLayerSet::beginDrag(const TPointF& from)
{
    if (ILayer* image = shownImage())
        image->beginDrag(from);
}

#undef VELMORA_FOR_EACH_IMAGE

} // namespace velmora
