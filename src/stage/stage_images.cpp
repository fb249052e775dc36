// The stage's image loader: one surface manager per renderer, binds released at once.
#include "stage/stage_images.h"

#include "render/image_loaders.h"
#include "render/surface_manager.h"
#include "storage/dynamic_variables.h"
#include "storage/pack_file.h"

namespace velmora {

CStageImages::CStageImages() = default;
CStageImages::~CStageImages() = default;

CSurfaceManager& CStageImages::surfaces(const RendererPtr& renderer)
{
    if (!manager_ || renderer_ != renderer) {
        // Surfaces belong to the renderer that made them: a new renderer needs a new cache.
        renderer_ = renderer;
        const std::int32_t limit = CDynamicVariables::getInstance().getInt("ini.SurfaceCacheSize");
        manager_ = std::make_unique<CSurfaceManager>(limit > 0 ? std::uint64_t(limit) : 0, renderer_,
            createStageImageLoaders(std::make_shared<CVelmoraPackFileFactory>()));
    }
    return *manager_;
}

SurfacePtr CStageImages::load(const RendererPtr& renderer, const std::string& name)
{
    if (name.empty())
        return nullptr;
    SurfacePtr surface = surfaces(renderer).getSurface(name);
    // Layers hold their surfaces themselves; the manager only keeps them cached by name.
    if (surface)
        manager_->releaseSurface(surface);
    return surface;
}

} // namespace velmora
