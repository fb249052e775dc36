// Window placement, fitting, the stage transform and the fixed-aspect correction.
#include "app/window_geometry.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

// Rounds halves towards positive infinity: 2.5 gives 3 and -2.5 gives -2, whereas std::round would
// give -3.
int roundHalfUp(double value)
{
    return static_cast<int>(std::floor(value + 0.5));
}

// The two bars on the spare axis around a stage of extent `covered` starting at `offset`.
void placeBars(StageTransform& t, bool horizontal, int backWidth, int backHeight, float covered)
{
    // The bars lie on the axis named by horizontal. first is the rounded offset clamped to [0,
    // back]. secondStart is first plus the rounded covered extent, clamped to [first, back], so
    // the bars never overlap or run past the buffer. Example: a 640x480 stage in an 800x480 buffer
    // gives offset 80 and covered 640, so the bars are 0..80 and 720..800.
    int back = horizontal ? backWidth : backHeight;
    int first = std::clamp(roundHalfUp(horizontal ? t.offsetX : t.offsetY), 0, back);
    int secondStart = std::clamp(first + roundHalfUp(covered), first, back);
    if (horizontal) {
        t.firstBar = { 0, 0, first, backHeight };
        t.secondBar = { secondStart, 0, back - secondStart, backHeight };
    } else {
        t.firstBar = { 0, 0, backWidth, first };
        t.secondBar = { 0, secondStart, backWidth, back - secondStart };
    }
    t.bars = true;
}

} // namespace

// A non-zero client dimension means that size plus the frame. 0 x 0 takes the whole screen and
// derives the client size from it. Example: screen 1920x1080, frame 16x39, client 800x600 gives
// outer 816x639 and a centred position of 552, 220.
bool placeWindow(
    int x, int y, int clientWidth, int clientHeight, const ScreenFrame& screen, WindowPlacement& placement)
{
    int outerWidth = screen.screenWidth;
    int outerHeight = screen.screenHeight;
    if (clientWidth != 0 || clientHeight != 0) {
        outerWidth = clientWidth + screen.frameExtraWidth;
        outerHeight = clientHeight + screen.frameExtraHeight;
    } else {
        clientWidth = screen.screenWidth - screen.frameExtraWidth;
        clientHeight = screen.screenHeight - screen.frameExtraHeight;
    }
    // On failure placement is left untouched, for example when the frame is larger than the screen
    // in the 0 x 0 case.
    if (clientWidth <= 0 || clientHeight <= 0 || outerWidth > screen.screenWidth
        || outerHeight > screen.screenHeight)
        return true;
    placement.x = x == kCentredPosition ? (screen.screenWidth - outerWidth) / 2 : x;
    placement.y = y == kCentredPosition ? (screen.screenHeight - outerHeight) / 2 : y;
    placement.clientWidth = clientWidth;
    placement.clientHeight = clientHeight;
    return false;
}

WindowPlacement fitWindowToScreen(int clientWidth, int clientHeight, const ScreenFrame& screen)
{
    WindowPlacement p;
    // Each available extent is at least 1 so the ratio below never divides by zero; a non-positive
    // height or ratio falls back to a square aspect.
    int availableWidth = std::max(screen.screenWidth - screen.frameExtraWidth, 1);
    int availableHeight = std::max(screen.screenHeight - screen.frameExtraHeight, 1);
    double aspect = clientHeight > 0 ? static_cast<double>(clientWidth) / clientHeight : 1.0;
    if (aspect <= 0)
        aspect = 1.0;
    // A screen area wider than the wanted aspect takes full height. Example: 1904x1041 available
    // for 640x480 gives ratio 1.83 > 1.33, so the size is 1388x1041 at x 266, y 0.
    if (static_cast<double>(availableWidth) / availableHeight > aspect) {
        p.clientHeight = availableHeight;
        p.clientWidth = roundHalfUp(availableHeight * aspect);
        p.x = (screen.screenWidth - p.clientWidth) / 2;
        p.y = 0;
    } else {
        p.clientWidth = availableWidth;
        p.clientHeight = roundHalfUp(availableWidth / aspect);
        p.x = 0;
        p.y = (screen.screenHeight - p.clientHeight) / 2;
    }
    return p;
}

StageTransform computeStageTransform(
    int backWidth, int backHeight, int stageWidth, int stageHeight, bool sideCut)
{
    StageTransform t;
    // Any non-positive size, or equal sizes, leaves the default identity transform.
    if (backWidth <= 0 || backHeight <= 0 || stageWidth <= 0 || stageHeight <= 0)
        return t;
    float sx = static_cast<float>(backWidth) / static_cast<float>(stageWidth);
    float sy = static_cast<float>(backHeight) / static_cast<float>(stageHeight);
    if (sx == 1.0f && sy == 1.0f)
        return t;
    t.identity = false;
    // The smaller factor fits the whole stage inside; the larger one fills the buffer and crops
    // the other axis.
    t.scale = sideCut ? std::max(sx, sy) : std::min(sx, sy);
    t.offsetX = (static_cast<float>(backWidth) - static_cast<float>(stageWidth) * t.scale) / 2;
    t.offsetY = (static_cast<float>(backHeight) - static_cast<float>(stageHeight) * t.scale) / 2;
    // The axis the stage fills keeps offset 0 even when float rounding leaves a crumb.
    if (t.scale == sx)
        t.offsetX = 0;
    if (t.scale == sy)
        t.offsetY = 0;
    // Bars are needed only when fitting with unequal factors. They go on the axis with the larger
    // factor, spanning the stage's scaled extent there.
    if (!sideCut && sx != sy)
        placeBars(t, sx > sy, backWidth, backHeight,
            static_cast<float>(sx > sy ? stageWidth : stageHeight) * t.scale);
    return t;
}

void correctAspect(
    int oldWidth, int oldHeight, int& newWidth, int& newHeight, float aspectRatio, ASPECT_DRIVER& driver)
{
    // A non-positive ratio disables the correction, and an unchanged size needs none.
    if (aspectRatio <= 0)
        return;
    bool widthChanged = newWidth != oldWidth;
    bool heightChanged = newHeight != oldHeight;
    if (!widthChanged && !heightChanged)
        return;
    // Height drives when only the height changed, or when both changed and width did not drive
    // last time (ASPECT_NONE counts as height). Example: ratio 4/3, 800x600 resized to 800x700
    // gives width round(933.3) = 933.
    bool heightDrives = heightChanged && (!widthChanged || driver != ASPECT_WIDTH);
    if (heightDrives) {
        // Both results are kept at least 1 pixel.
        newWidth = std::max(roundHalfUp(newHeight * static_cast<double>(aspectRatio)), 1);
        driver = ASPECT_HEIGHT;
    } else {
        newHeight = std::max(roundHalfUp(newWidth / static_cast<double>(aspectRatio)), 1);
        driver = ASPECT_WIDTH;
    }
}

} // namespace velmora
