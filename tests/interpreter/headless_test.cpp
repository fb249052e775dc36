// End to end: fixture games run through the engine binary with -input, -dumpvars and -log.
#include <gtest/gtest.h>

#include "support/game_runner.h"

namespace velmora::test {
namespace {

TEST(HeadlessRunTest, ScriptRunsToItsEndAndDumpsTheStore)
{
    GameRun run = runGame("interp_flow", "");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.count"], "5");
    EXPECT_EQ(run.vars["f.sum"], "15");
    EXPECT_EQ(run.vars["f.called"], "yes");
    EXPECT_EQ(run.vars["f.doubled"], "42");
    EXPECT_EQ(run.vars["f.after"], "30");
    EXPECT_EQ(run.vars.count("f.never"), 0u);
    EXPECT_EQ(run.vars.count("value"), 0u);  // macro locals are not dumped
    EXPECT_EQ(run.vars.count("t.gone"), 0u);
    EXPECT_EQ(run.vars["s.engineversion"], "2467");
}

struct ClickCase {
    const char* name;
    const char* input;
    int frames;
    const char* step;
};

class HeadlessClickTest : public ::testing::TestWithParam<ClickCase> {};

TEST_P(HeadlessClickTest, InputEventsDriveTheClickWaitsOnTheFrameClock)
{
    const ClickCase& c = GetParam();
    GameRun run = runGame("interp_click", c.input, {"-frames", std::to_string(c.frames)});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.step"], c.step);
}

// The two clicks land on frames 10 and 20, so the timed wait starts at frame 20
// (1333 ms) and ends at the first frame after 2333 ms: frame 81 (2350 ms).
INSTANTIATE_TEST_SUITE_P(
    Clicks, HeadlessClickTest,
    ::testing::Values(ClickCase{"NoInputWaits", "", 60, "1"},
                      ClickCase{"ClickThenEnter", "10 click 5 5\n20 key 13\n", 30, "3"},
                      ClickCase{"WheelDownAdvances", "10 wheel -2\n", 30, "3"},
                      ClickCase{"ClickBeforeTheWaitIsLost", "0 rclick 1 1\n", 30, "1"},
                      ClickCase{"TimedWaitNotYetOver", "10 click 5 5\n20 key 13\n", 81, "3"},
                      ClickCase{"TimedWaitOver", "10 click 5 5\n20 key 13\n", 82, "4"},
                      ClickCase{"ControlSkipPassesEverything", "0 down 17\n", 70, "4"},
                      // The stage is 800 x 600 here: a click outside it is no click, as with
                      // a real mouse; its edge still counts.
                      ClickCase{"ClickOutsideTheWindowIsIgnored", "10 click 1000 1000\n", 30, "1"},
                      ClickCase{"ClickLeftOfTheWindowIsIgnored", "10 click -5 20\n", 30, "1"},
                      ClickCase{"ClickOnTheWindowEdgeCounts", "10 click 800 600\n", 30, "2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeadlessRunTest, MalformedInputStopsBeforeTheFirstFrame)
{
    GameRun run = runGame("interp_click", "# fine\n5 click 1 2\n6 clack 1 2\n");
    EXPECT_EQ(run.result.exitCode, 2);
    EXPECT_NE(run.result.stderrText.find(":3:"), std::string::npos) << run.result.stderrText;
    EXPECT_TRUE(run.vars.empty());
}

TEST(HeadlessRunTest, MissingBootScriptFailsTheStart)
{
    GameRun run = runGame("interp_noboot", "");
    EXPECT_EQ(run.result.exitCode, 1);
}

// A screenshot that cannot be written is a failed run, never a silent success.
TEST(HeadlessRunTest, UnwritableScreenshotFailsTheRun)
{
    std::filesystem::path dir = makeTempDir();
    RunResult result = runEngine({"-game", fixtureGame("interp_flow").string(), "-headless", "-screenshot",
                                  (dir / "missing-folder" / "shot.png").string()});
    EXPECT_EQ(result.exitCode, 2);
}

struct LogCase {
    const char* name;
    std::vector<std::string> extra;
    std::vector<std::string> lines;
};

class HeadlessLogTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(HeadlessLogTest, LogFileHoldsTheLinesThatPassTheLevel)
{
    GameRun run = runGame("interp_log", "", GetParam().extra);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.log, GetParam().lines);
}

const char* kUnknownTagLine = "  main.iet(5): [nosuchtag x=\"1\"] 未知のタグ、または未定義のマクロです。";

INSTANTIATE_TEST_SUITE_P(
    Levels, HeadlessLogTest,
    ::testing::Values(LogCase{"DebugModeOffLogsNothing", {}, {}},
                      LogCase{"ErrorsOnly", {"-debuglevel", "1"}, {kUnknownTagLine}},
                      LogCase{"WithTrace",
                              {"-debuglevel", "3"},
                              {"main.iet(1): [var data=\"$1+1\"(2) name=\"f.a\"]", "main.iet(2): [call label=\"sub\"]",
                               "  main.iet(5): [nosuchtag x=\"1\"]", kUnknownTagLine, "  main.iet(6): [return]",
                               "main.iet(3): [exit]"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
