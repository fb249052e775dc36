// End to end: the click-wait glyph through the headless runner with IPAGothic 24: homing
// behind the last character or on the next line, the page-end glyph before rp, fixed glyphs
// shown and hidden, and the back page left alone while a homing glyph shows.
#include "stage/layertags_run.h"

namespace velmora::test {
namespace {

constexpr std::uint32_t kRed = 0xFF0000u;
constexpr std::uint32_t kGreen = 0x00FF00u;
constexpr std::uint32_t kBlue = 0x0000FFu;

// The text area starts at (10, 10); a line is 32 high (ruby 8 + 24), ten characters of 24
// pixels a line. "gl" is an 8x8 red square, "gr" a green one, both hidden and committed.
const std::string kSetUp
    = "[fontdefault face=IPAGothic rubyface=IPAGothic size=24 rubysize=8 left=10 top=10 width=240 "
      "height=200]\n"
      "[lyc id=gl file=red.png]\n[lyprop id=gl left=100 top=150 visible=0]\n"
      "[lyc id=gr file=green.png]\n[lyprop id=gr left=120 top=150 visible=0]\n[flip]\n"
      "[chgmsg id=m]\n";

// The compositor may round a full channel down by one.
bool sameColour(std::uint32_t got, std::uint32_t want)
{
    for (int shift : { 0, 8, 16 }) {
        const int a = int((got >> shift) & 0xFF);
        const int b = int((want >> shift) & 0xFF);
        if (a < b - 2 || a > b + 2)
            return false;
    }
    return true;
}

TagRun runGlyph(const std::string& script, const std::string& input, int frames)
{
    TagRunOptions options;
    options.width = 320;
    options.height = 240;
    options.input(input).frames(frames).screenshot();
    options.files({ { "red.png", solidPng(8, 8, 0xFFFF0000u, ISurface::PIXEL_A8R8G8B8) },
        { "green.png", solidPng(8, 8, 0xFF00FF00u, ISurface::PIXEL_A8R8G8B8) },
        { "blue.png", solidPng(40, 40, 0xFF0000FFu, ISurface::PIXEL_A8R8G8B8) } });
    return runTagScript(kSetUp + script, options);
}

// Where the 8x8 square's centre must be, or (-1, -1) where it must not be anywhere.
struct Spot {
    int x;
    int y;
    std::uint32_t rgb;
};

TEST(GlyphRunTest, AHomingGlyphSitsBehindTheLastCharacterAndGoesOnTheClick)
{
    struct Case {
        const char* name;
        std::string script;
        std::string input;
        int frames;
        std::vector<Spot> spots;
    };
    // "あいう" ends at x 10 + 72; the glyph is 2 right and 4 down of the end of the text.
    const Case cases[] = {
        { "after the last character", "[glyph layer=gl left=2 top=4 homing=1]\nあいう[@]\n[stop]\n", "", 10,
            { { 87, 17, kRed }, { 104, 154, 0 } } },
        { "gone on the click", "[glyph layer=gl left=2 top=4 homing=1]\nあいう[@]\n[stop]\n",
            "5 click 300 230\n", 10, { { 87, 17, 0 }, { 104, 154, 0 } } },
        // A full line with hanging on: the glyph hangs past the right edge.
        { "hanging past a full line",
            "[glyph layer=gl left=2 top=4 homing=1]\nあいうえおかきくけこ[@]\n[stop]\n", "", 10,
            { { 255, 17, kRed } } },
        // Without hanging it goes to the start of the next line (one line, 32, lower).
        { "next line of a full line",
            "[font hung=0]\n[glyph layer=gl left=2 top=4 homing=1]\nあいうえおかきくけこ[@]\n[stop]\n", "",
            10, { { 15, 49, kRed }, { 255, 17, 0 } } },
        // After the click the glyph is back at its own place in the tree, hidden: a fixed glyph
        // shows it there.
        { "back in the tree",
            "[glyph layer=gl left=2 top=4 homing=1]\nあ[@]\n[glyph layer=gl homing=0]\nい[@]\n[stop]\n",
            "5 click 300 230\n", 10, { { 104, 154, kRed }, { 39, 17, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagRun run = runGlyph(c.script, c.input, c.frames);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        ASSERT_TRUE(run.screenshot);
        for (const Spot& spot : c.spots)
            EXPECT_PRED2(sameColour, run.rgb(spot.x, spot.y), spot.rgb) << spot.x << "," << spot.y;
        EXPECT_FALSE(run.logHas("未知のタグ"));
    }
}

TEST(GlyphRunTest, BeforeAPageEndThePageEndGlyphShows)
{
    const std::string script = "[glyph layer=gl rplayer=gr]\nあ[@]\nい[@][rp]\nう[@]\n[stop]\n";
    struct Case {
        const char* name;
        std::string input;
        std::uint32_t red;
        std::uint32_t green;
    };
    const Case cases[] = {
        { "click wait before text", "", kRed, 0 },
        { "click wait before rp", "5 click 300 230\n", 0, kGreen },
        { "after the page end", "5 click 300 230\n10 click 300 230\n", kRed, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagRun run = runGlyph(script, c.input, 15);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        EXPECT_PRED2(sameColour, run.rgb(104, 154), c.red);
        EXPECT_PRED2(sameColour, run.rgb(124, 154), c.green);
    }
}

TEST(GlyphRunTest, GlyphWithoutLayerSwitchesTheGlyphsOff)
{
    TagRun run = runGlyph("[glyph layer=gl rplayer=gr]\n[glyph]\nあ[@][rp]\n[stop]\n", "", 10);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.rgb(104, 154), 0u);
    EXPECT_EQ(run.rgb(124, 154), 0u);
}

// The script keeps a new background on the back page for its next transition; showing a
// homing glyph must not commit it early.
TEST(GlyphRunTest, AHomingGlyphLeavesTheBackPageAlone)
{
    const std::string script = "[lyc id=bg file=blue.png]\n[lyprop id=bg left=200 top=100]\n"
                               "[glyph layer=gl left=2 top=4 homing=1]\nあ[@]\n[flip]\n[stop]\n";
    TagRun shown = runGlyph(script, "", 10);
    ASSERT_EQ(shown.result.exitCode, 0) << shown.result.stderrText;
    EXPECT_PRED2(sameColour, shown.rgb(39, 17), kRed);
    EXPECT_EQ(shown.rgb(220, 120), 0u);

    // The click takes the glyph back; the flip then shows the background, and no glyph.
    TagRun flipped = runGlyph(script, "5 click 300 230\n", 10);
    ASSERT_EQ(flipped.result.exitCode, 0) << flipped.result.stderrText;
    EXPECT_EQ(flipped.rgb(39, 17), 0u);
    EXPECT_PRED2(sameColour, flipped.rgb(220, 120), kBlue);
    EXPECT_EQ(flipped.rgb(104, 154), 0u);
}

} // namespace
} // namespace velmora::test
