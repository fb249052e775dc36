// End to end: links in message text with IPAGothic 24 through the headless runner: the pulse
// under the pointer, clicks that jump, call or run a handler, the link tags, wrapped and ruby
// links, the page log, and clicks on a page that is leaving or was copied.
#include "stage/layertags_run.h"

namespace velmora::test {
namespace {

// A 240-wide area at the origin: ten full-width characters a line. A line is 40 high: ruby
// row 0..8, the glyph row 8..32, then 8 pixels of spacebottom that belong to the cell.
const std::string kSetUp
    = "[fontdefault face=IPAGothic rubyface=IPAGothic size=24 rubysize=8 left=0 top=0 width=240 "
      "height=200 spacebottom=8]\n"
      "[chgmsg id=m]\n";

// Below the glyphs of the first line, inside the first character's cell: black unless lit.
constexpr int kCellX = 12;
constexpr int kCellY = 36;

TagRunOptions stage320(std::string input, int frames, bool screenshot = false)
{
    TagRunOptions options;
    options.width = 320;
    options.height = 240;
    options.input(std::move(input)).frames(frames);
    if (screenshot)
        options.screenshot();
    return options;
}

std::string value(const TagRun& run, const std::string& name)
{
    auto it = run.vars.find(name);
    return it == run.vars.end() ? "" : it->second;
}

int green(const TagRun& run, int x, int y)
{
    return int((run.rgb(x, y) >> 8) & 0xFF);
}

TEST(LinkRunTest, ThePointerLightsTheLinkAndLeavingLetsThePulseFallBack)
{
    const std::string script = kSetUp + "[link label=hit]あいう[/link]えお\n[stop]\n*hit\n[stop]\n";
    struct Case {
        const char* name;
        std::string input;
        int frames;
        int low; // the cell's brightness lies in [low, high]
        int high;
    };
    // The pulse starts the frame after the pointer arrives (frame 6, 1100 ms) and peaks
    // 500 ms later, near frame 36. Leaving on the rising leg lets it reach the peak and fall
    // to nothing 500 ms after that.
    const Case cases[] = {
        { "untouched", "", 36, 0, 0 },
        { "rising", "5 move 12 36\n", 20, 30, 100 },
        { "at the peak", "5 move 12 36\n", 37, 110, 135 },
        { "left, still rising to the peak", "5 move 12 36\n10 move 300 200\n", 37, 110, 135 },
        { "left, faded out", "5 move 12 36\n10 move 300 200\n", 90, 0, 0 },
        { "over plain text", "5 move 100 36\n", 37, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagRun run = runTagScript(script, stage320(c.input, c.frames, true));
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        ASSERT_TRUE(run.screenshot);
        const int lit = green(run, kCellX, kCellY);
        EXPECT_GE(lit, c.low);
        EXPECT_LE(lit, c.high);
        EXPECT_EQ(value(run, "f.hit"), "");
    }
}

TEST(LinkRunTest, AClickRunsTheLinksJumpCallOrHandlerAndAClickBesideItNothing)
{
    const std::string tail = "*hit\n[var name=f.hit data=1]\n[stop]\n"
                             "*sub\n[var name=f.called data=$f.called+1]\n[return]\n";
    struct Case {
        const char* name;
        std::string link;
        std::string input;
        const char* hit;
        const char* called;
        const char* handled;
        const char* boot; // how often the script's first line ran
    };
    const Case cases[] = {
        { "jump", "[link label=hit]", "5 click 30 20\n", "1", "", "", "1" },
        // The cell reaches into the line spacing below the glyphs.
        { "jump from the spacing", "[link label=hit]", "5 click 30 38\n", "1", "", "", "1" },
        { "call returns to the stop", "[link label=sub call=1]", "5 click 30 20\n", "", "1", "", "1" },
        // A handler alone runs where the script stands; the script does not start over.
        { "handler", "[link handler=var name=f.h data=7]", "5 click 30 20\n", "", "", "7", "1" },
        { "beside the link", "[link label=hit]", "5 click 100 20\n", "", "", "", "1" },
        { "above the glyph row", "[link label=hit]", "5 click 30 4\n", "", "", "", "1" },
        { "no click", "[link label=hit]", "", "", "", "", "1" },
        // After a click the page's links are inert: a second click does nothing.
        { "called twice", "[link label=sub call=1]", "5 click 30 20\n15 click 30 20\n", "", "1", "", "1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script
            = "[var name=f.boot data=$f.boot+1]\n" + kSetUp + c.link + "あいう[/link]えお\n[stop]\n" + tail;
        TagRun run = runTagScript(script, stage320(c.input, 25));
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        EXPECT_EQ(value(run, "f.hit"), c.hit);
        EXPECT_EQ(value(run, "f.called"), c.called);
        EXPECT_EQ(value(run, "f.h"), c.handled);
        EXPECT_EQ(value(run, "f.boot"), c.boot);
        EXPECT_FALSE(run.logHas("未知のタグ"));
    }
}

TEST(LinkRunTest, TheLinkTagsTurnTheLinksOffAndOn)
{
    const std::string sub = "*sub\n[var name=f.called data=$f.called+1]\n";
    struct Case {
        const char* name;
        std::string before; // after the text, before the stop
        std::string inSub; // before the sub's return
        const char* input;
        const char* called;
    };
    const Case cases[] = {
        { "linkdisable", "[linkdisable]", "", "5 click 30 20\n", "" },
        { "linkdisable then linkenable", "[linkdisable][linkenable]", "", "5 click 30 20\n", "1" },
        { "linkdisable then linkreset", "[linkdisable][linkreset]", "", "5 click 30 20\n", "1" },
        // The other link of the page stays inert after a click until linkenable.
        { "second link after a click", "", "", "5 click 30 20\n15 click 130 20\n", "1" },
        { "second link after linkenable", "", "[linkenable]", "5 click 30 20\n15 click 130 20\n", "2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = kSetUp
            + "[link label=sub call=1]あいう[/link]と[link label=sub call=1]かき[/link]\n" + c.before
            + "\n[stop]\n" + sub + c.inSub + "\n[return]\n";
        TagRun run = runTagScript(script, stage320(c.input, 25));
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        EXPECT_EQ(value(run, "f.called"), c.called);
    }
}

TEST(LinkRunTest, AWrappedLinkAndARubyLinkTakeThePointerOnEveryCharacter)
{
    // Thirteen characters: ten on the first line (y 0..40), three on the second (40..80).
    const std::string wrapped = kSetUp
        + "[link label=hit]あいうえおかきくけこさしす[/link]\n[stop]\n*hit\n"
          "[var name=f.hit data=$f.hit+1]\n[stop]\n";
    // The ruby (three 8-pixel characters) is spread over the 48-pixel base: at x 6, 20, 34.
    const std::string ruby = kSetUp
        + "[link label=hit][ruby text=るびい]漢字[/ruby][/link]\n[stop]\n*hit\n"
          "[var name=f.hit data=$f.hit+1]\n[stop]\n";
    struct Case {
        const char* name;
        const std::string& script;
        const char* input;
        const char* hit;
    };
    const Case cases[] = {
        { "first line", wrapped, "5 click 200 20\n", "1" },
        { "second line", wrapped, "5 click 60 60\n", "1" },
        { "after the second line", wrapped, "5 click 100 60\n", "" },
        { "ruby character", ruby, "5 click 22 4\n", "1" },
        { "base character", ruby, "5 click 40 20\n", "1" },
        { "between ruby characters", ruby, "5 click 16 4\n", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagRun run = runTagScript(c.script, stage320(c.input, 20));
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        EXPECT_EQ(value(run, "f.hit"), c.hit);
    }

    // Pointing at the second line lights the first one too.
    TagRun lit = runTagScript(wrapped, stage320("5 move 60 60\n", 37, true));
    ASSERT_TRUE(lit.screenshot);
    EXPECT_GT(green(lit, kCellX, kCellY), 100);
    EXPECT_GT(green(lit, 60, 76), 100);
}

TEST(LinkRunTest, LinksStandInThePageLogAndALinkLeftOpenEndsAtTheNextLayout)
{
    const std::string script = kSetUp
        + "[link label=hit]あ[/link]い[link label=hit]う[@]え\n"
          "[var name=f.tags system=get_message_tags id=m]\n[stop]\n*hit\n"
          "[var name=f.hit data=1]\n[stop]\n";
    // The open link ends when the click wait lays the text out: "え" (x 72..96) is plain.
    struct Case {
        const char* name;
        const char* input;
        const char* hit;
    };
    const Case cases[] = { { "open link", "5 click 1 1\n10 click 54 20\n", "1" },
        { "after the layout", "5 click 1 1\n10 click 80 20\n", "" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagRun run = runTagScript(script, stage320(c.input, 20));
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        EXPECT_EQ(value(run, "f.hit"), c.hit);
        EXPECT_EQ(value(run, "f.tags.size"), "7");
        EXPECT_EQ(value(run, "f.tags.0"), "link,file,main.iet,label,hit");
        EXPECT_EQ(value(run, "f.tags.1"), "print,data,あ");
        EXPECT_EQ(value(run, "f.tags.2"), "/link");
        EXPECT_EQ(value(run, "f.tags.4"), "link,file,main.iet,label,hit");
    }
}

// A click on a page that is animating out, or on a layer that was copied and freed, must
// not reach links that are gone.
TEST(LinkRunTest, AClickOnALeavingOrReplacedPageNeverReachesAFreedLink)
{
    const std::string leaving = kSetUp
        + "[scetween mode=add type=out param=alpha diff=-255 time=3000]\n"
          "[link label=hit]あいう[/link]\n[rp]\n[stop]\n*hit\n"
          "[var name=f.hit data=1]\n[stop]\n";
    // The second chgmsg with layered=1 replaces the layer in the tree by a copy; the flip
    // frees the original.
    const std::string replaced = kSetUp
        + "[chgmsg id=p layered=1]\n[font left=0 top=0 width=240 height=200]\n"
          "[link label=hit]あいう[/link]\n[chgmsg id=p layered=1]\n[flip]\n"
          "[stop]\n*hit\n[var name=f.hit data=$f.hit+1]\n[stop]\n";
    struct Case {
        const char* name;
        const std::string& script;
        const char* hit;
    };
    const Case cases[] = { { "leaving page: the click is dropped", leaving, "" },
        { "copied layer: its own link runs once", replaced, "1" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagRun run = runTagScript(c.script, stage320("3 move 30 20\n5 click 30 20\n8 click 30 20\n", 20));
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        EXPECT_EQ(value(run, "f.hit"), c.hit);
    }
}

} // namespace
} // namespace velmora::test
