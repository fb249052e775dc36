// A real window under Xvfb: the engine opens it, and clicks reach the script through SDL's
// event queue. Skips when Xvfb cannot start here.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/sdl/main_window.h"
#include "support/game_runner.h"

// SDL's desktop bus connection is never freed, by that library's design.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libubsan.so\nleak:libX11.so\n";
}

namespace velmora {
namespace {

namespace fs = std::filesystem;

class XvfbTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!fs::exists("/usr/bin/Xvfb"))
            return;
        // A display number of our own, so parallel test runs do not meet.
        display = 90 + static_cast<int>(getpid() % 400);
        std::string name = ":" + std::to_string(display);
        pid_t child = fork();
        if (child == 0) {
            execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        if (child < 0)
            return;
        server = child;
        fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
        for (int i = 0; i < 100 && !fs::exists(socket); ++i) {
            if (waitpid(server, nullptr, WNOHANG) == server) {
                server = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!fs::exists(socket)) {
            stopServer();
            return;
        }
        setenv("DISPLAY", name.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // CI runs never open windows; under our own server this test does.
        unsetenv("CI");
        // The leak checker's own tracer thread crashes in a windowed engine started from
        // here (not from a shell); leaks are the headless tests' business, so the windowed
        // child runs without the leak check.
        std::string lsan = std::string("detect_leaks=0:suppressions=") + VELMORA_SOURCE_DIR + "/tests/window/lsan.supp";
        setenv("LSAN_OPTIONS", lsan.c_str(), 1);
        ready = true;
    }

    static void TearDownTestSuite() { stopServer(); }

    static void stopServer()
    {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        server = -1;
        ready = false;
    }

    void SetUp() override
    {
        if (!ready)
            GTEST_SKIP() << "Xvfb could not start here";
    }

    static inline pid_t server = -1;
    static inline int display = 0;
    static inline bool ready = false;
};

TEST_F(XvfbTest, ClickThroughTheEventQueueGetsPastTheClickWait)
{
    struct Case {
        const char* input;
        int exitCode;
        const char* step;
    };
    // Without the click the game still waits when the frames run out.
    for (const Case& c : {Case{"10 click 320 240\n", 0, "2"}, Case{"10 move 320 240\n", 0, "1"}}) {
        fs::path dir = test::makeTempDir();
        test::writeFile(dir / "input.txt", c.input);
        test::RunResult run = test::runEngine({"-game", test::fixtureGame("window_click").string(), "-frames", "60",
                                               "-input", (dir / "input.txt").string(), "-dumpvars",
                                               (dir / "vars.json").string()});
        ASSERT_EQ(run.exitCode, c.exitCode) << run.stderrText;
        EXPECT_EQ(run.stderrText.find("running headless"), std::string::npos) << run.stderrText;
        EXPECT_EQ(test::readDumpVars(dir / "vars.json")["f.step"], c.step) << c.input;
    }
}

TEST_F(XvfbTest, OversizedWindowShrinksToTheScreenWithItsAspect)
{
    ASSERT_FALSE(startSdlVideo());
    CGameWindow window;
    ASSERT_FALSE(window.create(kCentredPosition, kCentredPosition, 1920, 1080, "Velmora", "", CWindow::STYLE_FRAMELESS));
    EXPECT_TRUE(window.wasShrunk());
    EXPECT_EQ(window.getClientWidth(), 1280);
    EXPECT_EQ(window.getClientHeight(), 720);

    ASSERT_FALSE(window.create(kCentredPosition, kCentredPosition, 640, 480, "Velmora", "", 0));
    EXPECT_FALSE(window.wasShrunk());
    EXPECT_EQ(window.getClientWidth(), 640);
    EXPECT_FALSE(window.isFullScreen());
    window.toggleFullScreen();
    EXPECT_TRUE(window.isFullScreen());
    EXPECT_EQ(window.getX(), 0);
    window.toggleFullScreen();
    EXPECT_FALSE(window.isFullScreen());
    EXPECT_EQ(window.getClientWidth(), 640);
    EXPECT_EQ(window.getClientHeight(), 480);
    window.destroy();
    stopSdlVideo();
}

}  // namespace
}  // namespace velmora
