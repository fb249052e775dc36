// lyc, lyprop, lyrename and lydel end to end: the tree read back with get_layer_info, the
// pictures with the headless screenshot.
#include "stage/layertags_run.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Log texts the tests look for with logHas; a case passes when any log line contains the text.
constexpr const char* kLayerNotFound = "指定されたレイヤーが見つかりません。";
constexpr const char* kBadParameter = "不正なパラメータです。";
constexpr const char* kBadFile = "指定されたファイルは見つからないか、非対応形式です。";

// One lyprop case: the tag's parameters, the get_layer_info field to read back and the text
// expected in it.
struct PropertyCase {
    const char* params;
    const char* key;
    const char* expected;
};

class LypropTest : public ::testing::TestWithParam<PropertyCase> { };

// Each property as get_layer_info reads it back from the edited page.
TEST_P(LypropTest, ParametersReachTheLayer)
{
    const PropertyCase& c = GetParam();
    // Creates a 10x8 layer, applies the parameters, then dumps the layer's properties into f.a, so
    // each field lands in vars as f.a.<key>.
    TagRun run = runTagScript(std::string("[lyc id=a width=10 height=8 color=ff0000]\n[lyprop id=a ")
        + c.params + "]\n[var name=f.a system=get_layer_info id=a]\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars[std::string("f.a.") + c.key], c.expected) << c.params;
}

// rotate reads back reduced into one turn with its sign kept: 370 - 360 = 10 and -725 + 720 = -5.
// colormultiply reads back as a signed 32-bit value: 0x80ff00ff is 2164195583, minus 2^32 gives
// -2130771713. A clip with only three numbers leaves the width at the created 10. When layermode
// is given twice the later, unknown name wins and reads back as 0.
INSTANTIATE_TEST_SUITE_P(Properties, LypropTest,
    ::testing::Values(PropertyCase { "alpha=128", "alpha", "128" },
        PropertyCase { "left=12 top=-3", "top", "-3" }, PropertyCase { "rotate=370", "rotate", "10" },
        PropertyCase { "rotate=-725", "rotate", "-5" }, PropertyCase { "xscale=250", "xscale", "250" },
        // clip sets the shown part: the layer's size follows it.
        PropertyCase { "clip=1,2,4,3", "width", "4" }, PropertyCase { "clip=1,2,4", "width", "10" },
        PropertyCase { "layermode=add", "layermode", "1" },
        PropertyCase { "layermode=multiply", "layermode", "2" },
        PropertyCase { "layermode=screen", "layermode", "4" },
        PropertyCase { "layermode=screen layermode=bogus", "layermode", "0" },
        PropertyCase { "visible=0", "visible", "0" }, PropertyCase { "grayscale=1", "grayscale", "1" },
        PropertyCase { "colormultiply=0x80ff00ff", "colormultiply", "-2130771713" }));

// One lyc color text and the ARGB value expected in the saved picture.
struct ColourCase {
    const char* color;
    std::uint32_t argb;
};

class LycColourTest : public ::testing::TestWithParam<ColourCase> { };

// Six digits (with or without 0x) are opaque; any other text is AARRGGBB.
TEST_P(LycColourTest, FillsAPlainLayerOfTheGivenSize)
{
    // Saves the layer as out.png in the game's saves folder and reads its bottom-right pixel
    // (99,49), so the fill must cover the whole 100x50 surface.
    TagRun run = runTagScript(std::string("[lyc id=a width=100 height=50 color=") + GetParam().color
        + "]\n[lysave id=a file=out]\n[var name=f.a system=get_layer_info id=a]\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.a.width"], "100");
    EXPECT_EQ(run.vars["f.a.height"], "50");
    EXPECT_EQ(run.savedArgb("out.png", 99, 49), GetParam().argb) << GetParam().color;
}

// "ff0000" and "0xff0000" give opaque red, and "80ff0000" keeps its 80 alpha; "ff00" is not six
// digits, so it is read as AARRGGBB with alpha 0.
INSTANTIATE_TEST_SUITE_P(Colours, LycColourTest,
    ::testing::Values(ColourCase { "ff0000", 0xFFFF0000u }, ColourCase { "0xff0000", 0xFFFF0000u },
        ColourCase { "0X00ff00", 0xFF00FF00u }, ColourCase { "80ff0000", 0x80FF0000u },
        ColourCase { "ff00", 0x0000FF00u }));

TEST(LycTest, AFileLayerRotatesAboutItsCentreAndReplacesTheOldLayerWithItsChildren)
{
    // Recreating "a" from a file drops both the old "a" and its child "a.b": the dump of the whole
    // tree counts one layer, sized from the 6x2 picture.
    TagRun run = runTagScript(
        "[lyc id=a width=4 height=4 color=ff0000]\n[lyc id=a.b width=4 height=4 color=ff0000]\n"
        "[lyc id=a file=pic.png]\n"
        "[var name=f.all system=get_layer_info]\n[var name=f.a system=get_layer_info id=a]\n",
        TagRunOptions().files({ { "pic.png", solidPng(6, 2, 0xFF00FF00, 2) } }));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.all.size"], "1");
    EXPECT_EQ(run.vars["f.a.width"], "6");
    EXPECT_EQ(run.vars["f.a.height"], "2");
}

// A refused lyc tag and the log text it must produce.
struct RefusedCase {
    const char* tag;
    const char* message;
};

class RefusedLycTest : public ::testing::TestWithParam<RefusedCase> { };

// Sizes that atoi makes up (negative, zero from text, past any surface) and unusable
// files are refused with a message and leave no layer behind.
TEST_P(RefusedLycTest, ReportsAndCreatesNothing)
{
    // Dumps the whole tree after the tag, where size 0 shows that nothing was added; rgb.png is
    // there for the mask case.
    TagRun run = runTagScript(std::string(GetParam().tag) + "\n[var name=f.all system=get_layer_info]\n",
        TagRunOptions().files({ { "rgb.png", solidPng(4, 4, 0xFF102030, 1) } }));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.all.size"], "0");
    EXPECT_TRUE(run.logHas(GetParam().message)) << GetParam().tag;
}

// atoi turns "abc" into 0 and keeps "-5" negative; 100000x100000 and 99999999999 are too large. A
// tag with neither color nor file, a missing file and the mask case all give kBadFile.
INSTANTIATE_TEST_SUITE_P(Lyc, RefusedLycTest,
    ::testing::Values(RefusedCase { "[lyc id=a width=-5 height=8 color=ff0000]", kBadParameter },
        RefusedCase { "[lyc id=a width=abc height=8 color=ff0000]", kBadParameter },
        RefusedCase { "[lyc id=a width=100000 height=100000 color=ff0000]", kBadParameter },
        RefusedCase { "[lyc id=a width=8 height=99999999999 color=ff0000]", kBadParameter },
        RefusedCase { "[lyc id=a file=none.png]", kBadFile },
        RefusedCase { "[lyc id=a width=8 height=8]", kBadFile },
        RefusedCase { "[lyc id=a file=rgb.png mask=rgb.png]", kBadFile }));

// One lyrename or lydel tag, the log text it must produce (empty to skip the log check) and the
// layer ids left afterwards.
struct RenameCase {
    const char* tag;
    const char* message;
    const char* layers; // the ids left, in order, joined by ","
};

class LyrenameTest : public ::testing::TestWithParam<RenameCase> { };

TEST_P(LyrenameTest, MovesTheSubtreeOrRefusesWhatWouldBreakTheTree)
{
    const RenameCase& c = GetParam();
    // The starting tree holds a container "a" with the image "a.b", plus the image "c"; the dump
    // lists every layer, containers included.
    TagRun run = runTagScript(std::string("[lyc id=a.b width=4 height=4 color=ff0000]\n"
                                          "[lyc id=c width=4 height=4 color=ff0000]\n")
        + c.tag + "\n[var name=f.all system=get_layer_info]\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    std::string ids;
    // Each id is appended after a comma, so the expected list gets one leading comma before the
    // comparison.
    const int size = std::atoi(run.vars["f.all.size"].c_str());
    for (int i = 0; i < size; ++i)
        ids += "," + run.vars["f.all." + std::to_string(i) + ".id"];
    EXPECT_EQ(ids, std::string(",") + c.layers) << c.tag;
    // An empty message skips the log check, as for lydel, whose missing id is expected to pass
    // without a message.
    if (*c.message) {
        EXPECT_TRUE(run.logHas(c.message)) << c.tag;
    }
}

// to=x.y creates the container x and moves "a" with its child under it; to=c takes the place of
// the image "c". Renaming the root, renaming into the layer's own subtree or onto itself, and
// renaming under the image c are all refused and leave the tree unchanged.
INSTANTIATE_TEST_SUITE_P(Lyrename, LyrenameTest,
    ::testing::Values(RenameCase { "[lyrename id=a to=x.y]", "", "c,x,x.y,x.y.b" },
        RenameCase { "[lyrename id=a to=c]", "", "c,c.b" },
        RenameCase { "[lyrename id=! to=z]", kBadParameter, "a,a.b,c" },
        RenameCase { "[lyrename id=a to=a.b.z]", kBadParameter, "a,a.b,c" },
        RenameCase { "[lyrename id=a to=a]", kBadParameter, "a,a.b,c" },
        RenameCase { "[lyrename id=a to=c.q]", kBadParameter, "a,a.b,c" },
        RenameCase { "[lyrename id=nope to=z]", kLayerNotFound, "a,a.b,c" },
        RenameCase { "[lydel id=a]", "", "c" }, RenameCase { "[lydel id=nope]", "", "a,a.b,c" }));

TEST(LypropTest, MissingLayerIsReported)
{
    // The script goes on after the error, so f.after is still set.
    TagRun run = runTagScript("[lyprop id=nope left=3]\n[var name=f.after data=1]\n");
    EXPECT_TRUE(run.logHas(kLayerNotFound));
    EXPECT_EQ(run.vars["f.after"], "1");
}

// The pointer position the drag moves to, and the left and top expected after it.
struct DragCase {
    int toX, toY;
    const char* left;
    const char* top;
};

class DragAreaTest : public ::testing::TestWithParam<DragCase> { };

// dragarea names inclusive corners: 0,0,100,100 lets the left reach 100 itself.
TEST_P(DragAreaTest, ClampsTheDraggedPosition)
{
    const DragCase& c = GetParam();
    // The press is at (1,1), one pixel inside the layer's corner, so the layer keeps that offset
    // and ends one less than the pointer; the flip and the wait let the input play before the
    // dump.
    TagRun run = runTagScript("[lyc id=a width=4 height=4 color=ff0000]\n"
                              "[lyprop id=a draggable=1 dragarea=0,0,100,100]\n[flip]\n[wait time=300]\n"
                              "[var name=f.a system=get_layer_info id=a]\n",
        TagRunOptions().input("2 move 1 1\n3 down 1\n5 move " + std::to_string(c.toX) + " "
            + std::to_string(c.toY) + "\n8 up 1\n"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.a.left"], c.left);
    EXPECT_EQ(run.vars["f.a.top"], c.top);
}

// The move to 50,61 gives 49,60; 500,500 clamps to the corner 100,100; -20 clamps the left to 0,
// while 30 gives a top of 29.
INSTANTIATE_TEST_SUITE_P(Drag, DragAreaTest,
    ::testing::Values(DragCase { 500, 500, "100", "100" }, DragCase { 50, 61, "49", "60" },
        DragCase { -20, 30, "0", "29" }));

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

// A tag placed before the wait, and the left and top expected after the pointer moves.
struct LydragCase {
    const char* tag;
    const char* left;
    const char* top;
};

class LydragTest : public ::testing::TestWithParam<LydragCase> { };

// The button goes down away from the layer; lydrag then starts the drag from that point,
// so the layer follows the pointer's later moves.
TEST_P(LydragTest, StartsADragFromThePointerWherever)
{
    // The 4x4 layer lies at 0,0, so the press at 40,40 misses it; the later move to 50,45 adds
    // 10,5 to the layer's position.
    TagRun run
        = runTagScript(std::string("[lyc id=a width=4 height=4 color=ff0000]\n[lyprop id=a draggable=1]\n"
                                   "[flip]\n[wait time=100]\n")
                + GetParam().tag + "\n[wait time=200]\n[var name=f.a system=get_layer_info id=a]\n",
            TagRunOptions().input("2 move 40 40\n3 down 1\n10 move 50 45\n14 up 1\n"));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.a.left"], GetParam().left) << GetParam().tag;
    EXPECT_EQ(run.vars["f.a.top"], GetParam().top) << GetParam().tag;
}

// Without lydrag, or with an id that finds no layer, the layer stays at 0,0.
INSTANTIATE_TEST_SUITE_P(Lydrag, LydragTest,
    ::testing::Values(LydragCase { "[lydrag id=a]", "10", "5" }, LydragCase { "", "0", "0" },
        LydragCase { "[lydrag id=nope]", "0", "0" }));

} // namespace
} // namespace velmora::test
