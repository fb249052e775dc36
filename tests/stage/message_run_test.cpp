// End to end: message tags run through the engine binary with IPAGothic, read back through
// get_message_layer_width/height, get_message_tags, s.overflowed, the log and screenshots.
#include "render/png_loader.h"
#include "render/surface.h"
#include "support/game_runner.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The message games run with full logging and a picture of the last frame.
GameRun runGame(const std::string& game, const std::string& input, int frames)
{
    return test::runGame(game, input, { "-debuglevel", "3", "-frames", std::to_string(frames) }, true);
}

int countLinesWith(const std::vector<std::string>& log, const std::string& fragment)
{
    return static_cast<int>(std::count_if(log.begin(), log.end(),
        [&](const std::string& line) { return line.find(fragment) != std::string::npos; }));
}

// Every tag the fixtures use is known to the engine.
bool namesAnUnknownTag(const GameRun& run)
{
    return countLinesWith(run.log, "未知のタグ") > 0;
}

// The bright (text) pixels of a screenshot inside a band of rows.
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

    // Brightest green channel in rows [top, bottom) and columns [left, right).
    int brightest(int top, int bottom, int left = 0, int right = 1 << 30)
    {
        int best = 0;
        for (int y = top; y < bottom && y < surface_.getHeight(); ++y)
            for (int x = left; x < right && x < surface_.getWidth(); ++x)
                best = std::max(best, static_cast<int>((surface_.getPixel(x, y) >> 8) & 0xFF));
        return best;
    }

    // Leftmost and rightmost column with a pixel brighter than half in rows [top, bottom);
    // {-1, -1} when there is none.
    std::pair<int, int> inkColumns(int top, int bottom)
    {
        std::pair<int, int> span { -1, -1 };
        for (int y = top; y < bottom && y < surface_.getHeight(); ++y)
            for (int x = 0; x < surface_.getWidth(); ++x)
                if (((surface_.getPixel(x, y) >> 8) & 0xFF) > 128) {
                    span.first = span.first < 0 ? x : std::min(span.first, x);
                    span.second = std::max(span.second, x);
                }
        return span;
    }

private:
    CSurface surface_;
    bool failed_ = true;
};

// ---- layout through the tags (one run, one page per case)

class MessageLayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { run_ = new GameRun(runGame("msg_layout", "", 20)); }
    static void TearDownTestSuite()
    {
        delete run_;
        run_ = nullptr;
    }
    static GameRun* run_;
};

GameRun* MessageLayoutTest::run_ = nullptr;

struct SizeCase {
    const char* name;
    const char* width; // nullptr: not checked
    const char* height; // nullptr: not checked
};

// IPAGothic 24: a full-width character advances 24, ASCII 12; a line is 8 (ruby) + 24 high;
// the area is 640 wide, so 26 full-width characters fill a line.
TEST_F(MessageLayoutTest, LinesBreakByTheRulesOfEachCase)
{
    ASSERT_EQ(run_->result.exitCode, 0) << run_->result.stderrText;
    const SizeCase cases[] = {
        { "break", "624", "64" }, // 26 on the first line, 4 on the second
        { "hang", "648", "64" }, // 。 hangs past the edge on the first line
        { "nohang", "600", "64" }, // hanging off: は goes down with 。
        { "opener", "600", "64" }, // 「 moves down with あ
        { "rtrule", "624", "64" }, // after rt, 。 starts the line
        { "word", "600", "64" }, // "hello" moves whole
        { "toolong", "72", "32" }, // the word is dropped, あいう stays
        // 「 and fifty characters and 」: indented, the second line holds one character
        // less, so 」 hangs there and a third line begins; without the pair it all fits.
        { "indent", "648", "96" }, { "noindent", "624", "64" },
        // An outline adds a pixel on each side of every glyph and 4 to the line, a shadow
        // one pixel to the right and 2 to the line.
        { "plain", "72", "32" }, { "outline", "78", "36" }, { "shadow", "75", "34" },
        { "wideruby", "80", nullptr }, // ten 8-pixel ruby characters over one character
        { "narrowruby", "48", nullptr }, // one ruby character over two
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = "f." + std::string(c.name);
        if (c.width) {
            EXPECT_EQ(run_->vars[prefix + ".w"], c.width);
        }
        if (c.height) {
            EXPECT_EQ(run_->vars[prefix + ".h"], c.height);
        }
    }
}

TEST_F(MessageLayoutTest, AWordTooLongForAnyLineIsLoggedAndWhatWasPrintedIsRecorded)
{
    EXPECT_EQ(countLinesWith(run_->log,
                  "このシナリオブロックは単体で一行に収まらないため無視されます。("
                  "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijえお)"),
        1);
    // The backlog and a loaded save rebuild the page from this log: あいう was shown.
    EXPECT_EQ(run_->vars["f.toolong.tags.size"], "1");
    EXPECT_EQ(run_->vars["f.toolong.tags.0"], "print,data,あいう");
}

TEST_F(MessageLayoutTest, RubyStandsInThePageLogAroundItsBase)
{
    EXPECT_EQ(run_->vars["f.narrowruby.tags.size"], "3");
    EXPECT_EQ(run_->vars["f.narrowruby.tags.0"], "ruby,text,じ");
    EXPECT_EQ(run_->vars["f.narrowruby.tags.1"], "print,data,漢字");
    EXPECT_EQ(run_->vars["f.narrowruby.tags.2"], "/ruby");
    EXPECT_FALSE(namesAnUnknownTag(*run_));
}

TEST(MessageRubyPictureTest, RubyAndBaseSpreadOverEachOther)
{
    GameRun run = runGame("msg_ruby", "", 5);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    Picture picture(run.screenshot);
    ASSERT_FALSE(picture.failed());
    // Rows: ruby 0..8, text 8..32 inside each 100-pixel band.
    auto [plainLeft, plainRight] = picture.inkColumns(108, 132);
    ASSERT_GE(plainLeft, 0);
    // Ten 8-pixel ruby characters (80) over one 24-pixel one: gap (80 - 24) / 2 = 28.
    auto [wideLeft, wideRight] = picture.inkColumns(8, 32);
    EXPECT_EQ(wideLeft, plainLeft + 28);
    EXPECT_EQ(wideRight, plainRight + 28);
    auto [rubyLeft, rubyRight] = picture.inkColumns(0, 8);
    EXPECT_LT(rubyLeft, 8);
    EXPECT_GT(rubyRight, 72);
    // One ruby character over two base ones (48): gap (48 - 8) / 2 = 20.
    auto [narrowLeft, narrowRight] = picture.inkColumns(200, 208);
    EXPECT_GE(narrowLeft, 20);
    EXPECT_LE(narrowRight, 28);
    EXPECT_EQ(picture.inkColumns(208, 232).first, plainLeft);
}

// ---- overflow and paging

struct OverflowCase {
    const char* name;
    const char* input;
    bool continued;
};

class MessageOverflowTest : public ::testing::TestWithParam<OverflowCase> { };

TEST_P(MessageOverflowTest, AFullPageWaitsForAClickThenShowsTheRestOnANewPage)
{
    const OverflowCase& c = GetParam();
    GameRun run = runGame("msg_overflow", c.input, 30);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["s.overflowed"], "1");
    EXPECT_EQ(countLinesWith(run.log, "メッセージレイヤーがあふれました。(おわり)"), 1);
    if (!c.continued) {
        EXPECT_EQ(run.vars.count("f.done"), 0u);
        return;
    }
    EXPECT_EQ(run.vars["f.done"], "1");
    EXPECT_EQ(run.vars["f.after.w"], "72");
    EXPECT_EQ(run.vars["f.after.h"], "32");
    EXPECT_EQ(run.vars["f.after.tags.size"], "1");
    EXPECT_EQ(run.vars["f.after.tags.0"], "print,data,おわり");
}

INSTANTIATE_TEST_SUITE_P(Clicks, MessageOverflowTest,
    ::testing::Values(OverflowCase { "NoClickKeepsTheFullPage", "", false },
        OverflowCase { "ClickShowsTheRest", "10 click 5 5\n", true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageOverflowPictureTest, TheFullPageShowsThreeLinesAndNothingBelow)
{
    GameRun run = runGame("msg_overflow", "", 30);
    Picture picture(run.screenshot);
    ASSERT_FALSE(picture.failed());
    EXPECT_GT(picture.brightest(64, 96), 200); // the third line
    EXPECT_EQ(picture.brightest(96, 480), 0); // nothing past the area
}

TEST(MessageRubyOverflowTest, AnOverflowingRubyGroupMovesWholeToTheNextPage)
{
    GameRun run = runGame("msg_ruby_overflow", "10 click 5 5\n", 30);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["s.overflowed"], "1");
    EXPECT_EQ(countLinesWith(run.log, "メッセージレイヤーがあふれました。(漢字)"), 1);
    EXPECT_EQ(run.vars["f.done"], "1");
    EXPECT_EQ(run.vars["f.after.w"], "48");
    // The new page's log holds the whole group, so the backlog and a loaded save show it.
    EXPECT_EQ(run.vars["f.after.tags.size"], "3");
    EXPECT_EQ(run.vars["f.after.tags.0"], "ruby,text,かんじ");
    EXPECT_EQ(run.vars["f.after.tags.1"], "print,data,漢字");
    EXPECT_EQ(run.vars["f.after.tags.2"], "/ruby");
}

// ---- reveal tweens

struct RevealCase {
    const char* name;
    const char* input;
    bool secondLineShown;
};

class MessageRevealTest : public ::testing::TestWithParam<RevealCase> { };

// The fade-in takes a second; frame 14 is 4 frames into the second reveal.
TEST_P(MessageRevealTest, OnlyTheNewTextFadesInAndAClickFinishesIt)
{
    const RevealCase& c = GetParam();
    GameRun run = runGame("msg_reveal", c.input, 15);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    Picture picture(run.screenshot);
    ASSERT_FALSE(picture.failed());
    EXPECT_GT(picture.brightest(0, 32), 240) << "the first line was revealed before and stays";
    if (c.secondLineShown) {
        EXPECT_GT(picture.brightest(32, 64), 240);
    } else {
        EXPECT_LT(picture.brightest(32, 64), 64);
    }
    EXPECT_EQ(run.vars.count("f.done"), 0u); // completing a reveal keeps the click wait
}

INSTANTIATE_TEST_SUITE_P(Clicks, MessageRevealTest,
    ::testing::Values(RevealCase { "SecondRevealRunning", "5 click 5 5\n10 click 5 5\n", false },
        RevealCase { "ClickFinishesTheReveal", "5 click 5 5\n10 click 5 5\n12 click 5 5\n", true }),
    [](const auto& info) { return std::string(info.param.name); });

// Frame 30 is 500 ms after the @ of frame 0: characters 0-3 have faded in, 5-9 not yet.
TEST(MessageRevealDelayTest, EachCharacterStartsOneDelayStepAfterThePreviousOne)
{
    GameRun run = runGame("msg_reveal_delay", "", 31);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    Picture picture(run.screenshot);
    ASSERT_FALSE(picture.failed());
    for (int character = 0; character < 10; ++character) {
        SCOPED_TRACE(character);
        const int shown = picture.brightest(8, 32, character * 24, character * 24 + 24);
        if (character < 4) {
            EXPECT_GT(shown, 240);
        } else if (character > 4) {
            EXPECT_EQ(shown, 0);
        }
    }
}

TEST(MessageRevealFlowTest, TheNextClickAfterACompletedRevealContinues)
{
    GameRun run = runGame("msg_reveal", "5 click 5 5\n10 click 5 5\n12 click 5 5\n14 click 5 5\n", 20);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.done"], "1");
}

// ---- alignment

struct AlignCase {
    const char* name;
    int top;
    int firstShift; // where the first glyph sits, relative to left alignment
    int lastShift; // where the last glyph sits
};

TEST(MessageAlignTest, EachAlignmentPlacesTheLineInTheArea)
{
    GameRun run = runGame("msg_align", "", 5);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    Picture picture(run.screenshot);
    ASSERT_FALSE(picture.failed());
    auto [inkLeft, inkRight] = picture.inkColumns(0, 40);
    ASSERT_GE(inkLeft, 0);
    EXPECT_LT(inkLeft, 6); // left: the first glyph at x 0
    // あいう is 72 pixels wide in a 640-pixel area.
    const AlignCase cases[] = {
        { "center", 100, 284, 284 }, { "right", 200, 568, 568 },
        { "equalize", 300, 0, 568 }, // first block at 0, last ending at the right edge
    };
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto [left, right] = picture.inkColumns(c.top, c.top + 40);
        EXPECT_EQ(left, inkLeft + c.firstShift);
        EXPECT_EQ(right, inkRight + c.lastShift);
    }
}

} // namespace
} // namespace velmora::test
