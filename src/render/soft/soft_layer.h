// CLayer: the software compositor's image layer, the shared image layer plus CPU drawing.
#pragma once

#include "render/surface.h"
#include "stage/image_layer.h"

#include <memory>

namespace velmora {

class CGdiRenderer;

class CLayer : public CImageLayer {
public:
    explicit CLayer(std::weak_ptr<CGdiRenderer> renderer);

    DisplayObjectPtr clone(bool copyState) const override;
    // Taken only for a PIXEL_X8R8G8B8 or PIXEL_A8R8G8B8 surface and a PIXEL_A8 mask of its
    // size; anything else changes nothing. An empty mask removes the mask.
    void setMask(SurfacePtr mask) override;
    void onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags) override;

    // Builds the picture to blend and where it lands, reusing the last one while the
    // matrix, the appearance and the target leave it valid.
    void prepareImage(const CMatrix2D& worldMatrix, std::uint32_t changeFlags, bool smooth);
    // Rule transitions: the mask through the vague/step table, made on first need.
    void prepareTransitionAlpha(std::uint32_t changeFlags);

    // As of the last prepareImage: the picture (the surface itself when it is only moved)
    // and the target pixels its top-left pixel and size cover; null when nothing shows.
    const SurfacePtr& getPreparedImage() const { return prepared_; }
    const TRectI& getDestinationRect() const { return destination_; }

private:
    struct PreparedKey {
        SurfacePtr surface;
        CMatrix2D matrix;
        int targetWidth = 0;
        int targetHeight = 0;
        bool clipped = false;
        std::int32_t layerMode = 0;
        std::uint32_t colorKey = 0;
    };
    struct TransitionKey {
        SurfacePtr mask;
        std::int32_t vague = -1;
        std::int32_t step = 0;
    };

    bool canReuse(const PreparedKey& key, std::uint32_t changeFlags) const;
    void resample(const CMatrix2D& worldMatrix, const TRectI& visible, bool smooth, bool translation);
    ISurface* activeMask() const;
    void draw(CGdiRenderer& renderer, ISurface& target, float alpha, std::uint32_t changeFlags);

    std::weak_ptr<CGdiRenderer> renderer_;
    SurfacePtr prepared_;
    // The last resampled picture: refilled in place next time unless someone else (a recorded
    // draw, a caller of getPreparedImage) still holds it.
    std::shared_ptr<CSurface> resampled_;
    TRectI destination_;
    bool preparedAlpha_ = false; // the prepared picture's pixels carry alpha
    PreparedKey preparedKey_;
    SurfacePtr transitionAlpha_;
    TransitionKey transitionKey_;
};

} // namespace velmora
