// Plays a game in the real window, stepped frame by frame on the headless frame clock so that
// frame k is the same moment of game time as in a headless run, and reads back what the
// window shows at chosen frames. The frames tests play the software window in their own
// process and the GL window through velmora-window-player, in a process of its own.
#pragma once

#include "render/surface.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora::test {

struct WindowPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb; // 0xRRGGBB, row by row
};

WindowPicture pictureOf(ISurface& surface);

struct WindowPlay {
    bool autoMode = false; // reads in auto mode, as a player who never clicks
    bool fullScreen = false; // the window goes full screen before the first frame
};

struct WindowPlayResult {
    int status = 1; // runApplication's exit status
    std::map<int64_t, WindowPicture> pictures;
    int64_t composed = 0; // frames the window composed
    std::string failure; // what went wrong, empty when nothing did
};

// arguments are the engine's command line (with -game and -frames).
WindowPlayResult playWindow(
    const std::vector<std::string>& arguments, const std::set<int64_t>& points, const WindowPlay& play);

} // namespace velmora::test
