// CStageBorders: the two bars beside a letterboxed stage, black or tiled with the side picture.
#pragma once

#include "app/window_geometry.h"
#include "render/renderer.h"

#include <memory>
#include <string>

namespace velmora {

class ILayer;

class CStageBorders {
public:
    // The picture tiled into the bars (ini.SidePicture), read once through the stage's image
    // loaders; a missing or unreadable file logs a line and leaves the bars black. An empty
    // name means plain black bars.
    void loadSidePicture(const std::string& name);
    void setSidePicture(SurfacePtr picture) { sidePicture_ = std::move(picture); }

    // Remakes both bar layers for this transform; without bars there are none to draw.
    void update(IGraphicsRenderer& renderer, const StageTransform& transform);
    // Draws the bars over everything the stage drew, in back-buffer pixels.
    void render();
    bool hasBars() const { return first_ || second_; }
    // Black, then the side picture repeated from the bar's top-left corner; the window that
    // scales the stage itself paints its bars with it.
    bool fillBar(ISurface& bar) const;

private:
    std::shared_ptr<ILayer> makeBar(IGraphicsRenderer& renderer, const BarRect& rect);

    SurfacePtr sidePicture_;
    std::shared_ptr<ILayer> first_;
    std::shared_ptr<ILayer> second_;
};

} // namespace velmora
