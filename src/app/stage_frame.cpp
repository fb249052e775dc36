// Composes the window's frame with whatever compositor the renderer choice gave it.
#include "app/stage_frame.h"

#include "render/renderer.h"
#include "stage/stage.h"

namespace velmora {

// The header's rule that stage pixel p lands at p * scale + offset depends on this order:
// translate first, then scale. An identity transform skips both calls and returns the matrix as it
// was default-constructed.
CMatrix2D stagePlacement(const StageTransform& transform)
{
    CMatrix2D placement;
    if (!transform.identity) {
        placement.translate(transform.offsetX, transform.offsetY);
        placement.scale(transform.scale, transform.scale);
    }
    return placement;
}

bool drawStageFrame(IGraphicsRenderer& compositor, CStage& stage, const StageTransform& transform,
    CStageBorders& borders, const StageOverlay& overlay)
{
    // A failed beginFrame returns the error flag straight away, so nothing is cleared or drawn and
    // endFrame is never called for that frame.
    if (compositor.beginFrame() != 0)
        return true;
    compositor.setRenderTarget(nullptr);
    compositor.setTargetMode(0);
    compositor.clear();
    CMatrix2D placement = stagePlacement(transform);
    stage.setStageMatrix(placement);
    stage.render();
    // An empty StageOverlay is skipped.
    if (overlay)
        overlay(compositor, placement);
    stage.setStageMatrix(CMatrix2D());
    // The bars are drawn after the stage matrix is reset, so they stay in back-buffer pixels and
    // are not moved by the stage placement.
    borders.render();
    compositor.endFrame();
    return false;
}

} // namespace velmora
