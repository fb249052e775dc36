// One composed frame of the window: the stage placed by the stage transform, then its bars.
#pragma once

#include "app/stage_borders.h"
#include "app/window_geometry.h"
#include "base/matrix.h"

namespace velmora {

class CStage;
class IGraphicsRenderer;

// The stage matrix of a transform: stage pixel p lands at p * scale + offset.
CMatrix2D stagePlacement(const StageTransform& transform);

// Clears the back buffer, draws the stage through the transform and the bars over it, and
// ends the frame (which shows it). Error flag: the compositor could not begin the frame.
// The stage matrix is set for this drawing only: the process pass hit-tests the mouse in
// stage pixels, which the input already maps it into, so it must run with the identity.
bool drawStageFrame(
    IGraphicsRenderer& compositor, CStage& stage, const StageTransform& transform, CStageBorders& borders);

} // namespace velmora
