// The display-object interface every stage node implements, and its plain implementation.
#pragma once

#include "base/geometry.h"
#include "base/matrix.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora {

// What the process pass reads of the pointer: sampled once per pass by the stage, so
// every layer of a frame sees the same mouse state.
struct LayerPointer {
    TPointF mouse; // stage coordinates
    bool decided = false; // "decide" of the left button (key 1)
    bool down = false; // left button held
    bool downEdge = false; // left button went down this frame
};

class IDisplayObject;
using DisplayObjectPtr = std::shared_ptr<IDisplayObject>;

// Counts every change that can alter a drawn picture anywhere: a display property written
// with a new value, a visibility switch, added change bits, and an object made, copied or
// destroyed (printed or cleared text, a replaced page). The window compares it with the value
// it last composed to find frames it must draw; a stray count costs one frame, never a
// stale picture.
std::uint64_t pictureGeneration();
void notePictureChange();

// A transformed outline: four corners in drawing order.
using Outline = std::array<TPointF, 4>;
using OutlineList = std::vector<Outline>;

// Layers derive from several display-object classes; they inherit this interface
// virtually so that they carry one set of display properties.
class IDisplayObject {
public:
    // Change bits the compositors read to decide what to redraw or rebuild.
    enum CHANGE_FLAG : std::uint32_t {
        CHANGE_TRANSFORM = 1, // left, top, anchor; the parent matrix moved
        CHANGE_ALPHA = 2,
        CHANGE_APPEARANCE = 4, // clip, colour effects; scale, rotate and mirroring too
        CHANGE_LAYER_MODE = 8,
    };

    // layerMode values; 3 is reserved for colour-keyed image layers.
    enum LAYER_MODE : std::int32_t {
        LAYER_MODE_NORMAL = 0,
        LAYER_MODE_ADD = 1,
        LAYER_MODE_MULTIPLY = 2,
        LAYER_MODE_SCREEN = 4,
    };

    virtual ~IDisplayObject() = default;

    // With copyState the display properties and the class's own state are copied.
    virtual DisplayObjectPtr clone(bool copyState) const = 0;
    virtual void process(const CMatrix2D& parentMatrix, float parentAlpha, const LayerPointer& pointer) = 0;
    virtual void render(const CMatrix2D& parentMatrix, float parentAlpha) = 0;

    virtual float getLeft() const = 0;
    virtual float getTop() const = 0;
    virtual float getRight() const = 0;
    virtual float getBottom() const = 0;
    virtual float getWidth() const = 0;
    virtual float getHeight() const = 0;
    virtual float getAlpha() const = 0;
    virtual float getAnchorX() const = 0;
    virtual float getAnchorY() const = 0;
    virtual float getXScale() const = 0;
    virtual float getYScale() const = 0;
    virtual float getRotate() const = 0;
    virtual bool getReverseX() const = 0;
    virtual bool getReverseY() const = 0;
    virtual TRectF getClip() const = 0;
    virtual std::int32_t getLayerMode() const = 0;
    virtual bool getNegative() const = 0;
    virtual bool getGrayscale() const = 0;
    virtual std::uint32_t getColorMultiply() const = 0;
    virtual bool getVisible() const = 0;
    virtual std::uint32_t getChangeFlags() const = 0;

    virtual void setLeft(float v) = 0;
    virtual void setTop(float v) = 0;
    virtual void setAlpha(float v) = 0;
    virtual void setAnchorX(float v) = 0;
    virtual void setAnchorY(float v) = 0;
    virtual void setXScale(float v) = 0;
    virtual void setYScale(float v) = 0;
    virtual void setRotate(float v) = 0;
    virtual void setReverseX(bool v) = 0;
    virtual void setReverseY(bool v) = 0;
    virtual void setClip(const TRectF& v) = 0;
    virtual void setLayerMode(std::int32_t v) = 0;
    virtual void setNegative(bool v) = 0;
    virtual void setGrayscale(bool v) = 0;
    virtual void setColorMultiply(std::uint32_t v) = 0;
    virtual void setVisible(bool v) = 0;

    virtual void addChangeFlags(std::uint32_t bits) = 0;
    // Grows rect to contain this object's transformed outline. Without matrixIsFinal
    // the object's own local transform is applied to matrix first.
    virtual void extendBounds(TRectF& rect, const CMatrix2D& matrix, bool matrixIsFinal) = 0;
    virtual void appendOutline(OutlineList& polygons, const CMatrix2D& matrix, bool matrixIsFinal) = 0;
    // Clears the bits the last render traversal consumed.
    virtual void clearChangeFlags() = 0;
};

// A node with display properties and no content of its own; layers and text objects
// derive from it and override onProcess / onRender (and the size getters).
class CDisplayObject : public virtual IDisplayObject {
public:
    CDisplayObject() = default;

    DisplayObjectPtr clone(bool copyState) const override;
    void process(const CMatrix2D& parentMatrix, float parentAlpha, const LayerPointer& pointer) override;
    void render(const CMatrix2D& parentMatrix, float parentAlpha) override;

    float getLeft() const override { return left_; }
    float getTop() const override { return top_; }
    float getRight() const override { return 0.0f; }
    float getBottom() const override { return 0.0f; }
    float getWidth() const override { return 0.0f; }
    float getHeight() const override { return 0.0f; }
    float getAlpha() const override { return alpha_; }
    float getAnchorX() const override { return anchorX_; }
    float getAnchorY() const override { return anchorY_; }
    float getXScale() const override { return xScale_; }
    float getYScale() const override { return yScale_; }
    float getRotate() const override { return rotate_; }
    bool getReverseX() const override { return reverseX_; }
    bool getReverseY() const override { return reverseY_; }
    TRectF getClip() const override { return clip_; }
    std::int32_t getLayerMode() const override { return layerMode_; }
    bool getNegative() const override { return negative_; }
    bool getGrayscale() const override { return grayscale_; }
    std::uint32_t getColorMultiply() const override { return colorMultiply_; }
    bool getVisible() const override { return visible_; }
    std::uint32_t getChangeFlags() const override;

    void setLeft(float v) override;
    void setTop(float v) override;
    void setAlpha(float v) override;
    void setAnchorX(float v) override;
    void setAnchorY(float v) override;
    void setXScale(float v) override;
    void setYScale(float v) override;
    // Stored reduced into (-360, 360), keeping the sign.
    void setRotate(float v) override;
    void setReverseX(bool v) override;
    void setReverseY(bool v) override;
    void setClip(const TRectF& v) override;
    void setLayerMode(std::int32_t v) override;
    void setNegative(bool v) override;
    void setGrayscale(bool v) override;
    void setColorMultiply(std::uint32_t v) override;
    void setVisible(bool v) override;

    void addChangeFlags(std::uint32_t bits) override
    {
        changeFlags_ |= bits;
        notePictureChange();
    }
    void extendBounds(TRectF& rect, const CMatrix2D& matrix, bool matrixIsFinal) override;
    void appendOutline(OutlineList& polygons, const CMatrix2D& matrix, bool matrixIsFinal) override;
    void clearChangeFlags() override;

    // Post-multiplies matrix by this object's local transform: position, then rotation,
    // scale and mirroring about the anchor.
    virtual void applyLocalTransform(CMatrix2D& matrix) const;
    // The body of process (renderPass false) and render (renderPass true).
    virtual void traverse(
        const CMatrix2D& parentMatrix, float parentAlpha, bool renderPass, const LayerPointer* pointer);
    virtual void refreshWorldMatrix();
    virtual void onProcess(
        const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags, const LayerPointer& pointer);
    virtual void onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags);

    // As of the last traversal.
    const CMatrix2D& getWorldMatrix() const { return worldMatrix_; }
    const CMatrix2D& getParentMatrix() const { return parentMatrix_; }

protected:
    CDisplayObject(const CDisplayObject&) = default;
    CDisplayObject& operator=(const CDisplayObject&) = default;

    // For clone(true) of derived classes: the display properties and both matrices;
    // the change flags start over as for a new object.
    void copyDisplayState(const CDisplayObject& other);
    // The matrix that extendBounds and appendOutline map the content with.
    CMatrix2D outlineMatrix(const CMatrix2D& matrix, bool matrixIsFinal) const;

private:
    template <typename T> void assign(T& member, T value, std::uint32_t bits);

    // Counts this object's making, copying and end as picture changes.
    struct CPictureMark {
        CPictureMark() { notePictureChange(); }
        CPictureMark(const CPictureMark&) { notePictureChange(); }
        CPictureMark& operator=(const CPictureMark&)
        {
            notePictureChange();
            return *this;
        }
        ~CPictureMark() { notePictureChange(); }
    };

    CPictureMark pictureMark_;
    float left_ = 0.0f;
    float top_ = 0.0f;
    float alpha_ = 1.0f;
    float anchorX_ = 0.0f;
    float anchorY_ = 0.0f;
    float xScale_ = 1.0f;
    float yScale_ = 1.0f;
    float rotate_ = 0.0f;
    bool reverseX_ = false;
    bool reverseY_ = false;
    TRectF clip_;
    std::int32_t layerMode_ = LAYER_MODE_NORMAL;
    bool negative_ = false;
    bool grayscale_ = false;
    std::uint32_t colorMultiply_ = 0;
    bool visible_ = true;
    // A new object is moved and drawn by its first traversal.
    std::uint32_t changeFlags_ = CHANGE_TRANSFORM | CHANGE_APPEARANCE;
    std::uint32_t consumedFlags_ = 0;
    CMatrix2D worldMatrix_;
    CMatrix2D parentMatrix_;
};

} // namespace velmora
