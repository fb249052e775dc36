// Window arithmetic without a platform: placing and fitting the window, the stage transform
// with its bars, and the fixed-aspect correction of a resized client area.
#pragma once

#include <cstdint>

namespace velmora {

// x and y passed as this value mean "centred on the screen".
constexpr int kCentredPosition = 0x7FFFFFFF;

struct WindowPlacement {
    int x = 0;
    int y = 0;
    int clientWidth = 0;
    int clientHeight = 0;
};

struct ScreenFrame {
    int screenWidth = 0;
    int screenHeight = 0;
    int frameExtraWidth = 0; // outer size minus client size for the window's style
    int frameExtraHeight = 0;
};

// Error flag: true when the outer window does not fit the screen. A 0 x 0 client area asks
// for the whole screen; centred coordinates are resolved against the outer size.
bool placeWindow(
    int x, int y, int clientWidth, int clientHeight, const ScreenFrame& screen, WindowPlacement& placement);

// The client area shrunk into (screen - frame extra) with the requested aspect ratio kept,
// centred on the free axis and at 0 on the full one.
WindowPlacement fitWindowToScreen(int clientWidth, int clientHeight, const ScreenFrame& screen);

// An inclusive-exclusive pixel rectangle of the back buffer.
struct BarRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// How the stage maps onto a back buffer: stage pixel p lands at p * scale + offset.
struct StageTransform {
    float scale = 1.0f;
    float offsetX = 0;
    float offsetY = 0;
    bool identity = true;
    bool bars = false; // the two bars (left/right or top/bottom) are shown
    BarRect firstBar; // left or top
    BarRect secondBar; // right or bottom
    // The input's mouse transform: stage point = (client point - offset) * inputScale.
    float inputScale() const { return 1.0f / scale; }
};

// Without sideCut the stage fits inside with bars on the spare axis; with it the stage
// fills the back buffer and its edges are cut off.
StageTransform computeStageTransform(
    int backWidth, int backHeight, int stageWidth, int stageHeight, bool sideCut);

// Which dimension drove the last fixed-aspect correction.
enum ASPECT_DRIVER { ASPECT_NONE, ASPECT_WIDTH, ASPECT_HEIGHT };

// The client size a resize lands on when the aspect ratio (width / height) is fixed: a height
// change sets the width, a width change sets the height; when both changed the dimension that
// drove the last correction drives again (a corner drag after a vertical one stays vertical).
void correctAspect(
    int oldWidth, int oldHeight, int& newWidth, int& newHeight, float aspectRatio, ASPECT_DRIVER& driver);

} // namespace velmora
