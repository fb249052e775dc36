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

// A change of the window's size at the start of a frame, settled before the frame runs.
struct WindowChange {
    int64_t frame = 0;
    bool toggleFullScreen = false; // else resized to width x height, as by the user
    int width = 0;
    int height = 0;
};

struct WindowPlay {
    bool autoMode = false; // reads in auto mode, as a player who never clicks
    bool fullScreen = false; // the window goes full screen before the first frame
    std::vector<WindowChange> changes;
};

// A change as one word of velmora-window-player's command line ("fullscreen@K" or
// "resize@K=WxH"), and back; parseWindowChange fails (false) on any other word.
std::string describeWindowChange(const WindowChange& change);
bool parseWindowChange(const std::string& word, WindowChange& change);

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
