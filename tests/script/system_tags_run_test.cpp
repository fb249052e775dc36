// System tags through the headless runner: right-click mode, hiding, the auto-mode
// indicator on the stage picture, file operations and native plug-ins.
#include "stage/layertags_run.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Colours as 0xRRGGBB, the form rgb() returns for a screenshot pixel.
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlack = 0x000000;

// A full layer's red may come out a step short of 255 after alpha blending.
std::uint32_t nearest(std::uint32_t rgb)
{
    // Snaps a pixel with no green or blue and red at least 0xF0 to pure red: 0xFC0000 becomes
    // kRed, while 0x800000 is returned unchanged.
    return (rgb & 0xFFFF) == 0 && (rgb >> 16) >= 0xF0 ? kRed : rgb;
}

TEST(SystemTagsRunTest, RightClickOpensTheMenuAndComesBackAtLeave)
{
    // Each opening of the menu counts in f.menu and leaves the menu stopped inside a call to
    // *deeper; *leave counts in f.left and returns into the story.
    const std::string menu = "[var name=f.menu data=$f.menu+1]\n[call label=deeper]\n[stop]\n"
                             "*deeper\n[var name=f.depth data=1]\n[stop]\n"
                             "*leave\n[var name=f.left data=$f.left+1]\n[return]\n";
    // The story enables right-click, then waits for a click; f.after is only set once that wait is
    // passed.
    const std::string story = "[var name=f.menu data=0][var name=f.left data=0][rclick]\n[@]\n[var "
                              "name=f.after data=1]\n[stop]\n";
    struct Case {
        const char* name;
        const char* input;
        const char* menu;
        const char* left;
        bool after;
    };
    // Input lines give a frame number, an event and a position or key code. In the last case the
    // key event at frame 40 ends the second opening, as f.left reaching 2 shows.
    const Case cases[] = {
        { "closed", "", "0", "0", false },
        { "open", "10 rclick 5 5\n", "1", "0", false },
        // Leaving unwinds the call made in the menu, so the story's click wait comes back.
        { "left", "10 rclick 5 5\n20 rclick 5 5\n", "1", "1", false },
        { "left then clicked", "10 rclick 5 5\n20 rclick 5 5\n30 click 5 5\n", "1", "1", true },
        { "opened twice", "10 rclick 5 5\n20 rclick 5 5\n30 rclick 5 5\n40 key 27\n", "2", "2", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs the headless runner for 60 frames, with the menu file added to the game
        // folder.
        TagRun run = runTagScript(
            story, TagRunOptions().input(c.input).frames(60).files({ { "rclick.iet", menu } }));
        // A nonzero exit prints the runner's stderr to explain the failure.
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        EXPECT_EQ(run.vars["f.menu"], c.menu);
        EXPECT_EQ(run.vars["f.left"], c.left);
        EXPECT_EQ(run.vars.count("f.after"), c.after ? 1u : 0u);
    }
}

TEST(SystemTagsRunTest, HideFadesTheWindowLayersOutAndBackIn)
{
    // A 64x48 opaque red layer named frame is shown, and [hide] names it as a layer to fade; the
    // pixel sampled at (32, 24) is its centre.
    const std::string script
        = "[lyc id=frame width=64 height=48 color=ffff0000][flip][hide window=frame][stop]\n";
    struct Case {
        const char* name;
        const char* input;
        std::uint32_t shown;
    };
    const Case cases[] = {
        { "shown", "", kRed },
        { "hidden", "10 key 32\n", kBlack },
        // Any key ends hiding; the fade back takes a second (60 frames).
        { "back", "10 key 32\n30 key 13\n", kRed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagRun run = runTagScript(script, TagRunOptions().input(c.input).frames(120).screenshot());
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        EXPECT_EQ(nearest(run.rgb(32, 24)), c.shown);
    }
    // Halfway through the fade out, the layer is half there.
    TagRun half = runTagScript(script, TagRunOptions().input("10 key 32\n").frames(41).screenshot());
    const std::uint32_t red = half.rgb(32, 24) >> 16;
    EXPECT_GT(red, 0x40u);
    EXPECT_LT(red, 0xC0u);
}

TEST(SystemTagsRunTest, TheAutoModeIndicatorFadesInAndOut)
{
    // The indicator layer starts invisible and is tied to auto mode, so the centre reads red only
    // while auto mode is on, and black otherwise.
    const std::string indicator
        = "[lyc id=icon width=64 height=48 color=ffff0000][lyprop id=icon visible=0][flip]"
          "[automode layer=icon stopbystop=0]\n";
    struct Case {
        const char* name;
        std::string script;
        std::uint32_t shown;
    };
    const Case cases[] = {
        { "off", indicator + "[stop]\n", kBlack },
        { "on", indicator + "[exec command=automode][stop]\n", kRed },
        { "on then off",
            indicator + "[exec command=automode][wait time=1200][exec command=automode mode=0][stop]\n",
            kBlack },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagRun run = runTagScript(c.script, TagRunOptions().frames(200).screenshot());
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        EXPECT_EQ(nearest(run.rgb(32, 24)), c.shown);
    }
}

TEST(SystemTagsRunTest, AvoidCoversTheStageUntilItsKeyComesAgain)
{
    // Roles 15 and 16 are bound to keys 122 and 123, which the input presses to turn the cover on
    // and off.
    const std::string script
        = "[keyconfig role=15 keys=122][keyconfig role=16 keys=123]"
          "[lyc id=bg width=64 height=48 color=ffff0000][flip][avoid file=cover.png][stop]\n";
    struct Case {
        const char* name;
        const char* input;
        std::uint32_t shown;
    };
    const Case cases[] = {
        { "off", "", kRed },
        { "on", "10 key 122\n", 0x0000FF },
        { "on and off", "10 key 122\n20 key 123\n", kRed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cover is a solid blue picture, so while avoid is on the centre pixel reads 0x0000FF
        // instead of the red layer.
        TagRun run = runTagScript(script,
            TagRunOptions().input(c.input).frames(40).screenshot().files(
                { { "cover.png", solidPng(64, 48, 0xFF0000FF, ISurface::PIXEL_X8R8G8B8) } }));
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        EXPECT_EQ(nearest(run.rgb(32, 24)), c.shown);
        // s.status.avoid reads 1 only in the case that turns the cover on and leaves it on.
        EXPECT_EQ(run.vars["s.status.avoid"], c.input == std::string("10 key 122\n") ? "1" : "0");
    }
}

TEST(SystemTagsRunTest, FileCopiesAndDeletesOnlyInsideTheGameAndSaveFolders)
{
    // A folder apart from the game, so a copy to an absolute path there can be checked for never
    // being written.
    const fs::path outsideDir = makeTempDir("outside");
    const fs::path absolute = outsideDir / "abs.txt";
    // The save folder is reached through s.savepath, which the expectations show as game/saves;
    // the later copies name a missing source or a path leading out of the game and save folders,
    // and the last block sets f.done to show the script reached its end.
    const std::string script
        = "[file command=copy src=a.txt dst=copies/b.txt]\n"
          "[file command=copy src=a.txt dst=\"$s.savepath+'/c.txt'\"]\n"
          "[file command=copy src=\"$s.savepath+'/c.txt'\" dst=\"$s.savepath+'/d.txt'\"]\n"
          "[file command=copy src=missing.txt dst=never1.txt]\n"
          "[file command=copy src=../victim.txt dst=never2.txt]\n"
          "[file command=copy src=a.txt dst=../escaped.txt]\n"
          "[file command=copy src=a.txt dst=\""
        + absolute.string()
        + "\"]\n"
          "[file command=delete target=gone.txt]\n"
          "[file command=delete target=../victim.txt]\n"
          "[file command=delete target=nothere.txt]\n"
          "[var name=f.done data=1]\n";
    // ../victim.txt is written next to the game folder, outside it, so a copy from it and a delete
    // of it can be checked.
    TagRun run = runTagScript(script,
        TagRunOptions().files(
            { { "a.txt", "hello" }, { "gone.txt", "bye" }, { "../victim.txt", "precious" } }));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.done"], "1");
    EXPECT_EQ(readFile(run.game / "copies" / "b.txt"), "hello");
    EXPECT_EQ(readFile(run.game / "saves" / "c.txt"), "hello");
    EXPECT_EQ(readFile(run.game / "saves" / "d.txt"), "hello");
    EXPECT_FALSE(fs::exists(run.game / "never1.txt"));
    EXPECT_FALSE(fs::exists(run.game / "never2.txt"));
    // Destinations above the game folder and absolute ones are not created.
    EXPECT_FALSE(fs::exists(run.game.parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(absolute));
    EXPECT_FALSE(fs::exists(run.game / "gone.txt"));
    // The file outside the game folder survives both the copy from it and the delete aimed at it.
    EXPECT_EQ(readFile(run.game.parent_path() / "victim.txt"), "precious");
    // Counts log lines containing a fragment, one per line.
    auto count = [&run](const std::string& text) {
        return std::count_if(run.log.begin(), run.log.end(),
            [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    // Each failure message must appear exactly twice across all log lines.
    EXPECT_EQ(count("ファイルが見つかりません。"), 2);
    EXPECT_EQ(count("書き込み先ファイルが作成できません。"), 2);
}

TEST(SystemTagsRunTest, CallnativeLoadsPluginsFromTheGameFolderOnly)
{
    // The plugin binaries come from paths given to the build and are placed in the game folder,
    // plus one copy next to it.
    const std::string plugin = readFile(VELMORA_TEST_PLUGIN);
    const std::string noDelete = readFile(VELMORA_TEST_PLUGIN_NODELETE);
    const std::string script
        = "[var name=f.g data=unset][var name=f.h data=unset][var name=f.i data=unset]\n"
          "[callnative module=plugins/echo method=Echo param=hi result=f.a]\n"
          "[callnative module=plugins/echo.so method=Echo param=\"two words\" result=f.b]\n"
          "[callnative module=plugins/nodelete method=Echo param=x result=f.c]\n"
          "[callnative module=plugins/echo method=Nothing param=x result=f.d]\n"
          "[callnative module=plugins/echo method=Missing param=x result=f.e]\n"
          "[callnative module=plugins/absent method=Echo param=x result=f.f]\n"
          "[callnative module=../echo method=Echo param=x result=f.g]\n"
          "[callnative module=\""
        + std::string(VELMORA_TEST_PLUGIN)
        + "\" method=Echo param=x result=f.h]\n"
          "[callnative module=libc.so.6 method=getenv param=HOME result=f.i]\n";
    TagRun run = runTagScript(script,
        TagRunOptions().files({ { "plugins/echo.so", plugin }, { "plugins/nodelete.so", noDelete },
            { "../echo.so", plugin } }));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    // The module name works with or without the .so suffix, and the result is the plugin's reply
    // built from the parameter, spaces kept.
    EXPECT_EQ(run.vars["f.a"], "echo:hi");
    EXPECT_EQ(run.vars["f.b"], "echo:two words");
    // The other calls fail: the nodelete plugin, the Nothing and Missing methods, an absent
    // module, a module above the game folder, an absolute path and a system library. Each still
    // sets its result variable, to the empty string.
    for (const char* name : { "f.c", "f.d", "f.e", "f.f", "f.g", "f.h", "f.i" }) {
        EXPECT_EQ(run.vars.count(name), 1u) << name;
        EXPECT_EQ(run.vars[name], "") << name;
    }
}

} // namespace
} // namespace velmora::test
