// CVelmoraLayer: the layer node scripts create, with its tweens, fade target and subtree walk.
#pragma once

#include "render/video_layer.h"
#include "script/script_block.h"
#include "stage/layer_set.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace velmora {

class CVelmoraLayer : public CLayerSet {
public:
    // Full id -> layer, as collectLayers fills it.
    using LayerMap = std::map<std::string, LayerSetPtr>;

    explicit CVelmoraLayer(RendererPtr renderer)
        : CLayerSet(std::move(renderer))
    {
    }
    CVelmoraLayer(RendererPtr renderer, DisplayObjectPtr object)
        : CLayerSet(std::move(renderer), std::move(object))
    {
    }

    DisplayObjectPtr clone(bool copyState) const override;
    DisplayObjectPtr beginEdit() override;
    bool isBusy(bool back) const override;
    // A video layer shows its due frame before the layer is processed or drawn.
    void process(const CMatrix2D& parentMatrix, float parentAlpha, const LayerPointer& pointer) override;
    void render(const CMatrix2D& parentMatrix, float parentAlpha) override;

    // Names every layer of the subtree by its full id (prefix + path ...).
    void collectLayers(const std::string& path, LayerMap& out, const std::string& prefix) const;
    void collectLayers(const std::string& path, LayerMap& out) const;
    // The display parameters of a tag, applied to the edited page.
    void applyProperties(const CScriptBlock& tag);

    void addTween(std::int32_t id) { tweens_.insert(id); }
    void stopTweens();
    void finishTweens();

    float getBaseAlpha() const { return baseAlpha_; }
    void setBaseAlpha(float alpha) { baseAlpha_ = alpha; }
    // Property edits go to the shown page (the backlog view never waits for a flip).
    void setForeOnly(bool on) { foreOnly_ = on; }

    // The video shown by this layer; while it plays the layer is busy.
    void setVideo(VideoLayerPtr video) { video_ = std::move(video); }
    const VideoLayerPtr& getVideo() const { return video_; }
    bool isVideoPlaying() const { return video_ && video_->isPlaying(); }

protected:
    LayerSetPtr makeContainer() const override;

private:
    float baseAlpha_ = 1.0f;
    bool foreOnly_ = false;
    // Shared by the copies of both pages: one decoder feeds the surface they show.
    VideoLayerPtr video_;
    std::set<std::int32_t> tweens_;
};

using VelmoraLayerPtr = std::shared_ptr<CVelmoraLayer>;

} // namespace velmora
