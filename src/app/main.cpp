// Process entry of the engine executable.
#include "app/headless_runner.h"
#include "app/posix/allocator.h"
#include "app/script_check.h"
#include "app/sdl/message_box.h"
#include "app/sdl/run_main_window.h"
#include "app/startup.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Start-up calls this where the main window is created: everything it decided (ini.*,
// ApplicationArguments, GameDataPath, SaveDataPath) is in CDynamicVariables. Both front
// ends drive one game session; MAIN_WINDOW_BOOT_FAILED makes start-up show the boot report
// and exit with 1.
velmora::MainWindowResult createMainWindow(const velmora::LaunchOptions& options)
{
    if (options.check)
        return velmora::runScriptCheck(options);
    if (options.headless)
        return velmora::runHeadless(options);
    // Without a desktop the game still plays, headless; -input and -log work the same.
    if (!velmora::isDisplayAvailable()) {
        std::fprintf(stderr, "velmora: no display; running headless\n");
        return velmora::runHeadless(options);
    }
    return velmora::runMainWindow(options);
}

} // namespace

int main(int argc, char** argv)
{
    velmora::tuneAllocator();
    std::vector<std::string> words(argv + 1, argv + argc);
    return velmora::runApplication(words, createMainWindow);
}
