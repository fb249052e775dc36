// The dialogs in a real window under Xvfb: typed text and keys travel as SDL events (the
// window replays the -input file through SDL's queue) into the text field and the dialog.
// Skips when Xvfb cannot start here.
#include "support/game_runner.h"
#include "support/xvfb_server.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

class DialogXvfbTest : public testing::Test {
protected:
    static void SetUpTestSuite() { xvfb.start(90, "1024x768x24"); }
    static void TearDownTestSuite() { xvfb.stop(); }
    void SetUp() override
    {
        if (!xvfb.isReady())
            GTEST_SKIP() << "Xvfb could not start here";
    }
    static inline CXvfbServer xvfb;
};

std::map<std::string, std::string> runWindow(const std::string& script, const std::string& input, int frames)
{
    fs::path game = makeTempDir("game");
    writeFile(game / "system.ini", "[WINDOWS]\nWIDTH=640\nHEIGHT=480\nNO_SAVE=1\nCHARSET=UTF-8\n");
    writeFile(game / "main.iet", script);
    fs::path out = makeTempDir("out");
    writeFile(out / "input.txt", input);
    RunResult run = runEngine({ "-game", game.string(), "-frames", std::to_string(frames), "-input",
        (out / "input.txt").string(), "-dumpvars", (out / "vars.json").string() });
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(run.stderrText.find("running headless"), std::string::npos) << run.stderrText;
    return fs::exists(out / "vars.json") ? readDumpVars(out / "vars.json")
                                         : std::map<std::string, std::string> {};
}

TEST_F(DialogXvfbTest, TextTypedThroughSdlReachesTheTextField)
{
    auto vars = runWindow("[ime type=field left=20 top=20 width=300 height=28 varname=f.t]\n"
                          "[var name=f.after data=1]\n",
        "5 text héllo\n6 text 世界\n7 key 8\n8 compose かな\n9 text か\n80 key 13\n", 100);
    EXPECT_EQ(vars["f.t"], "héllo世か");
    EXPECT_EQ(vars["f.after"], "1");
}

TEST_F(DialogXvfbTest, TheInputDialogAnswersFromTheKeyboard)
{
    auto vars = runWindow("[dialog textfield=f.t textfieldsize=3 varname=f.r]\n[var name=f.after data=1]\n",
        "5 text abcdef\n50 key 13\n", 70);
    EXPECT_EQ(vars["f.t"], "abc");
    EXPECT_EQ(vars["f.r"], "1");
    EXPECT_EQ(vars["f.after"], "1");
}

// Text longer than one SDL text event (31 bytes), committed and composed, arrives whole.
TEST_F(DialogXvfbTest, LongTextArrivesWhole)
{
    std::string kana;
    for (int i = 0; i < 40; ++i)
        kana += "\xE3\x81\x82";
    auto vars = runWindow("[ime type=field left=20 top=20 width=300 height=28 varname=f.t]\n",
        "5 compose " + kana + "\n6 compose\n7 text " + kana + "\n", 20);
    EXPECT_EQ(vars["f.t"], kana);
}

// The window's close button (SDL's window-close event) while a dialog is open: with a
// window-button action the dialog closes unanswered and the game goes on; without one the
// window closes and the game ends, its variables written.
TEST_F(DialogXvfbTest, TheCloseButtonClosesAnOpenDialog)
{
    auto taken
        = runWindow("[setonwindowbutton call=1 label=closed]\n[dialog varname=f.r message=hi]\n"
                    "[var name=f.after data=1]\n[stop]\n*closed\n[var name=f.closed data=1]\n[return]\n",
            "20 close\n50 key 13\n", 80);
    EXPECT_EQ(taken.count("f.r"), 0u);
    EXPECT_EQ(taken["f.closed"], "1");
    EXPECT_EQ(taken["f.after"], "1");
    auto ended = runWindow(
        "[var name=f.before data=1]\n[dialog varname=f.r message=hi]\n[var name=f.after data=1]\n",
        "20 close\n50 key 13\n", 80);
    EXPECT_EQ(ended["f.before"], "1");
    EXPECT_EQ(ended.count("f.r"), 0u);
    EXPECT_EQ(ended.count("f.after"), 0u);
}

// The display turned as SDL reports it: the direction-change action runs with the new direction.
TEST_F(DialogXvfbTest, ATurnedDisplayRunsTheDirectionAction)
{
    auto vars = runWindow("[var name=f.n data=0]\n[setondirchg call=1 label=turned]\n*wait\n[stop]\n"
                          "[jump label=wait]\n*turned\n[var name=f.n data=$f.n+1]\n[return]\n",
        "5 direction 1\n10 direction 3\n", 20);
    EXPECT_EQ(vars["f.n"], "2");
    EXPECT_EQ(vars["s.status.screendirection"], "3");
    EXPECT_EQ(vars["s.status.screendirectionprevious"], "1");
}

} // namespace
} // namespace velmora::test
