// One composed frame of the window: the stage placed by the stage transform, then its bars.
#pragma once

#include "app/stage_borders.h"
#include "app/window_geometry.h"
#include "base/matrix.h"

#include <functional>

namespace velmora {

class CStage;
class IGraphicsRenderer;

// The stage matrix of a transform: stage pixel p lands at p * scale + offset.
CMatrix2D stagePlacement(const StageTransform& transform);

// Clears the back buffer, draws the stage through the transform and the bars over it, and
// ends the frame (which shows it). Error flag: the compositor could not begin the frame.
// The stage matrix is set for this drawing only: the process pass hit-tests the mouse in
// stage pixels, which the input already maps it into, so it must run with the identity.
// overlay draws what the engine puts over the stage (dialogs, text fields) with the stage's
// placement, before the bars.
using StageOverlay = std::function<void(IGraphicsRenderer& compositor, const CMatrix2D& placement)>;
bool drawStageFrame(IGraphicsRenderer& compositor, CStage& stage, const StageTransform& transform,
    CStageBorders& borders, const StageOverlay& overlay = {});

} // namespace velmora
