// The demo played headless from the title to each ending, by clicks, with skipping and in
// auto mode; the title's quit button; and key frames compared with golden pictures.
#include "play/demo_play.h"
#include "support/golden_image.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

// Far more frames than any run below needs: a run that stops on this bound has stalled.
constexpr int kFrameBound = 12000;

class DemoPlayTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Without it the text falls back to another face and no picture matches.
        ASSERT_TRUE(std::filesystem::exists(demoGame() / "font" / "ipag.ttf"))
            << "games/demo/font/ipag.ttf is missing: scripts/setup copies it in";
        // A missing tag is a fault of the engine, never a reason to skip the play-through.
        std::vector<std::string> missing = missingTags(demoStoryTags());
        std::string names;
        for (const std::string& tag : missing)
            names += " " + tag;
        ASSERT_TRUE(missing.empty()) << "the engine lacks these tags of the demo:" << names;
    }
};

TEST_F(DemoPlayTest, EachBranchPlaysToItsEndingWithoutErrors)
{
    struct Case {
        const char* name;
        DemoPoint point;
        bool holdSkip;
        const char* route;
        const char* ending;
        const char* trust;
        const char* promise; // "" = never set
    };
    const Case cases[] = {
        { "rooftop by clicks", kFirstChoice, false, "stars", "1", "2", "1" },
        { "station by clicks", kSecondChoice, false, "station", "2", "1", "" },
        { "rooftop skipping", kFirstChoice, true, "stars", "1", "2", "1" },
        { "station skipping", kSecondChoice, true, "station", "2", "1", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path dir = makeTempDir(c.name);
        DemoRun run = playDemo(dir, clickScript(c.point, 30, kFrameBound, 15, c.holdSkip), kFrameBound);
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        EXPECT_EQ(run.vars["f.finished"], "1");
        EXPECT_EQ(run.vars["f.started"], "1");
        EXPECT_EQ(run.vars["f.title_shown"], "1");
        EXPECT_EQ(run.vars["f.at_choice"], "1");
        EXPECT_EQ(run.vars["f.route"], c.route);
        EXPECT_EQ(run.vars["f.ending"], c.ending);
        EXPECT_EQ(run.vars["f.trust"], c.trust);
        EXPECT_EQ(run.vars.count("f.promise") ? run.vars["f.promise"] : "", c.promise);
        EXPECT_EQ(unexpectedErrors(run.errors), "");
    }
}

TEST_F(DemoPlayTest, TheChoicesTextLinksPickTheBranch)
{
    struct Case {
        const char* name;
        DemoPoint link;
        const char* route;
        const char* ending;
    };
    const Case cases[] = {
        { "rooftop link", kFirstLink, "stars", "1" },
        { "station link", kSecondLink, "station", "2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path dir = makeTempDir(c.name);
        // Start on the title, then every click lands on the link's place.
        std::string input = clickScript(kFirstChoice, 30, 150, 15, false)
            + clickScript(c.link, 165, kFrameBound, 15, false);
        DemoRun run = playDemo(dir, input, kFrameBound);
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        EXPECT_EQ(run.vars["f.at_choice"], "1");
        EXPECT_EQ(run.vars["f.route"], c.route);
        EXPECT_EQ(run.vars["f.ending"], c.ending);
        EXPECT_EQ(run.vars["f.finished"], "1");
        EXPECT_EQ(unexpectedErrors(run.errors), "");
    }
}

TEST_F(DemoPlayTest, TheSettingsSliderWritesTheMusicVolume)
{
    // Settings, then the slider's controller (at full volume, x 812..839) is pulled to the far
    // left and on to the middle of the track, then Back.
    std::ostringstream input;
    input << clickScript(kSettings, 60, 120, 10, false) << "200 move 826 320\n"
          << "201 down 1\n"
          << "205 move 300 320\n"
          << "209 move 640 320\n"
          << "213 up 1\n"
          << clickScript(kSettingsBack, 240, 250, 10, false);
    std::filesystem::path dir = makeTempDir();
    DemoRun run = playDemo(dir, input.str(), 400);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    // The controller's left edge at 640.5 - 14: (626.5 - 440) * 1000 / 372 = 501.3.
    EXPECT_EQ(run.vars["s.bgmvol"], "501");
    EXPECT_EQ(run.vars["f.title_shown"], "2") << "Back returns to the title";
    EXPECT_EQ(run.vars.count("f.started"), 0u);
    EXPECT_EQ(unexpectedErrors(run.errors), "");
}

TEST_F(DemoPlayTest, AutoModeReadsOnToTheChoiceWithoutClicks)
{
    ASSERT_TRUE(missingTags({ "automode" }).empty()) << "the engine lacks the automode tag";
    struct Case {
        const char* name;
        const char* extraInput;
        const char* trust; // the story adds to it on its second page
        size_t atChoice; // the story sets f.at_choice as the choice comes up
    };
    // Both runs click the title's start button and nothing after it.
    const Case cases[] = {
        { "auto mode on (A)", "200 key 65\n", "1", 1 },
        { "no key", "", "0", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path dir = makeTempDir(c.name);
        std::string input = clickScript(kFirstChoice, 60, 80, 10, false) + c.extraInput;
        DemoRun run = playDemo(dir, input, 3000);
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        EXPECT_EQ(run.vars["f.started"], "1");
        EXPECT_EQ(run.vars["f.trust"], c.trust);
        EXPECT_EQ(run.vars.count("f.at_choice"), c.atChoice);
        EXPECT_EQ(run.vars.count("f.route"), 0u) << "no choice is made without a click";
        EXPECT_EQ(unexpectedErrors(run.errors), "");
    }
}

TEST_F(DemoPlayTest, TheRightClickMenuHidesTheWindowOrGoesBackToTheTitle)
{
    // Start, let the first page come up, right-click, then one of the menu's buttons
    // (430..849 wide, 64 high, at 70 + 100 * row).
    struct Case {
        const char* name;
        DemoPoint button;
        const char* after; // f.rc_after as the menu closed (reset clears it)
        const char* titleShown;
        size_t started;
    };
    const Case cases[] = {
        { "hide the window", { 640, 500 }, "hide", "1", 1 },
        // Back to the title starts afresh: the story's variables are gone.
        { "title", { 640, 600 }, "", "1", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path dir = makeTempDir(c.name);
        std::ostringstream input;
        input << clickScript(kFirstChoice, 60, 80, 10, false) << "400 rclick 640 360\n"
              << clickScript(c.button, 500, 500, 10, false, true);
        DemoRun run = playDemo(dir, input.str(), 700);
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        if (*c.after) {
            EXPECT_EQ(run.vars["f.rc_after"], c.after);
        }
        EXPECT_EQ(run.vars["f.title_shown"], c.titleShown);
        EXPECT_EQ(run.vars.count("f.started"), c.started);
        EXPECT_EQ(unexpectedErrors(run.errors), "");
    }
}

TEST_F(DemoPlayTest, QuitOnTheTitleEndsTheGame)
{
    std::filesystem::path dir = makeTempDir();
    DemoRun run = playDemo(dir, clickScript({ 640, 440 }, 60, 200, 10, false), kFrameBound);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(run.vars["f.title_shown"], "1");
    EXPECT_EQ(run.vars.count("f.started"), 0u);
    EXPECT_EQ(unexpectedErrors(run.errors), "");
}

TEST_F(DemoPlayTest, ContinueResumesTheGameLeftHalfWay)
{
    std::filesystem::path dir = makeTempDir();
    const fs::path autosave = dir / "home" / "velmora-demo" / "autosave.dat";
    // The first run starts the story, reads a few lines and is closed in the middle.
    const fs::path first = dir / "first.png";
    DemoRun left = playDemo(
        dir, clickScript(kFirstChoice, 60, 300, 20, false), 420, { "-screenshot", first.string() });
    ASSERT_EQ(left.exitCode, 0) << left.stderrText;
    ASSERT_EQ(left.vars["f.started"], "1");
    ASSERT_TRUE(fs::exists(autosave)) << "closing the game keeps it in the autosave";
    // The second run clicks the title's Continue button and lands on the same page.
    const fs::path second = dir / "second.png";
    DemoRun resumed = playDemo(dir, clickScript({ 640, 240 }, 120, 120, 10, false, true), 260,
        { "-screenshot", second.string() }, true, true);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.stderrText;
    EXPECT_EQ(resumed.vars["f.started"], "1");
    EXPECT_EQ(resumed.vars["f.trust"], left.vars["f.trust"]);
    EXPECT_EQ(resumed.vars["s.current_message_layer"], left.vars["s.current_message_layer"]);
    EXPECT_EQ(readFile(second), readFile(first)) << "the continued game shows the page it was left on";
    EXPECT_EQ(unexpectedErrors(resumed.errors), "");
}

TEST_F(DemoPlayTest, KeyFramesMatchTheirGoldenPictures)
{
    struct Case {
        const char* name;
        std::string input;
        int frames;
    };
    // The fixed headless clock makes these frames the same on every run.
    const Case cases[] = {
        { "title", "", 150 },
        // The pointer resting on Start lights the button (its rollover handler).
        { "title_rollover", "100 move 640 332\n", 150 },
        // Two lines with ruby, the third one character by character, Akari still walking.
        { "ruby_page", clickScript(kFirstChoice, 30, 300, 15, false), 312 },
        // The rule wipe from the title to the classroom, half way.
        { "mid_transition", clickScript(kFirstChoice, 30, 75, 15, false), 90 },
        // The first line read out, the click-wait mark right behind its last character.
        { "click_wait", clickScript(kFirstChoice, 30, 120, 15, false), 300 },
        // Skipped to the choice: its buttons, and its answers as text links in the message
        // window, the pointer resting on the first one (its pulse near the peak).
        { "choice_links",
            clickScript(kFirstChoice, 30, 120, 15, false) + "130 down 17\n600 up 17\n610 move 250 620\n",
            641 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path dir = makeTempDir(c.name);
        std::filesystem::path shot = dir / "frame.png";
        DemoRun run = playDemo(dir, c.input, c.frames, { "-screenshot", shot.string() });
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        EXPECT_TRUE(matchesGoldenImage(shot, goldenImagePath("play", c.name)));
        EXPECT_EQ(unexpectedErrors(run.errors), "");
    }
}

} // namespace
} // namespace velmora::test
