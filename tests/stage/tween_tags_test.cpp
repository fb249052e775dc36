// lytween, tweenset and lytweendel end to end on the headless frame clock (frame k runs at
// 1000 + k * 1000 / 60 ms), read back with get_layer_info.
#include "stage/layertags_run.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// A 4 × 4 solid red layer named a, placed at the start of every script here.
constexpr const char* kLayer = "[lyc id=a width=4 height=4 color=ff0000]\n";

// A tween made in frame 0 takes its start time from its first update in frame 1 (1016 ms);
// the wait of 500 ms ends in frame 31 (1516 ms), exactly 500 ms into the tween.
TEST(LytweenTest, SetsTheStartAtOnceAndFirstMovesInTheNextFrame)
{
    TagRun run = runTagScript(std::string(kLayer)
        + "[lyprop id=a alpha=200]\n"
          "[lytween id=a param=alpha from=0 to=255 time=1000]\n"
          "[lytween id=a param=left from=0 to=100 time=1000]\n"
          "[var name=f.now system=get_layer_info id=a]\n"
          "[wait time=500]\n[var name=f.mid system=get_layer_info id=a]\n"
          "[wait time=600]\n[var name=f.end system=get_layer_info id=a]\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    // lytween sets the from value at once, before any frame has run, so alpha reads 0 rather than
    // the 200 set just before.
    EXPECT_EQ(run.vars["f.now.alpha"], "0");
    EXPECT_EQ(run.vars["f.now.left"], "0");
    // The left tween is 500 ms into its 1000 ms, so it reads half of 100.
    EXPECT_EQ(run.vars["f.mid.left"], "50");
    EXPECT_EQ(run.vars["f.end.left"], "100");
    // The second wait ends after both tweens have reached their to values.
    EXPECT_EQ(run.vars["f.end.alpha"], "255");
}

TEST(LytweenTest, TweensetRunsItsTweensOneAfterAnotherWithoutSettingStartsEarly)
{
    TagRun run = runTagScript(std::string(kLayer)
        + "[lyprop id=a left=7 top=5]\n[tweenset]\n"
          "[lytween id=a param=left from=0 to=100 time=500]\n"
          "[lytween id=a param=top from=0 to=100 time=500]\n[/tweenset]\n"
          "[var name=f.now system=get_layer_info id=a]\n"
          "[wait time=250]\n[var name=f.mid system=get_layer_info id=a]\n"
          "[wait time=1000]\n[var name=f.end system=get_layer_info id=a]\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    // Inside tweenset no from value is set up front, so left and top still hold 7 and 5 from
    // lyprop.
    EXPECT_EQ(run.vars["f.now.left"], "7");
    EXPECT_EQ(run.vars["f.now.top"], "5");
    EXPECT_EQ(run.vars["f.mid.left"], "50");
    // After 250 ms the first queued tween is halfway, 50 of 100. The second has not begun, so top
    // keeps 5.
    EXPECT_EQ(run.vars["f.mid.top"], "5");
    EXPECT_EQ(run.vars["f.end.left"], "100");
    // The left tween ends at 500 ms and the top tween runs for the next 500 ms, so both are done
    // within the 1250 ms waited.
    EXPECT_EQ(run.vars["f.end.top"], "100");
}

struct EndingCase {
    const char* name;
    const char* tags; // after the layer exists
    const char* key; // in f.a (get_layer_info of a), or f.all for the tree
    const char* expected;
};

class LytweenEndingTest : public ::testing::TestWithParam<EndingCase> { };

TEST_P(LytweenEndingTest, EndsAsTheTagAsks)
{
    const EndingCase& c = GetParam();
    // Two reads follow the tags. f.a holds layer a's properties and f.all holds the whole tree's,
    // so a case can check f.all.size after the layer is gone.
    TagRun run = runTagScript(std::string(kLayer) + c.tags
        + "\n[var name=f.a system=get_layer_info id=a]\n[var name=f.all system=get_layer_info]\n");
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars[c.key], c.expected) << c.tags;
}

// lytweendel finishes rather than stops, taking a queue to its last value. sync=1 holds the script
// until xscale reaches 300; without it the from value 100 is read at once. delete=1 removes the
// layer after its 100 ms. yoyo=1 runs from 0 to 90 and back within the 400 ms wait. param=width
// makes no tween, so left keeps 3.
INSTANTIATE_TEST_SUITE_P(Endings, LytweenEndingTest,
    ::testing::Values(
        EndingCase { "DelFinishesAtOnce",
            "[lytween id=a param=left from=0 to=100 time=100000]\n[lytweendel id=a]", "f.a.left", "100" },
        EndingCase { "DelFinishesAQueue",
            "[tweenset][lytween id=a param=left from=0 to=100 time=100000]"
            "[lytween id=a param=top from=0 to=40 time=100000][/tweenset]\n[lytweendel id=a]",
            "f.a.top", "40" },
        EndingCase { "SyncWaitsForTheEnd", "[lytween id=a param=xscale from=100 to=300 time=500 sync=1]",
            "f.a.xscale", "300" },
        EndingCase { "WithoutSyncTheScriptGoesOn", "[lytween id=a param=xscale from=100 to=300 time=500]",
            "f.a.xscale", "100" },
        EndingCase { "DeleteRemovesTheLayer",
            "[lytween id=a param=top from=0 to=10 time=100 delete=1]\n[wait time=300]", "f.all.size", "0" },
        EndingCase { "OddYoyoEndsOnFrom",
            "[lytween id=a param=rotate from=0 to=90 time=100 yoyo=1]\n[wait time=400]", "f.a.rotate", "0" },
        EndingCase { "UnknownParamDoesNothing",
            "[lyprop id=a left=3]\n[lytween id=a param=width from=0 to=9 time=100]", "f.a.left", "3" }),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

TEST(LytweenTest, AMissingLayerIsReported)
{
    // Only the log message is checked; this script's exit code is not.
    TagRun run = runTagScript("[lytween id=nope param=left from=0 to=1 time=10]\n");
    EXPECT_TRUE(run.logHas("指定されたレイヤーが見つかりません。"));
}

} // namespace
} // namespace velmora::test
