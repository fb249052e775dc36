// CLayerSet: a node of the double-buffered layer tree (container, wrapped object or image).
#pragma once

#include "render/renderer.h"
#include "stage/image_layer.h"
#include "stage/layer.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

class CLayerSet;
using LayerSetPtr = std::shared_ptr<CLayerSet>;

// Each page is one slot of pageObject_, pageImage_ and children_; foreProps_ and foreChildren_
// pick the slots the getters and the shown accessors read, backProps_ and backChildren_ the ones
// the edit accessors read, so while the fore and back indices are equal, editing and display share
// one slot.
class CLayerSet : public ILayer, public std::enable_shared_from_this<CLayerSet> {
public:
    // kind_ starts as KIND_CONTAINER; the tag code inserts a layer below an existing layer only
    // when that layer is KIND_CONTAINER, and treats only KIND_OBJECT layers as possible
    // animations.
    enum KIND : std::int32_t { KIND_CONTAINER = 0, KIND_OBJECT = 1, KIND_IMAGE = 2 };
    // Names compare byte-wise: "10" sorts before "9", so "9" is drawn on top.
    using ChildMap = std::map<std::string, LayerSetPtr, std::less<>>;

    // The holder of a container page's display properties; its traversal draws the children.
    class CPropertyHolder : public CDisplayObject {
    public:
        // The holder keeps only a raw, non-owning pointer to its container, so it must not be used
        // once that CLayerSet is destroyed.
        explicit CPropertyHolder(CLayerSet* owner)
            : owner_(owner)
        {
        }
        DisplayObjectPtr clone(bool copyState) const override;
        // A copy with these properties that belongs to another container.
        std::shared_ptr<CPropertyHolder> cloneFor(CLayerSet* owner) const;
        void onProcess(const CMatrix2D& worldMatrix, float alpha, std::uint32_t flags,
            const LayerPointer& pointer) override;
        void onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t flags) override;
        void extendBounds(TRectF& rect, const CMatrix2D& matrix, bool matrixIsFinal) override;
        void appendOutline(OutlineList& polygons, const CMatrix2D& matrix, bool matrixIsFinal) override;

    private:
        CLayerSet* owner_;
    };

    // A container.
    explicit CLayerSet(RendererPtr renderer);
    // A leaf wrapping a display object; an ILayer that is an image layer makes kind 2.
    CLayerSet(RendererPtr renderer, DisplayObjectPtr object);
    ~CLayerSet() override;
    // Copying is disabled; layers are shared through LayerSetPtr, and enable_shared_from_this
    // needs them to be owned by a shared_ptr.
    CLayerSet(const CLayerSet&) = delete;
    CLayerSet& operator=(const CLayerSet&) = delete;

    // ---- ILayer: kind 2 forwards to its image layer; kind 0 shows its intermediate surface
    SurfacePtr getSurface() const override;
    SurfacePtr getMask() const override;
    std::uint32_t getColorKey() const override;
    void getMaskTransition(std::int32_t& vague, std::int32_t& step) const override;
    std::int32_t getClickableThreshold() const override;
    bool isDraggable() const override;
    TRectF getDragArea() const override;
    const EventHandler& getEventHandler(int type) const override;
    bool isEventEnabled(int type) const override;
    void setSurface(SurfacePtr surface) override;
    void setMask(SurfacePtr mask) override;
    void setColorKey(std::uint32_t rgb) override;
    void setMaskTransition(std::int32_t vague, std::int32_t step) override;
    void setClickableThreshold(std::int32_t threshold) override;
    void setDraggable(bool draggable) override;
    void setDragArea(const TRectF& area) override;
    void setEventHandler(int type, EventHandler handler) override;
    void setEventEnabled(int type, bool enabled) override;
    void beginDrag(const TPointF& from) override;

    // ---- the tree
    void processBack(const CMatrix2D& matrix, float alpha, const LayerPointer& pointer);
    void renderBack(const CMatrix2D& matrix, float alpha);
    std::int32_t getKind() const { return kind_; }
    // Reads the back slot; while hasBackPage() is false it is the same object that getShownObject
    // returns.
    const DisplayObjectPtr& getEditObject() const { return pageObject_[backProps_]; }
    const DisplayObjectPtr& getShownObject() const { return pageObject_[foreProps_]; }
    // The image layer of the edited page (kind 2), else null.
    std::shared_ptr<ILayer> getEditImage() const;
    // For layers that are not CVelmoraLayer, lyprop writes its display properties into the object
    // this returns, so it must return an object that can be written.
    virtual DisplayObjectPtr beginEdit();
    // True when either index pair differs: with foreProps_ 0 and backProps_ 1 it is true even if
    // both child indices are still 0.
    bool hasBackPage() const { return foreProps_ != backProps_ || foreChildren_ != backChildren_; }
    LayerSetPtr findLayer(std::string_view path) const;
    const ChildMap& getShownChildren() const;
    const ChildMap& getEditedChildren() const;
    virtual bool isBusy(bool back) const;
    void setLayer(std::string_view path, LayerSetPtr layer);
    void setIntermediateRender(bool on);
    // lyprop passes 2 for intermediate_render=1 and 1 for intermediate_render=2, so the default
    // intermediateMode_ of 2 is the same mode a script gets by writing 1.
    void setIntermediateMode(std::int32_t mode);
    void extendBoundsBack(TRectF& rect, const CMatrix2D& matrix, bool matrixIsFinal);
    void appendOutlineBack(OutlineList& polygons, const CMatrix2D& matrix, bool matrixIsFinal);
    void commit();
    void processChildren(const CMatrix2D& matrix, float alpha, const LayerPointer& pointer);
    void renderChildren(const CMatrix2D& matrix, float alpha);
    void extendBoundsChildren(TRectF& rect, const CMatrix2D& matrix);
    void appendOutlineChildren(OutlineList& polygons, const CMatrix2D& matrix);
    const RendererPtr& getRenderer() const { return renderer_; }

    // ---- IDisplayObject: getters read the shown page, setters write both pages
    DisplayObjectPtr clone(bool copyState) const override;
    void process(const CMatrix2D& parentMatrix, float parentAlpha, const LayerPointer& pointer) override;
    void render(const CMatrix2D& parentMatrix, float parentAlpha) override;
    float getLeft() const override { return shown().getLeft(); }
    float getTop() const override { return shown().getTop(); }
    float getRight() const override { return shown().getRight(); }
    float getBottom() const override { return shown().getBottom(); }
    float getWidth() const override { return shown().getWidth(); }
    float getHeight() const override { return shown().getHeight(); }
    float getAlpha() const override { return shown().getAlpha(); }
    float getAnchorX() const override { return shown().getAnchorX(); }
    float getAnchorY() const override { return shown().getAnchorY(); }
    float getXScale() const override { return shown().getXScale(); }
    float getYScale() const override { return shown().getYScale(); }
    float getRotate() const override { return shown().getRotate(); }
    bool getReverseX() const override { return shown().getReverseX(); }
    bool getReverseY() const override { return shown().getReverseY(); }
    TRectF getClip() const override { return shown().getClip(); }
    std::int32_t getLayerMode() const override { return shown().getLayerMode(); }
    bool getNegative() const override { return shown().getNegative(); }
    bool getGrayscale() const override { return shown().getGrayscale(); }
    std::uint32_t getColorMultiply() const override { return shown().getColorMultiply(); }
    bool getVisible() const override { return shown().getVisible(); }
    std::uint32_t getChangeFlags() const override;
    void setLeft(float v) override;
    void setTop(float v) override;
    void setAlpha(float v) override;
    void setAnchorX(float v) override;
    void setAnchorY(float v) override;
    void setXScale(float v) override;
    void setYScale(float v) override;
    void setRotate(float v) override;
    void setReverseX(bool v) override;
    void setReverseY(bool v) override;
    void setClip(const TRectF& v) override;
    void setLayerMode(std::int32_t v) override;
    void setNegative(bool v) override;
    void setGrayscale(bool v) override;
    void setColorMultiply(std::uint32_t v) override;
    void setVisible(bool v) override;
    void addChangeFlags(std::uint32_t bits) override;
    void extendBounds(TRectF& rect, const CMatrix2D& matrix, bool matrixIsFinal) override;
    void appendOutline(OutlineList& polygons, const CMatrix2D& matrix, bool matrixIsFinal) override;
    void clearChangeFlags() override;

protected:
    // A new empty container of the most derived class (the containers setLayer makes).
    virtual LayerSetPtr makeContainer() const;
    // The shown page, and the edited one when it differs.
    template <typename F> void forEachPage(F&& f);
    // Returns a non-owning pointer; the caller must not delete it or keep it past the layer's
    // lifetime.
    ILayer* shownImage() const;

private:
    using ChildMapPtr = std::shared_ptr<ChildMap>;

    // Dereferences the shown slot without a check, so every getter above requires
    // pageObject_[foreProps_] to be non-null.
    const IDisplayObject& shown() const { return *pageObject_[foreProps_]; }
    // Copy on write: the edited map becomes a separate copy nobody else iterates.
    ChildMap& editableChildren();
    void renderIntoIntermediate(const ChildMap& children, const CMatrix2D& matrix, float alpha);
    void drawChildren(const ChildMap& children, const CMatrix2D& matrix, float alpha);
    SurfacePtr makeIntermediateSurface() const;

    RendererPtr renderer_;
    // Stays KIND_CONTAINER for the container constructor; only the constructor taking an object
    // can change it.
    std::int32_t kind_ = KIND_CONTAINER;
    // Two slots per page component; the four indices below select which slot is shown and which is
    // edited.
    DisplayObjectPtr pageObject_[2];
    std::shared_ptr<ILayer> pageImage_[2];
    ChildMapPtr children_[2];
    // All four indices start at 0, so a new layer has a single page and hasBackPage() is false.
    int foreProps_ = 0;
    int backProps_ = 0;
    int foreChildren_ = 0;
    int backChildren_ = 0;
    SurfacePtr intermediate_;
    SurfacePtr nextIntermediate_;
    std::shared_ptr<ILayer> intermediateLayer_;
    std::int32_t intermediateMode_ = 2;
    SurfacePtr intermediateMask_;
    std::uint32_t dirty_ = 0;
    bool drawingBack_ = false;
};

} // namespace velmora
