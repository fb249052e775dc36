// CStageImages: the stage's image loader, files to surfaces through the surface cache.
#pragma once

#include "render/renderer.h"

#include <memory>
#include <string>

namespace velmora {

class CSurfaceManager;

class CStageImages {
public:
    CStageImages();
    ~CStageImages();
    CStageImages(const CStageImages&) = delete;
    CStageImages& operator=(const CStageImages&) = delete;

    // Null when the file is missing or in no format we read. The surface may be shared with
    // the cache and with other layers showing the same file: edit a copy.
    SurfacePtr load(const RendererPtr& renderer, const std::string& name);
    // The surface cache for that renderer (Lua binds and queues surfaces in it directly).
    CSurfaceManager& surfaces(const RendererPtr& renderer);

private:
    RendererPtr renderer_;
    std::unique_ptr<CSurfaceManager> manager_;
};

} // namespace velmora
