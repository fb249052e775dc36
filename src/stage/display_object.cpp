// Properties, change flags, local transform and traversal of the plain display object.
#include "stage/display_object.h"

#include <atomic>
#include <cmath>

namespace velmora {

namespace {

// Relaxed: only the main thread reads it, and any order of counts from elsewhere is fine.
std::atomic<std::uint64_t> pictureChanges { 0 };

// Scale, rotation and mirroring change both where the object sits and how its content is drawn, so
// their setters raise both bits.
constexpr std::uint32_t kScaleBits = IDisplayObject::CHANGE_TRANSFORM | IDisplayObject::CHANGE_APPEARANCE;

} // namespace

// The counter only grows; callers compare two readings for inequality rather than reading meaning
// into the number itself.
std::uint64_t pictureGeneration()
{
    return pictureChanges.load(std::memory_order_relaxed);
}

void notePictureChange()
{
    pictureChanges.fetch_add(1, std::memory_order_relaxed);
}

// Every display setter except setVisible goes through here, so one equal-value check and one
// picture count cover them all.
template <typename T> void CDisplayObject::assign(T& member, T value, std::uint32_t bits)
{
    // Writing the current value must not make the compositor redraw anything.
    if (member == value)
        return;
    member = value;
    changeFlags_ |= bits;
    notePictureChange();
}

// The copy is always a plain CDisplayObject, so a derived class with state of its own needs its
// own clone to keep that state.
DisplayObjectPtr CDisplayObject::clone(bool copyState) const
{
    auto copy = std::make_shared<CDisplayObject>();
    if (copyState)
        copy->copyDisplayState(*this);
    return copy;
}

// The defaulted assignment also runs CPictureMark's assignment, counting one picture change; the
// flags are then reset so the copy is moved and drawn by its first traversal, like a new object.
void CDisplayObject::copyDisplayState(const CDisplayObject& other)
{
    *this = other;
    changeFlags_ = CHANGE_TRANSFORM | CHANGE_APPEARANCE;
    consumedFlags_ = 0;
}

void CDisplayObject::process(const CMatrix2D& parentMatrix, float parentAlpha, const LayerPointer& pointer)
{
    traverse(parentMatrix, parentAlpha, false, &pointer);
}

void CDisplayObject::render(const CMatrix2D& parentMatrix, float parentAlpha)
{
    traverse(parentMatrix, parentAlpha, true, nullptr);
}

// Example: with alpha 0, flags CHANGE_APPEARANCE (4) report 0, while CHANGE_TRANSFORM |
// CHANGE_APPEARANCE (5) report 5. The stored bits are untouched, so they show again once alpha is
// non-zero.
std::uint32_t CDisplayObject::getChangeFlags() const
{
    // A transparent object that only changed its looks needs no redraw.
    if (alpha_ == 0.0f && (changeFlags_ & ~std::uint32_t(CHANGE_APPEARANCE)) == 0)
        return 0;
    return changeFlags_;
}

void CDisplayObject::setLeft(float v)
{
    assign(left_, v, CHANGE_TRANSFORM);
}
void CDisplayObject::setTop(float v)
{
    assign(top_, v, CHANGE_TRANSFORM);
}
void CDisplayObject::setAlpha(float v)
{
    assign(alpha_, v, CHANGE_ALPHA);
}
void CDisplayObject::setAnchorX(float v)
{
    assign(anchorX_, v, CHANGE_TRANSFORM);
}
void CDisplayObject::setAnchorY(float v)
{
    assign(anchorY_, v, CHANGE_TRANSFORM);
}
void CDisplayObject::setXScale(float v)
{
    assign(xScale_, v, kScaleBits);
}
void CDisplayObject::setYScale(float v)
{
    assign(yScale_, v, kScaleBits);
}

// Example: 370 is stored as 10 and -450 as -90; assign compares the reduced value, so setting 370
// after 10 marks nothing.
void CDisplayObject::setRotate(float v)
{
    // fmod gives the same reduction as subtracting whole turns of the integer part,
    // without converting huge angles to int.
    assign(rotate_, std::fmod(v, 360.0f), kScaleBits);
}

void CDisplayObject::setReverseX(bool v)
{
    assign(reverseX_, v, kScaleBits);
}
void CDisplayObject::setReverseY(bool v)
{
    assign(reverseY_, v, kScaleBits);
}
void CDisplayObject::setClip(const TRectF& v)
{
    assign(clip_, v, CHANGE_APPEARANCE);
}
void CDisplayObject::setLayerMode(std::int32_t v)
{
    assign(layerMode_, v, CHANGE_LAYER_MODE);
}
void CDisplayObject::setNegative(bool v)
{
    assign(negative_, v, CHANGE_APPEARANCE);
}
void CDisplayObject::setGrayscale(bool v)
{
    assign(grayscale_, v, CHANGE_APPEARANCE);
}
void CDisplayObject::setColorMultiply(std::uint32_t v)
{
    assign(colorMultiply_, v, CHANGE_APPEARANCE);
}
// A visibility switch counts as a picture change but sets no change bit; traverse reads visible_
// directly on each pass.
void CDisplayObject::setVisible(bool v)
{
    if (visible_ == v)
        return;
    visible_ = v;
    notePictureChange();
}

// Only bits a render traversal consumed are cleared, so a bit that traversal did not act on, such
// as appearance while hidden or transparent, stays set for the next frame.
void CDisplayObject::clearChangeFlags()
{
    changeFlags_ &= ~consumedFlags_;
    consumedFlags_ = 0;
}

// Example: anchor (10, 0) and xScale 2 map local point (10, 0) to (left + 10, top), so the anchor
// stays fixed while the rest scales and turns about it.
void CDisplayObject::applyLocalTransform(CMatrix2D& matrix) const
{
    matrix.translate(left_, top_);
    matrix.translate(anchorX_, anchorY_);
    matrix.rotate(rotate_);
    matrix.scale(xScale_, yScale_);
    if (reverseX_)
        matrix.reflectX();
    if (reverseY_)
        matrix.reflectY();
    matrix.translate(-anchorX_, -anchorY_);
}

void CDisplayObject::refreshWorldMatrix()
{
    worldMatrix_ = parentMatrix_;
    applyLocalTransform(worldMatrix_);
    consumedFlags_ |= CHANGE_TRANSFORM;
}

void CDisplayObject::traverse(
    const CMatrix2D& parentMatrix, float parentAlpha, bool renderPass, const LayerPointer* pointer)
{
    // A collapsed or negative scale hides the whole subtree and marks nothing.
    if (xScale_ <= 0.0f || yScale_ <= 0.0f)
        return;
    // A local copy lets the parent-matrix bits found below reach this pass's callbacks without
    // being stored in changeFlags_.
    std::uint32_t flags = changeFlags_;
    if (!parentMatrix.equals(parentMatrix_)) {
        flags |= CHANGE_TRANSFORM;
        // A parent change that linearEquals still accepts marks only the transform; one it rejects
        // also marks appearance.
        if (!parentMatrix.linearEquals(parentMatrix_))
            flags |= CHANGE_APPEARANCE;
        parentMatrix_ = parentMatrix;
    }
    if (flags & CHANGE_TRANSFORM)
        refreshWorldMatrix();
    // A hidden object still refreshes its world matrix above, so getWorldMatrix stays current, but
    // it runs no callback and consumes no alpha, appearance or layer-mode bits.
    if (!visible_)
        return;
    const float alpha = alpha_ * parentAlpha;
    if (!renderPass) {
        // The process pass consumes no bits, so processing alone never clears a change.
        onProcess(worldMatrix_, alpha, flags, *pointer);
        return;
    }
    // Below kMatrixEpsilon the draw is skipped and appearance stays pending, while alpha and
    // layer-mode changes are still consumed.
    if (alpha >= kMatrixEpsilon) {
        onRender(worldMatrix_, alpha, flags);
        consumedFlags_ |= CHANGE_APPEARANCE;
    }
    consumedFlags_ |= CHANGE_ALPHA | CHANGE_LAYER_MODE;
}

void CDisplayObject::onProcess(const CMatrix2D&, float, std::uint32_t, const LayerPointer&) { }
void CDisplayObject::onRender(const CMatrix2D&, float, std::uint32_t) { }

CMatrix2D CDisplayObject::outlineMatrix(const CMatrix2D& matrix, bool matrixIsFinal) const
{
    CMatrix2D m = matrix;
    if (!matrixIsFinal)
        applyLocalTransform(m);
    return m;
}

// Example: w 100, h 50 and an identity matrix add corners (0,0), (99,0), (99,49) and (0,49); rect
// only grows, and a zero width or height adds nothing.
void CDisplayObject::extendBounds(TRectF& rect, const CMatrix2D& matrix, bool matrixIsFinal)
{
    const float w = getWidth();
    const float h = getHeight();
    if (w == 0.0f || h == 0.0f)
        return;
    const CMatrix2D m = outlineMatrix(matrix, matrixIsFinal);
    const TPointF corners[4] = { m.transformPoint(0, 0), m.transformPoint(w - 1, 0),
        m.transformPoint(w - 1, h - 1), m.transformPoint(0, h - 1) };
    for (const TPointF& p : corners) {
        if (p.getX() < rect.getLeft())
            rect.setLeft(p.getX());
        if (p.getX() > rect.getRight())
            rect.setRight(p.getX());
        if (p.getY() < rect.getTop())
            rect.setTop(p.getY());
        if (p.getY() > rect.getBottom())
            rect.setBottom(p.getY());
    }
}

void CDisplayObject::appendOutline(OutlineList& polygons, const CMatrix2D& matrix, bool matrixIsFinal)
{
    const float w = getWidth();
    const float h = getHeight();
    const CMatrix2D m = outlineMatrix(matrix, matrixIsFinal);
    polygons.push_back({ m.transformPoint(0, 0), m.transformPoint(w - 1, 0), m.transformPoint(w - 1, h - 1),
        m.transformPoint(0, h - 1) });
}

} // namespace velmora
