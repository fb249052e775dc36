// Composes the window's frame with whatever compositor the renderer choice gave it.
#include "app/stage_frame.h"

#include "render/renderer.h"
#include "stage/stage.h"

namespace velmora {

CMatrix2D stagePlacement(const StageTransform& transform)
{
    CMatrix2D placement;
    if (!transform.identity) {
        placement.translate(transform.offsetX, transform.offsetY);
        placement.scale(transform.scale, transform.scale);
    }
    return placement;
}

bool drawStageFrame(
    IGraphicsRenderer& compositor, CStage& stage, const StageTransform& transform, CStageBorders& borders)
{
    if (compositor.beginFrame() != 0)
        return true;
    compositor.setRenderTarget(nullptr);
    compositor.setTargetMode(0);
    compositor.clear();
    stage.setStageMatrix(stagePlacement(transform));
    stage.render();
    stage.setStageMatrix(CMatrix2D());
    borders.render();
    compositor.endFrame();
    return false;
}

} // namespace velmora
