// A renderer that records what the layer tree draws: order, world matrix, alpha, mode.
#pragma once

#include "render/renderer.h"
#include "stage/image_layer.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// One onRender call as the recording renderer saw it. The label identifies the layer.
struct DrawRecord {
    std::string label;
    CMatrix2D world;
    float alpha = 0;
    std::int32_t layerMode = 0;
    bool intoSurface = false; // drawn into a render-target surface, not the screen
};

class CRecordingRenderer;

// The compositor's layer class for tests: the shared image behaviour plus a record.
class CRecordingLayer : public CImageLayer {
public:
    // The renderer is held by raw pointer and is not owned. It must outlive every layer it
    // creates, because onRender records through it.
    CRecordingLayer(CRecordingRenderer* renderer, std::string label)
        : renderer_(renderer)
        , label_(std::move(label))
    {
    }
    // The copy shares the renderer and the label. The image state is copied only when copyState is
    // set.
    DisplayObjectPtr clone(bool copyState) const override
    {
        auto copy = std::make_shared<CRecordingLayer>(renderer_, label_);
        if (copyState)
            copy->copyImageState(*this);
        return copy;
    }
    void onRender(const CMatrix2D& world, float alpha, std::uint32_t) override;
    const std::string& label() const { return label_; }

private:
    CRecordingRenderer* renderer_;
    std::string label_;
};

// A headless renderer. Its frame calls do nothing, its size is fixed at 64x48, and captureScreen
// reports true without touching the surface.
class CRecordingRenderer : public IGraphicsRenderer, public std::enable_shared_from_this<CRecordingRenderer> {
public:
    bool initialize(IRenderWindow*) override { return false; }
    int beginFrame() override { return 0; }
    void endFrame() override { }
    void clear() override { ++clears; }
    int getWidth() const override { return 64; }
    int getHeight() const override { return 48; }
    SurfacePtr getRenderTarget() const override { return target_; }
    void setRenderTarget(SurfacePtr target) override { target_ = std::move(target); }
    bool captureScreen(ISurface&) override { return true; }
    int getTargetMode() const override { return targetMode_; }
    void setTargetMode(int mode) override { targetMode_ = mode; }
    std::shared_ptr<ILayer> createLayer() override
    {
        // Layers the compositor makes itself all share this label, so they can be told apart from
        // layers made by makeImage.
        return std::make_shared<CRecordingLayer>(this, "(renderer)");
    }
    SurfacePtr createSurface() override { return std::make_shared<CSurface>(); }

    // An image layer with a w x h surface filled with argb.
    std::shared_ptr<CRecordingLayer> makeImage(
        const std::string& label, int w, int h, std::uint32_t argb = 0xFF808080u)
    {
        auto layer = std::make_shared<CRecordingLayer>(this, label);
        auto surface = std::make_shared<CSurface>();
        surface->create(w, h);
        surface->fill(argb);
        layer->setSurface(surface);
        return layer;
    }

    // Labels in draw order, for comparing the sequence a frame produced.
    std::vector<std::string> labels() const
    {
        std::vector<std::string> out;
        for (const DrawRecord& r : records)
            out.push_back(r.label);
        return out;
    }

    std::vector<DrawRecord> records;
    // Counts clear() calls.
    int clears = 0;

    // intoSurface is taken from whether a render target is bound at record time. Target mode 1
    // drops to 0 after the first record, standing in for the first draw clearing the target.
    void record(DrawRecord r)
    {
        r.intoSurface = target_ != nullptr;
        if (targetMode_ == 1)
            targetMode_ = 0; // the first layer drawn clears the target
        records.push_back(std::move(r));
    }

private:
    SurfacePtr target_;
    int targetMode_ = 0;
};

inline void CRecordingLayer::onRender(const CMatrix2D& world, float alpha, std::uint32_t)
{
    // The false passed here is overwritten by record(), which sets intoSurface.
    renderer_->record({ label_, world, alpha, getLayerMode(), false });
}

} // namespace velmora::test
