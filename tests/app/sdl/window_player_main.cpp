// velmora-window-player: plays a game in the window in a process of its own and writes what
// the window showed at the chosen frames as frame_<k>.png. The GL window tests run it: a GL
// context made in the test process would leave driver allocations for the leak checker.
//
//   velmora-window-player OUTDIR FRAME,FRAME,... [auto] [fullscreen] [fullscreen@K] [resize@K=WxH]
//       -- ENGINE ARGUMENTS
#include "app/sdl/window_player.h"
#include "support/picture_files.h"

#include <cstdio>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    using namespace velmora;
    std::vector<std::string> words(argv + 1, argv + argc);
    std::size_t separator = 0;
    while (separator < words.size() && words[separator] != "--")
        ++separator;
    if (separator < 2 || separator == words.size()) {
        std::fprintf(stderr,
            "usage: velmora-window-player OUTDIR FRAMES [auto] [fullscreen] [fullscreen@K] "
            "[resize@K=WxH] -- ARGUMENTS\n");
        return 2;
    }
    const std::filesystem::path out = words[0];
    std::set<int64_t> points;
    std::istringstream list(words[1]);
    for (std::string frame; std::getline(list, frame, ',');)
        points.insert(std::stoll(frame));
    test::WindowPlay play;
    for (std::size_t i = 2; i < separator; ++i) {
        test::WindowChange change;
        if (words[i] == "auto")
            play.autoMode = true;
        else if (words[i] == "fullscreen")
            play.fullScreen = true;
        else if (test::parseWindowChange(words[i], change))
            play.changes.push_back(change);
        else {
            std::fprintf(stderr, "velmora-window-player: unknown word %s\n", words[i].c_str());
            return 2;
        }
    }
    const std::vector<std::string> arguments(words.begin() + std::ptrdiff_t(separator) + 1, words.end());
    test::WindowPlayResult played = test::playWindow(arguments, points, play);
    for (const auto& [frame, picture] : played.pictures) {
        test::writePicture(out / ("frame_" + std::to_string(frame) + ".png"), picture.width, picture.height,
            ISurface::PIXEL_X8R8G8B8, [&picture = picture](int x, int y) {
                return 0xFF000000u
                    | picture.rgb[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)];
            });
    }
    if (!played.failure.empty())
        std::fprintf(stderr, "velmora-window-player: %s\n", played.failure.c_str());
    return played.status != 0 ? played.status : played.failure.empty() ? 0 : 3;
}
