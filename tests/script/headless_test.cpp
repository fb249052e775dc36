// End to end: fixture games run through the engine binary with -input, -dumpvars and -log.
#include "support/game_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
    EXPECT_EQ(run.vars.count("value"), 0u); // macro locals are not dumped
    EXPECT_EQ(run.vars.count("t.gone"), 0u);
    EXPECT_EQ(run.vars["s.engineversion"], "2467");
}

struct ClickCase {
    const char* name;
    const char* input;
    int frames;
    const char* step;
};

class HeadlessClickTest : public ::testing::TestWithParam<ClickCase> { };

TEST_P(HeadlessClickTest, InputEventsDriveTheClickWaitsOnTheFrameClock)
{
    const ClickCase& c = GetParam();
    GameRun run = runGame("interp_click", c.input, { "-frames", std::to_string(c.frames) });
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.step"], c.step);
}

// The two clicks land on frames 10 and 20, so the timed wait starts at frame 20
// (1333 ms) and ends at the first frame after 2333 ms: frame 81 (2350 ms).
INSTANTIATE_TEST_SUITE_P(Clicks, HeadlessClickTest,
    ::testing::Values(ClickCase { "NoInputWaits", "", 60, "1" },
        ClickCase { "ClickThenEnter", "10 click 5 5\n20 key 13\n", 30, "3" },
        ClickCase { "WheelDownAdvances", "10 wheel -2\n", 30, "3" },
        ClickCase { "ClickBeforeTheWaitIsLost", "0 rclick 1 1\n", 30, "1" },
        ClickCase { "TimedWaitNotYetOver", "10 click 5 5\n20 key 13\n", 81, "3" },
        ClickCase { "TimedWaitOver", "10 click 5 5\n20 key 13\n", 82, "4" },
        ClickCase { "ControlSkipPassesEverything", "0 down 17\n", 70, "4" },
        // The stage is 800 x 600 here: a click outside it is no click, as with
        // a real mouse; its edge still counts.
        ClickCase { "ClickOutsideTheWindowIsIgnored", "10 click 1000 1000\n", 30, "1" },
        ClickCase { "ClickLeftOfTheWindowIsIgnored", "10 click -5 20\n", 30, "1" },
        ClickCase { "ClickOnTheWindowEdgeCounts", "10 click 800 600\n", 30, "2" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeadlessRunTest, MalformedInputStopsBeforeTheFirstFrame)
{
    GameRun run = runGame("interp_click", "# fine\n5 click 1 2\n6 clack 1 2\n");
    EXPECT_EQ(run.result.exitCode, 2);
    EXPECT_NE(run.result.stderrText.find(":3:"), std::string::npos) << run.result.stderrText;
    EXPECT_TRUE(run.vars.empty());
}

// A FIFO or device given to -input used to block forever (open ran before the type check),
// and /dev/zero grew without end.
TEST(HeadlessRunTest, InputThatIsNoRegularFileStopsBeforeTheFirstFrame)
{
    std::filesystem::path dir = makeTempDir("special_input");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const std::string& input : { (dir / "fifo").string(), std::string("/dev/zero"), dir.string() }) {
        RunResult result
            = runEngine({ "-game", fixtureGame("interp_click").string(), "-headless", "-input", input });
        EXPECT_EQ(result.exitCode, 2) << input;
        EXPECT_NE(result.stderrText.find("cannot read the input file"), std::string::npos)
            << result.stderrText;
    }
}

TEST(HeadlessRunTest, AnInputFileOverTheCapStopsBeforeTheFirstFrame)
{
    std::filesystem::path dir = makeTempDir("big_input");
    writeFile(dir / "input.txt", "");
    std::filesystem::resize_file(dir / "input.txt", (std::uintmax_t(64) << 20) + 1); // sparse
    RunResult result = runEngine({ "-game", fixtureGame("interp_click").string(), "-headless", "-input",
        (dir / "input.txt").string() });
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.stderrText.find("larger than 64 MiB"), std::string::npos) << result.stderrText;
}

// A FIFO where a script or an image is looked for blocked the engine at open.
TEST(HeadlessRunTest, SpecialFilesInTheGameFolderAreNotOpened)
{
    std::filesystem::path game = makeTempDir("fifo_game");
    writeFile(game / "main.iet", "[lyc id=a file=pipe.png]\n[call file=other]\n[var name=f.done data=1]\n");
    ASSERT_EQ(::mkfifo((game / "pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((game / "other.iet").c_str(), 0600), 0);
    std::filesystem::path dir = makeTempDir("fifo_game_out");
    RunResult result = runEngine(
        { "-game", game.string(), "-headless", "-frames", "5", "-dumpvars", (dir / "vars.json").string() });
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    EXPECT_EQ(readDumpVars(dir / "vars.json")["f.done"], "1");
}

// Each of these spun inside one frame forever, so -frames never ended the run.
TEST(HeadlessRunTest, AnEndlessScriptLoopStillEndsAfterTheFrames)
{
    std::filesystem::path game = makeTempDir("spin_game");
    writeFile(game / "main.iet", "*a\n[jump label=a]\n");
    std::filesystem::path dir = makeTempDir("spin_game_out");
    RunResult result = runEngine({ "-game", game.string(), "-headless", "-frames", "1", "-debuglevel", "2",
        "-log", (dir / "log.txt").string() });
    EXPECT_EQ(result.exitCode, 0) << result.stderrText;
    int notes = 0;
    for (const std::string& line : readLines(dir / "log.txt"))
        notes += line.find("1000000 blocks ran in one frame") != std::string::npos;
    EXPECT_EQ(notes, 1);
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
    RunResult result = runEngine({ "-game", fixtureGame("interp_flow").string(), "-headless", "-screenshot",
        (dir / "missing-folder" / "shot.png").string() });
    EXPECT_EQ(result.exitCode, 2);
}

struct LogCase {
    const char* name;
    std::vector<std::string> extra;
    std::vector<std::string> lines;
};

class HeadlessLogTest : public ::testing::TestWithParam<LogCase> { };

TEST_P(HeadlessLogTest, LogFileHoldsTheLinesThatPassTheLevel)
{
    GameRun run = runGame("interp_log", "", GetParam().extra);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.log, GetParam().lines);
}

const char* kUnknownTagLine = "  main.iet(5): [nosuchtag x=\"1\"] 未知のタグ、または未定義のマクロです。";

INSTANTIATE_TEST_SUITE_P(Levels, HeadlessLogTest,
    ::testing::Values(LogCase { "DebugModeOffLogsNothing", {}, {} },
        LogCase { "ErrorsOnly", { "-debuglevel", "1" }, { kUnknownTagLine } },
        LogCase { "WithTrace", { "-debuglevel", "3" },
            { "main.iet(1): [var data=\"$1+1\"(2) name=\"f.a\"]", "main.iet(2): [call label=\"sub\"]",
                "  main.iet(5): [nosuchtag x=\"1\"]", kUnknownTagLine, "  main.iet(6): [return]",
                "main.iet(3): [exit]" } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
