// The demo in a real window under Xvfb, clicked through to its first choice. Skips when
// Xvfb is not installed or cannot start here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "play/demo_play.h"
#include "support/xvfb_server.h"

namespace velmora::test {
namespace {

class DemoWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() { xvfb.start(500, "1920x1080x24"); }
    static void TearDownTestSuite() { xvfb.stop(); }

    void SetUp() override
    {
        if (!xvfb.isReady())
            GTEST_SKIP() << "Xvfb could not start here";
        std::vector<std::string> missing = missingTags(demoStoryTags());
        ASSERT_TRUE(missing.empty()) << "the engine lacks tags of the demo (" << missing.front() << " ...)";
    }

    static inline test::CXvfbServer xvfb;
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
