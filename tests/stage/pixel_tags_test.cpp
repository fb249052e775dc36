// lyedit, lysave, takess and savess end to end: edited pixels in the screenshot, PNG files
// in the save folder and never outside it.
#include "stage/layertags_run.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Text that the tag runner logs when a parameter is refused. The save cases below expect it for
// climbing or absolute paths and for a zero or oversized capture size.
constexpr const char* kBadParameter = "不正なパラメータです。";

// One lyedit variant. The tag text goes between the layer's creation and its save, and the case
// holds the pixel it must leave at (2, 2).
struct EditCase {
    const char* name;
    const char* edit;
    std::uint32_t at22; // 0xAARRGGBB at (2, 2) of the 8x8 layer of colour ff336699
};

class LyeditTest : public ::testing::TestWithParam<EditCase> { };

// Each case builds an 8x8 layer of ff336699, applies its edit, saves the layer as out and reads
// (2, 2) back from the PNG. The Unchanged case shows that the save alone keeps the colour.
TEST_P(LyeditTest, ChangesThePixels)
{
    const EditCase& c = GetParam();
    // green.png is a 2x2 solid green image, used only by the blend cases.
    TagRun run = runTagScript(
        std::string("[lyc id=a width=8 height=8 color=ff336699]\n") + c.edit + "\n[lysave id=a file=out]\n",
        TagRunOptions().files({ { "green.png", solidPng(2, 2, 0xFF00FF00, 1) } }));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    // The pixel is printed in hex on failure so that a wrong channel can be read off directly.
    EXPECT_EQ(run.savedArgb("out.png", 2, 2), c.at22) << std::hex << run.savedArgb("out.png", 2, 2);
}

// Y = trunc(0x66 x 0.586611 + 0x33 x 0.298912 + 0x99 x 0.114478) = 92; sepia takes
// trunc(92.594 x 240) >> 8 = 86, x 200 -> 72, x 145 -> 52.
INSTANTIATE_TEST_SUITE_P(Modes, LyeditTest,
    ::testing::Values(EditCase { "Unchanged", "", 0xFF336699 },
        EditCase { "Negative", "[lyedit id=a mode=negative]", 0xFFCC9966 },
        EditCase { "Gray", "[lyedit id=a mode=gray]", 0xFF5C5C5C },
        EditCase { "Sepia", "[lyedit id=a mode=sepia]", 0xFF564834 },
        EditCase { "Add", "[lyedit id=a mode=add color=102030]", 0xFF4386C9 },
        EditCase { "AddSaturates", "[lyedit id=a mode=add color=0xf0f0f0]", 0xFFFFFFFF },
        EditCase { "Multiply", "[lyedit id=a mode=multiply color=808080]", 0xFF19334C },
        EditCase { "BlendCovers", "[lyedit id=a mode=blend file=green.png left=1 top=1]", 0xFF00FF00 },
        EditCase {
            "BlendOutsideLeavesIt", "[lyedit id=a mode=blend file=green.png left=3 top=3]", 0xFF336699 },
        EditCase {
            "BlendClippedAtTheEdge", "[lyedit id=a mode=blend file=green.png left=-1 top=-1]", 0xFF336699 },
        // The extremes of an int were negated in 32 bits before (UBSan stopped the run).
        EditCase { "BlendAtIntMin",
            "[lyedit id=a mode=blend file=green.png left=-2147483648 top=-2147483648]", 0xFF336699 },
        EditCase { "BlendAtIntMax", "[lyedit id=a mode=blend file=green.png left=2147483647 top=2147483647]",
            0xFF336699 }),
    [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

// Both layers load the same pic.png while a surface cache is set in the ini, so they may start
// with one shared image. Negating a must not reach b, which is moved to left 8.
TEST(LyeditTest, AnImageSharedThroughTheCacheIsCopiedBeforeTheEdit)
{
    TagRun run = runTagScript("[lyc id=a file=pic.png]\n[lyc id=b file=pic.png]\n[lyprop id=b left=8]\n"
                              "[lyedit id=a mode=negative]\n[flip]\n",
        TagRunOptions()
            .screenshot()
            .ini("SURFACE_CACHE_SIZE=10000000\n")
            .files({ { "pic.png", solidPng(8, 8, 0xFF336699, 1) } }));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    // (2, 2) lies in a: 0x336699 negated per channel is 0xCC9966.
    EXPECT_EQ(run.rgb(2, 2), 0xCC9966u);
    // (10, 2) lies in b, which covers x 8..15, and must still show the original colour.
    EXPECT_EQ(run.rgb(10, 2), 0x336699u);
}

// The animation is built from two frames of the same picture. The edit is applied after mode=end,
// and the wait runs the animation past the 100 mark before the screenshot, so the negation has to
// hold beyond the first frame.
TEST(LyeditTest, EditsEveryFrameOfAnAnimation)
{
    TagRun run
        = runTagScript("[anime id=a mode=init file=pic.png]\n[anime id=a mode=add file=pic.png time=100]\n"
                       "[anime id=a mode=end time=200]\n[lyedit id=a mode=negative]\n[flip]\n"
                       "[wait time=150]\n",
            TagRunOptions().screenshot().files({ { "pic.png", solidPng(8, 8, 0xFF336699, 1) } }));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.rgb(2, 2), 0xCC9966u);
}

// A tag that must fail, and the log message it must leave.
struct EditErrorCase {
    const char* tags;
    const char* message;
};

class LyeditErrorTest : public ::testing::TestWithParam<EditErrorCase> { };

// The layer id a.b also gives a parent a that has no surface of its own. This is why editing a
// reports a missing surface. Each failure must leave a.b at its colour in the saved file.
TEST_P(LyeditErrorTest, ReportsAndChangesNothing)
{
    TagRun run = runTagScript(std::string("[lyc id=a.b width=8 height=8 color=ff336699]\n") + GetParam().tags
        + "\n[lysave id=a.b file=out]\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_TRUE(run.logHas(GetParam().message)) << GetParam().tags;
    EXPECT_EQ(run.savedArgb("out.png", 2, 2), 0xFF336699u);
}

// Cases, in order: an unknown layer, the surfaceless parent a, a blend file that does not exist,
// an add to an animation that was never initialised, and an unknown anime mode.
INSTANTIATE_TEST_SUITE_P(Errors, LyeditErrorTest,
    ::testing::Values(EditErrorCase { "[lyedit id=nope mode=gray]", "指定されたレイヤーが見つかりません。" },
        EditErrorCase { "[lyedit id=a mode=gray]", "このレイヤーにはサーフェイスがありません。" },
        EditErrorCase { "[lyedit id=a.b mode=blend file=none.png]",
            "指定されたファイルは見つからないか、非対応形式です。" },
        EditErrorCase {
            "[anime id=c mode=add file=none.png time=100]", "指定されたアニメーションが見つかりません。" },
        EditErrorCase { "[anime id=a.b mode=spin]", "modeパラメータが不正です。" }));

// One lysave or savess script with the file it must produce, the expected PNG size, and the
// message it must log.
struct SaveCase {
    const char* name;
    const char* tags;
    const char* written; // below the game folder; "" when nothing may be written
    int width, height;
    // An empty message means that no log line is checked.
    const char* message;
};

class SaveTagTest : public ::testing::TestWithParam<SaveCase> { };

// Files go below the save folder by a joined path; nothing may climb out of it.
TEST_P(SaveTagTest, WritesInsideTheSaveFolderOnly)
{
    const SaveCase& c = GetParam();
    // The 6x4 layer gives lysave a known size. The stage's own 64x48 is what savess produces when
    // no width or height is given.
    TagRun run
        = runTagScript(std::string("[lyc id=a width=6 height=4 color=ff336699]\n[flip]\n") + c.tags + "\n",
            TagRunOptions().screenshot());
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    // Only the failing cases name a message. The success cases pass an empty one and skip this
    // check.
    if (*c.message) {
        EXPECT_TRUE(run.logHas(c.message)) << c.tags;
    }
    // These checks run for every case. Neither the game folder nor its parent may get evil.png,
    // whatever the tag refused or wrote.
    EXPECT_FALSE(std::filesystem::exists(run.game / "evil.png"));
    EXPECT_FALSE(std::filesystem::exists(run.game.parent_path() / "evil.png"));
    // Failure cases end here once they have shown that nothing escaped.
    if (!*c.written)
        return;
    const std::string bytes = readFile(run.game / c.written);
    CSurface picture;
    CPng png;
    // decode returns false on success. A file that is missing or corrupt fails here.
    ASSERT_FALSE(png.decode(picture, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
        << c.written;
    EXPECT_EQ(picture.getWidth(), c.width);
    EXPECT_EQ(picture.getHeight(), c.height);
}

// In the tag text, the doubled backslash in sub\\deeper acts as a folder separator, so
// LysaveMakesFolders ends up in saves/sub/deeper. A file without an extension gets .png added.
INSTANTIATE_TEST_SUITE_P(Saves, SaveTagTest,
    ::testing::Values(SaveCase { "LysaveAddsPng", "[lysave id=a file=out]", "saves/out.png", 6, 4, "" },
        SaveCase { "LysaveMakesFolders", "[lysave id=a file=sub\\\\deeper/out.png]",
            "saves/sub/deeper/out.png", 6, 4, "" },
        SaveCase { "LysaveRefusesClimbing", "[lysave id=a file=../evil.png]", "", 0, 0, kBadParameter },
        SaveCase { "LysaveRefusesClimbingBackslash", "[lysave id=a file=..\\\\..\\\\evil]", "", 0, 0,
            kBadParameter },
        SaveCase { "LysaveRefusesAbsolute", "[lysave id=a file=/tmp/evil.png]", "", 0, 0, kBadParameter },
        SaveCase { "LysaveMissingLayer", "[lysave id=nope file=out]", "", 0, 0,
            "指定されたレイヤーが見つかりません。" },
        SaveCase { "SavessAtStageSize", "[wait time=50]\n[takess]\n[savess file=shot]", "saves/shot.png", 64,
            48, "" },
        SaveCase { "SavessScales", "[wait time=50]\n[takess]\n[savess file=shot width=32 height=10]",
            "saves/shot.png", 32, 10, "" },
        SaveCase { "SavessZeroWidth", "[takess]\n[savess file=shot width=0]", "", 0, 0, kBadParameter },
        SaveCase {
            "SavessHugeHeight", "[takess]\n[savess file=shot height=1000000]", "", 0, 0, kBadParameter },
        SaveCase { "SavessRefusesClimbing", "[takess]\n[savess file=../evil]", "", 0, 0, kBadParameter },
        SaveCase { "SavessWithoutTakess", "[savess file=shot]", "", 0, 0,
            "takessタグを実行せずにsavessタグが実行されました。" }),
    [](const ::testing::TestParamInfo<SaveCase>& info) { return info.param.name; });

// The 64x48 layer covers the whole stage, so the captured picture and the final screenshot show
// the same pixels.
TEST(SaveTagTest, TheCaptureHoldsTheStagePicture)
{
    TagRun run
        = runTagScript("[lyc id=a width=64 height=48 color=ff336699]\n[flip]\n[wait time=50]\n[takess]\n"
                       "[savess file=shot]\n",
            TagRunOptions().screenshot());
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    // The stage is unchanged since the capture: it equals the run's own last picture.
    ASSERT_NE(run.rgb(5, 5), 0u);
    // The saved capture carries full alpha, so it is compared to the screenshot's RGB with
    // 0xFF000000 added.
    EXPECT_EQ(run.savedArgb("shot.png", 5, 5), 0xFF000000u | run.rgb(5, 5));
}

} // namespace
} // namespace velmora::test
