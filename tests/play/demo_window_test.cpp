// The demo in a real window under Xvfb, clicked through to its first choice. Skips when
// Xvfb is not installed or cannot start here.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "play/demo_play.h"

// SDL's desktop bus connection is never freed, by that library's design.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libubsan.so\nleak:libX11.so\n";
}

namespace velmora::test {
namespace {

class DemoWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!fs::exists("/usr/bin/Xvfb"))
            return;
        // A display number of our own, apart from the window tests' range.
        display = 500 + static_cast<int>(getpid() % 400);
        std::string name = ":" + std::to_string(display);
        pid_t child = fork();
        if (child == 0) {
            execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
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
        unsetenv("CI");
        // As in the window tests: the leak checker's tracer breaks in a windowed child.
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
        std::vector<std::string> missing = missingTags(demoStoryTags());
        if (!missing.empty())
            GTEST_SKIP() << "the engine does not have every tag of the demo yet (" << missing.front() << " ...)";
    }

    static inline pid_t server = -1;
    static inline int display = 0;
    static inline bool ready = false;
};

TEST_F(DemoWindowTest, ClicksInTheWindowReachTheFirstChoice)
{
    fs::path dir = makeTempDir();
    // The window paces frames in real time, so the clicks come a little slower than headless.
    // No move precedes a click: a scripted click must itself take the pointer to its point,
    // or the Start button on the title would never see it.
    DemoRun run = playDemo(dir, clickScript(kFirstChoice, 60, 1500, 20, false), 1500, {}, false);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(run.stderrText.find("running headless"), std::string::npos) << run.stderrText;
    EXPECT_EQ(run.vars["f.started"], "1");
    EXPECT_EQ(run.vars["f.at_choice"], "1");
    EXPECT_EQ(unexpectedErrors(run.errors), "");
}

}  // namespace
}  // namespace velmora::test
