// The dialog, text field, in-game input and touch end to end: small games made at test time
// run through the headless runner with scripted keys, text, composition and fingers.
#include "render/png_loader.h"
#include "render/surface.h"
#include "support/game_runner.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// A 800 x 600 game; utf8 selects the game's encoding (Shift_JIS otherwise).
fs::path makeGame(const std::string& script, bool utf8)
{
    fs::path dir = makeTempDir("game");
    writeFile(dir / "system.ini", std::string("[WINDOWS]\nNO_SAVE=1\n") + (utf8 ? "CHARSET=UTF-8\n" : ""));
    writeFile(dir / "main.iet", script);
    return dir;
}

GameRun play(const fs::path& game, const std::string& input, int frames, bool screenshot = false)
{
    fs::path out = makeTempDir("out");
    writeFile(out / "input.txt", input);
    std::vector<std::string> arguments { "-game", game.string(), "-headless", "-frames",
        std::to_string(frames), "-input", (out / "input.txt").string(), "-dumpvars",
        (out / "vars.json").string(), "-log", (out / "log.txt").string() };
    if (screenshot)
        arguments.insert(arguments.end(), { "-screenshot", (out / "shot.png").string() });
    GameRun run;
    run.result = runEngine(arguments);
    if (fs::exists(out / "vars.json"))
        run.vars = readDumpVars(out / "vars.json");
    if (fs::exists(out / "log.txt"))
        run.log = readLines(out / "log.txt");
    run.screenshot = out / "shot.png";
    return run;
}

std::string valueOf(const GameRun& run, const std::string& name)
{
    auto found = run.vars.find(name);
    return found == run.vars.end() ? "(none)" : found->second;
}

// The dialog opens on frame 0 (1000 ms); frame k is 1000 + k * 1000 / 60 ms. Its box of
// 240 x 80 sits at (280, 272) below a 24-pixel caption: OK at (290, 312), Cancel at (410, 312).
TEST(DialogRun, OkAndCancelSetTheResult)
{
    struct Case {
        const char* name;
        const char* input;
        const char* result;
        const char* after;
    };
    const Case cases[] = {
        { "enter", "40 key 13\n", "1", "1" },
        { "escape", "40 key 27\n", "0", "1" },
        { "click on OK", "40 click 300 320\n", "1", "1" },
        { "click on Cancel", "40 click 420 320\n", "0", "1" },
        { "click beside the buttons", "40 click 400 320\n", "(none)", "(none)" },
        { "enter at 0.3 s is ignored", "18 key 13\n", "(none)", "(none)" },
        { "enter at 0.3 s then at 0.6 s", "18 key 13\n36 key 13\n", "1", "1" },
        { "tab to Cancel, space", "35 key 9\n36 key 32\n", "0", "1" },
        { "no answer", "", "(none)", "(none)" },
    };
    fs::path game
        = makeGame("[dialog message=hi title=Question varname=f.r]\n[var name=f.after data=1]\n", true);
    for (const Case& c : cases) {
        GameRun run = play(game, c.input, 80);
        ASSERT_EQ(run.result.exitCode, 0) << c.name << run.result.stderrText;
        EXPECT_EQ(valueOf(run, "f.r"), c.result) << c.name;
        EXPECT_EQ(valueOf(run, "f.after"), c.after) << c.name;
    }
}

TEST(DialogRun, TheInputDialogWritesTheTextInTheGamesEncoding)
{
    struct Case {
        const char* name;
        bool utf8;
        const char* size;
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        { "utf-8, cut at four", true, " textfieldsize=4", "日本語テキスト", "日本語テ" },
        { "shift_jis, cut at four", false, " textfieldsize=4", "日本語テキスト", "日本語テ" },
        { "shift_jis, no limit", false, "", "ab日本語", "ab日本語" },
        { "utf-8, zero is no limit", true, " textfieldsize=0", "日本語テキスト", "日本語テキスト" },
    };
    for (const Case& c : cases) {
        fs::path game = makeGame(
            std::string("[dialog textfield=f.t") + c.size + " varname=f.r]\n[var name=f.after data=1]\n",
            c.utf8);
        GameRun run = play(game, std::string("5 text ") + c.typed + "\n40 key 13\n", 80);
        ASSERT_EQ(run.result.exitCode, 0) << c.name << run.result.stderrText;
        EXPECT_EQ(valueOf(run, "f.t"), c.stored) << c.name;
        EXPECT_EQ(valueOf(run, "f.r"), "1") << c.name;
        EXPECT_EQ(valueOf(run, "f.after"), "1") << c.name;
    }
}

TEST(DialogRun, TheDialogIsDrawnOverTheStage)
{
    fs::path game = makeGame("[dialog message=hi title=Question]\n", true);
    GameRun run = play(game, "", 5, true);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    std::string bytes = readFile(run.screenshot);
    CSurface picture;
    CPng png;
    ASSERT_FALSE(png.decode(picture, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    picture.lock();
    auto rgb = [&](int x, int y) { return static_cast<std::uint32_t>(picture.getPixel(x, y)) & 0xFFFFFFu; };
    EXPECT_EQ(rgb(283, 277), 0xF0F0F0u); // the face beside the text
    EXPECT_EQ(rgb(515, 252), 0x2B3A55u); // the caption
    EXPECT_EQ(rgb(100, 100), 0x000000u); // the stage around it
}

TEST(DialogRun, InGameInputTakesCompositionAndConfirmsOnEnter)
{
    fs::path game = makeGame("[ime default=ab varname=f.t]\n[var name=f.after data=1]\n", true);
    struct Case {
        const char* name;
        const char* input;
        const char* text;
        const char* after;
    };
    const Case cases[] = {
        { "composition is not yet text", "5 compose かな\n", "ab", "(none)" },
        { "confirmed, a backspace, enter", "5 compose かな\n6 text 漢字\n7 key 8\n10 key 13\n", "ab漢", "1" },
    };
    for (const Case& c : cases) {
        GameRun run = play(game, c.input, 30);
        ASSERT_EQ(run.result.exitCode, 0) << c.name << run.result.stderrText;
        EXPECT_EQ(valueOf(run, "f.t"), c.text) << c.name;
        EXPECT_EQ(valueOf(run, "f.after"), c.after) << c.name;
    }
}

TEST(DialogRun, TheTextFieldIgnoresEnterForASecond)
{
    fs::path game = makeGame(
        "[ime type=field left=10 top=10 width=200 height=24 varname=f.t]\n[var name=f.after data=1]\n",
        false);
    struct Case {
        const char* input;
        const char* after;
    };
    for (const Case& c : { Case { "5 text hello\n30 key 13\n", "(none)" },
             Case { "5 text hello\n30 key 13\n70 key 13\n", "1" } }) {
        GameRun run = play(game, c.input, 90);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        EXPECT_EQ(valueOf(run, "f.t"), "hello") << c.input;
        EXPECT_EQ(valueOf(run, "f.after"), c.after) << c.input;
    }
}

TEST(DialogRun, TouchesClickOnlyWhenTheyAreTaps)
{
    fs::path game = makeGame("[var name=f.step data=1]\n[@]\n[var name=f.step data=2]\n", true);
    struct Case {
        const char* name;
        const char* input;
        const char* step;
    };
    const Case cases[] = {
        { "tap", "10 touch 320 240\n", "2" },
        // Downwards: the flick keys to the right and left skip and hide, which would pass
        // the click wait by themselves.
        { "flick",
            "10 touchdown 0 100 100\n11 touchmove 0 100 160\n12 touchmove 0 100 220\n13 touchup 0 100 220\n",
            "1" },
        { "slow drag",
            "10 touchdown 0 100 100\n30 touchmove 0 160 100\n50 touchmove 0 220 100\n51 touchup 0 220 100\n",
            "2" },
        { "two fingers",
            "10 touchdown 0 100 100\n11 touchdown 1 200 100\n13 touchup 0 100 100\n13 touchup 1 200 100\n",
            "1" },
    };
    for (const Case& c : cases) {
        GameRun run = play(game, c.input, 70);
        ASSERT_EQ(run.result.exitCode, 0) << c.name << run.result.stderrText;
        EXPECT_EQ(valueOf(run, "f.step"), c.step) << c.name;
    }
}

TEST(DialogRun, TouchesDuringADialogChangeNoKey)
{
    // A tap on the stage while the dialog is open does not reach the click wait after it.
    fs::path game
        = makeGame("[dialog message=hi]\n[var name=f.step data=1]\n[@]\n[var name=f.step data=2]\n", true);
    GameRun run = play(game, "10 touch 100 100\n40 key 13\n", 70);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(valueOf(run, "f.step"), "1");
}

// The column inside [left, right] that is black over rows top to bottom: the caret, since
// the typed '=' have no upright stroke and the box is white around them; -1 for none.
int caretColumn(const fs::path& screenshot, int left, int right, int top, int bottom)
{
    std::string bytes = readFile(screenshot);
    CSurface picture;
    CPng png;
    if (png.decode(picture, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
        return -1;
    picture.lock();
    for (int x = left; x <= right; ++x) {
        bool black = true;
        for (int y = top; y <= bottom && black; ++y)
            black = (picture.getPixel(x, y) & 0xFFFFFF) == 0;
        if (black)
            return x;
    }
    return -1;
}

// Sixty '=' are far wider than the text field (at 10, 10, 200 x 24) or the input dialog's box
// (at 290, 282, 220 x 20 on the stage): the line scrolls so that the caret stays in view, at
// the right edge after typing, at the left after Home, back at the right after End.
TEST(DialogRun, ALongLineScrollsToKeepTheCaretInView)
{
    const std::string typed = "5 text " + std::string(60, '=') + "\n";
    struct Case {
        const char* name;
        const char* script;
        const char* keys;
        int left, right, top, bottom; // where the caret may be
        int column;
    };
    const Case cases[] = {
        { "field, typed", "[ime type=field left=10 top=10 width=200 height=24 varname=f.t]\n", "", 11, 208,
            12, 31, 207 },
        { "field, home", "[ime type=field left=10 top=10 width=200 height=24 varname=f.t]\n", "6 key 36\n",
            11, 208, 12, 31, 12 },
        { "field, home and end", "[ime type=field left=10 top=10 width=200 height=24 varname=f.t]\n",
            "6 key 36\n7 key 35\n", 11, 208, 12, 31, 207 },
        { "dialog, typed", "[dialog textfield=f.t]\n", "", 292, 507, 284, 299, 507 },
        { "dialog, home", "[dialog textfield=f.t]\n", "6 key 36\n", 292, 507, 284, 299, 294 },
    };
    for (const Case& c : cases) {
        fs::path game = makeGame(c.script, true);
        GameRun run = play(game, typed + c.keys, 12, true);
        ASSERT_EQ(run.result.exitCode, 0) << c.name << run.result.stderrText;
        EXPECT_EQ(caretColumn(run.screenshot, c.left, c.right, c.top, c.bottom), c.column) << c.name;
    }
}

// The window's close button while a dialog is open: with a window-button action the dialog
// closes unanswered, the action runs and the game goes on; without one the game ends there.
TEST(DialogRun, TheCloseButtonClosesAnOpenDialog)
{
    struct Case {
        const char* name;
        const char* script;
        const char* result;
        const char* closed;
        const char* after;
    };
    const Case cases[] = {
        { "taken by the game",
            "[setonwindowbutton call=1 label=closed]\n[dialog varname=f.r message=hi]\n"
            "[var name=f.after data=1]\n[stop]\n*closed\n[var name=f.closed data=1]\n[return]\n",
            "(none)", "1", "1" },
        { "not taken", "[dialog varname=f.r message=hi]\n[var name=f.after data=1]\n", "(none)", "(none)",
            "(none)" },
    };
    for (const Case& c : cases) {
        // Enter after the close would answer a dialog that was still open.
        GameRun run = play(makeGame(c.script, true), "20 close\n50 key 13\n", 80);
        ASSERT_EQ(run.result.exitCode, 0) << c.name << run.result.stderrText;
        EXPECT_EQ(valueOf(run, "f.r"), c.result) << c.name;
        EXPECT_EQ(valueOf(run, "f.closed"), c.closed) << c.name;
        EXPECT_EQ(valueOf(run, "f.after"), c.after) << c.name;
    }
}

// A turned screen runs the direction-change action once per change, with the new and the
// previous direction in the status variables; turning to where it already is runs nothing.
TEST(TouchRun, ScreenTurnsRunTheDirectionActionOncePerChange)
{
    fs::path game = makeGame("[var name=f.n data=0]\n[setondirchg call=1 label=turned]\n*wait\n[stop]\n"
                             "[jump label=wait]\n*turned\n[var name=f.n data=$f.n+1]\n[return]\n",
        true);
    struct Case {
        const char* input;
        const char* runs;
        const char* direction;
        const char* previous;
    };
    const Case cases[] = {
        { "5 direction 0\n", "0", "(none)", "(none)" },
        { "5 direction 1\n10 direction 1\n15 direction 2\n", "2", "2", "1" },
        { "5 direction 3\n10 direction 0\n", "2", "0", "3" },
    };
    for (const Case& c : cases) {
        GameRun run = play(game, c.input, 30);
        ASSERT_EQ(run.result.exitCode, 0) << c.input << run.result.stderrText;
        EXPECT_EQ(valueOf(run, "f.n"), c.runs) << c.input;
        EXPECT_EQ(valueOf(run, "s.status.screendirection"), c.direction) << c.input;
        EXPECT_EQ(valueOf(run, "s.status.screendirectionprevious"), c.previous) << c.input;
    }
}

} // namespace
} // namespace velmora::test
