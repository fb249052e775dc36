// The backlog end to end: games made at test time run through the headless runner with
// IPAGothic; pages are read back through the queries, the tags and screenshots.
#include "render/png_loader.h"
#include "render/surface.h"
#include "sound/sound_fixtures.h"
#include "support/game_runner.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The message layer and the backlog layer share one geometry and font, so a page shown
// again in the backlog lands on the pixels it had when it was read.
constexpr const char* kSetup
    = R"([fontdefault face=IPAGothic rubyface=IPAGothic size=24 rubysize=8 left=20 top=300 width=600 height=160]
[fontinit]
[chgmsg id=backlog]
[fontinit]
[/chgmsg]
[backlog allow=1]
[rp]
)";

struct BacklogRunResult {
    RunResult result;
    std::map<std::string, std::string> vars;
    std::vector<std::string> log;
    std::filesystem::path screenshot;
};

std::filesystem::path makeGame(const std::string& script)
{
    std::filesystem::path dir = makeTempDir("game");
    writeFile(dir / "system.ini", "[WINDOWS]\nWIDTH=640\nHEIGHT=480\nCHARSET=UTF-8\n");
    writeFile(dir / "main.iet", std::string(kSetup) + script);
    // Half a second of tone: long enough to be playing a few frames after a click.
    writeFile(dir / "voice1.wav", makeWav(44100, 16, 1, pcm16(sine(44100, 1, 22050, 440))));
    return dir;
}

BacklogRunResult runGame(const std::string& script, int frames, const std::string& input = "")
{
    std::filesystem::path game = makeGame(script);
    std::filesystem::path out = makeTempDir("out");
    std::vector<std::string> args = { "-game", game.string(), "-headless", "-fsr", "-debuglevel", "2",
        "-frames", std::to_string(frames), "-dumpvars", (out / "vars.json").string(), "-log",
        (out / "log.txt").string(), "-screenshot", (out / "shot.png").string() };
    if (!input.empty()) {
        writeFile(out / "input.txt", input);
        args.push_back("-input");
        args.push_back((out / "input.txt").string());
    }
    BacklogRunResult run;
    run.result = runEngine(args);
    if (std::filesystem::exists(out / "vars.json"))
        run.vars = readDumpVars(out / "vars.json");
    if (std::filesystem::exists(out / "log.txt"))
        run.log = readLines(out / "log.txt");
    run.screenshot = out / "shot.png";
    return run;
}

std::string pages(int from, int to)
{
    std::string text;
    for (int i = from; i < to; ++i)
        text += "ページ" + std::to_string(i) + "\n[rp]\n";
    return text;
}

// The text pixels of a screenshot.
class Picture {
public:
    explicit Picture(const std::filesystem::path& file)
    {
        const std::string bytes = readFile(file);
        CPng png;
        failed_ = bytes.empty()
            || png.decode(surface_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    bool failed() const { return failed_; }
    // Rightmost column with a pixel brighter than half in rows [top, bottom); -1 when none.
    int inkRight(int top, int bottom)
    {
        int right = -1;
        for (int y = top; y < bottom && y < surface_.getHeight(); ++y)
            for (int x = 0; x < surface_.getWidth(); ++x)
                if (((surface_.getPixel(x, y) >> 8) & 0xFF) > 128)
                    right = std::max(right, x);
        return right;
    }
    bool samePixels(Picture& other)
    {
        if (surface_.getWidth() != other.surface_.getWidth()
            || surface_.getHeight() != other.surface_.getHeight())
            return false;
        for (int y = 0; y < surface_.getHeight(); ++y)
            for (int x = 0; x < surface_.getWidth(); ++x)
                if (surface_.getPixel(x, y) != other.surface_.getPixel(x, y))
                    return false;
        return true;
    }

private:
    CSurface surface_;
    bool failed_ = true;
};

TEST(BacklogRun, KeepsTheNewestHundredAndOnePages)
{
    BacklogRunResult run = runGame(pages(0, 120) + R"([font size=30][rt][/font][rp]
[var name=f.size system=get_backlog_size]
[var name=f.first system=get_backlog_tags page=0]
[var name=f.last system=get_backlog_tags page=100 allfont=1]
[var name=f.none system=get_backlog_tags page=101]
[backloglayer get_page_size=f.pages]
)",
        5);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    // 120 pages went in, the page without text did not; pages 0 to 18 fell out.
    EXPECT_EQ(run.vars["f.size"], "101");
    EXPECT_EQ(run.vars["f.pages"], "101");
    EXPECT_EQ(run.vars["f.first.size"], "1");
    EXPECT_EQ(run.vars["f.first.0"], "print,data,ページ19");
    EXPECT_EQ(run.vars["f.last.size"], "2");
    EXPECT_EQ(run.vars["f.last.0"].rfind("font,", 0), 0u) << run.vars["f.last.0"];
    EXPECT_EQ(run.vars["f.last.1"], "print,data,ページ119");
    EXPECT_EQ(run.vars.count("f.none.size"), 0u);
}

TEST(BacklogRun, TagsOfAPageWithRubyAndALink)
{
    BacklogRunResult run = runGame(R"([link label=there]Go[/link][ruby text=かん]漢[/ruby][rp]
[var name=f.t system=get_backlog_tags page=0]
*there
)",
        5);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    const std::map<std::string, std::string> expected = {
        { "f.t.size", "6" },
        { "f.t.0", "link,file,main.iet,label,there" },
        { "f.t.1", "print,data,Go" },
        { "f.t.2", "/link" },
        { "f.t.3", "ruby,text,かん" },
        { "f.t.4", "print,data,漢" },
        { "f.t.5", "/ruby" },
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(run.vars[key], value) << key;
}

TEST(BacklogRun, WritingFollowsWritebacklogAndTheRpFlag)
{
    BacklogRunResult run = runGame(R"(いち[rp]
[writebacklog]
に[rp]
さん[rp backlog=1]
[writebacklog mode=1]
よん[rp backlog=0]
ご[rp]
[var name=f.size system=get_backlog_size]
[var name=f.p1 system=get_backlog_tags page=1]
[backlog clear=1]
[var name=f.cleared system=get_backlog_size]
)",
        5);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.size"], "3"); // いち, さん, ご
    EXPECT_EQ(run.vars["f.p1.0"], "print,data,さん");
    EXPECT_EQ(run.vars["f.cleared"], "0");
}

// The last page read, and the same page opened in the backlog once its page animation ended.
TEST(BacklogRun, OpeningShowsTheLastPageAsItWasRead)
{
    const std::string lastPage = "あいうえお[rt]かきくけこ";
    BacklogRunResult read = runGame(pages(0, 3) + lastPage + "[@]\n", 20);
    ASSERT_EQ(read.result.exitCode, 0) << read.result.stderrText;
    BacklogRunResult opened
        = runGame("[scetween mode=add type=backlog_down_in param=alpha diff=-255 time=200]\n" + pages(0, 3)
                + lastPage + "[@][rp][@]\n",
            60, "5 click 600 50\n10 key 38\n");
    ASSERT_EQ(opened.result.exitCode, 0) << opened.result.stderrText;
    Picture before(read.screenshot);
    Picture after(opened.screenshot);
    ASSERT_FALSE(before.failed());
    ASSERT_FALSE(after.failed());
    EXPECT_GT(after.inkRight(300, 380), 20);
    EXPECT_TRUE(after.samePixels(before));
}

struct TurnCase {
    const char* name;
    const char* input;
    int expectedPage; // -1: the backlog closed
};

// Pages of 1, 3 and 6 characters: the ink's right edge tells which one is shown.
TEST(BacklogRun, KeysAndWheelTurnPages)
{
    const TurnCase cases[] = {
        { "open shows the newest", "5 key 38\n", 2 },
        { "up goes back", "5 key 38\n10 key 38\n", 1 },
        { "up at the oldest stays", "5 key 38\n10 key 38\n15 key 38\n20 key 38\n", 0 },
        { "down comes forward", "5 key 38\n10 key 38\n15 key 38\n20 key 40\n", 1 },
        { "down on the newest closes", "5 key 38\n10 key 40\n", -1 },
        { "escape closes", "5 key 38\n10 key 27\n", -1 },
        { "wheel up opens and goes back", "5 wheel 1\n10 wheel 1\n", 1 },
        { "wheel down comes forward", "5 wheel 1\n10 wheel 1\n15 wheel 1\n20 wheel -1\n", 1 },
    };
    const int rightEdge[] = { 20 + 24, 20 + 72, 20 + 144 };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        BacklogRunResult run = runGame("あ[rp]あいう[rp]あいうえおか[rp][@]\n", 30, c.input);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        Picture shot(run.screenshot);
        ASSERT_FALSE(shot.failed());
        const int right = shot.inkRight(300, 340);
        if (c.expectedPage < 0) {
            EXPECT_EQ(right, -1);
        } else {
            EXPECT_LE(right, rightEdge[c.expectedPage]);
            EXPECT_GT(right, rightEdge[c.expectedPage] - 24);
        }
    }
}

// Closing the backlog runs its event block; a refused open (nothing stored) changes nothing.
TEST(BacklogRun, ClosingRunsTheBacklogOutEvent)
{
    const char* script = R"([setonbacklogout label=closed call=1]
あ[@]
[var name=f.done data=1]
[stop]
*closed
[var name=f.closed data=1]
[return]
)";
    BacklogRunResult opened
        = runGame(std::string("いい[rp]") + script, 40, "5 key 38\n10 key 27\n15 click 600 50\n");
    ASSERT_EQ(opened.result.exitCode, 0) << opened.result.stderrText;
    EXPECT_EQ(opened.vars["f.closed"], "1");
    EXPECT_EQ(opened.vars["f.done"], "1");
    BacklogRunResult refused = runGame(script, 40, "5 key 38\n10 key 27\n15 click 600 50\n");
    ASSERT_EQ(refused.result.exitCode, 0) << refused.result.stderrText;
    EXPECT_EQ(refused.vars.count("f.closed"), 0u);
    EXPECT_EQ(refused.vars["f.done"], "1");
}

// The hide set fades out while the backlog is open and back in after; the companion layer
// of the message layer shows only while it is open.
TEST(BacklogRun, HiddenAndCompanionLayersFollowTheBacklog)
{
    BacklogRunResult run = runGame(R"([lyc id=face width=10 height=10 color=0xFF0000]
[lyc id=frame width=10 height=10 color=0x00FF00]
[lyprop id=frame visible=0]
[flip]
[backlog hide=face layer=frame]
いい[rp]
あ[@]
[var name=f.face system=get_layer_info id=face]
[var name=f.frame system=get_layer_info id=frame]
)",
        90, "5 key 38\n75 key 27\n77 click 600 50\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    // Faded out over a second, then fading in again from transparent when it closed.
    EXPECT_LT(std::stoi(run.vars["f.face.alpha"]), 64);
    EXPECT_EQ(run.vars["f.face.visible"], "1");
    EXPECT_EQ(run.vars["f.frame.visible"], "0");
}

TEST(BacklogRun, AVoiceLinkPlaysThePageVoiceAgain)
{
    // The voice is stopped before the click wait; only the backlog's link can start it again.
    BacklogRunResult run = runGame(R"([voice id=v file=voice1.wav]あいう[/voice]えお[rp]
[var name=f.tags system=get_backlog_tags page=0]
[sestop id=v]
[@]
[var name=f.replayed system=get_sound_info id=v]
[var name=f.after system=get_message_tags id=""]
)",
        40, "5 key 38\n10 click 40 316\n14 key 27\n18 click 600 50\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.tags.size"], "4");
    EXPECT_EQ(run.vars["f.tags.0"], "voice,file,voice1.wav,id,v");
    EXPECT_EQ(run.vars["f.tags.2"], "/voice");
    EXPECT_EQ(run.vars["f.replayed.playing"], "1");
    // Replaying records nothing on the page that is being written.
    EXPECT_EQ(run.vars["f.after.size"], "0");
}

TEST(BacklogRun, ScrollViewLaysPagesOutAndClampsItsTop)
{
    BacklogRunResult run = runGame(
        pages(0, 30) + R"([backloglayer set_margin_top=10 set_margin_middle=5 set_margin_bottom=10 bind=1]
[flip]
[wait time=100]
[backloglayer get_scroll_max=f.smax get_displayed_page_min=f.min get_displayed_page_max=f.max]
[backloglayer page=0 get_page_offset=f.off0]
[backloglayer page=1 get_page_offset=f.off1]
[backloglayer page=29 get_page_offset=f.off29 get_page_annotation=f.ann]
[lyprop id=backlog top=100]
[wait time=100]
[backloglayer get_displayed_page_min=f.topmin get_displayed_page_max=f.topmax]
[var name=f.top system=get_layer_info id=backlog]
[backloglayer clear=1 get_page_size=f.kept]
[backloglayer bind=0 get_displayed_page_min=f.unbound]
)",
        60);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    const int off0 = std::stoi(run.vars["f.off0"]);
    EXPECT_EQ(off0, 10);
    const int step = std::stoi(run.vars["f.off1"]) - off0; // page height + 1 + middle margin
    EXPECT_GT(step, 20);
    EXPECT_EQ(std::stoi(run.vars["f.off29"]), 10 + 29 * step);
    // Content: 30 steps and the bottom margin; the newest page sits at the bottom.
    EXPECT_EQ(std::stoi(run.vars["f.smax"]), 480 - (10 + 30 * step + 10));
    EXPECT_EQ(run.vars["f.max"], "29");
    const int shown = 29 - std::stoi(run.vars["f.min"]) + 1;
    EXPECT_GE(shown * step, 480 - step);
    EXPECT_LE(shown * step, 480 + 2 * step);
    // A positive top is held at 0: the oldest pages come into view.
    EXPECT_EQ(run.vars["f.top.top"], "0");
    EXPECT_EQ(run.vars["f.topmin"], "0");
    EXPECT_LT(std::stoi(run.vars["f.topmax"]), 29);
    // clear waits while a view shows pages; unbinding closes the view.
    EXPECT_EQ(run.vars["f.kept"], "30");
    EXPECT_EQ(run.vars["f.unbound"], "-1");
}

} // namespace
} // namespace velmora::test
