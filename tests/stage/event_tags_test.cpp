// lyevent and the seton/delon layer-event tags end to end: which bound actions a click or
// a pointer move runs. Each action is a var tag run as the binding's handler.
#include "stage/layertags_run.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// One row of the table: name becomes the gtest instance name, bindings is tag text appended after
// the two layers are made, input is fed to the runner as its event lines, and fired is compared
// with the collected string.
struct EventCase {
    const char* name;
    const char* bindings;
    const char* input;
    const char* fired; // the layers whose action ran, as "a", "b", "ab" or ""
};

// The fixture adds nothing; each test reads its row through GetParam, and the rows come from the
// INSTANTIATE below.
class LayerEventTagTest : public ::testing::TestWithParam<EventCase> { };

// Layer b (drawn above a, being later by name) overlaps a in 10..19.
TEST_P(LayerEventTagTest, RunsTheBoundActions)
{
    const EventCase& c = GetParam();
    // Layer a covers 0..19 and b covers 10..29 on both axes. So a click at (5, 5) lands only on a,
    // (15, 15) lands on both, and (40, 40) lands on neither. The flip shows both layers before the
    // input arrives, and the 12 frames give the events time to run.
    TagRun run = runTagScript(
        std::string("[lyc id=a width=20 height=20 color=ffff0000]\n"
                    "[lyc id=b width=20 height=20 color=ff00ff00][lyprop id=b left=10 top=10]\n")
            + c.bindings + "\n[flip]\n[stop]\n",
        TagRunOptions().input(c.input).frames(12));
    // A non-zero exit fails at once, printing the runner's stderr so a script error is visible.
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    std::string fired;
    // Each handler is a var tag setting f.<layer>, so the var's presence shows that the action
    // ran. Checking a before b builds "ab" whatever order the handlers ran in.
    for (const char* layer : { "a", "b" })
        if (run.vars.count(std::string("f.") + layer))
            fired += layer;
    EXPECT_EQ(fired, c.fired) << c.bindings;
}

// The name lambda gives each instance its row's name, so names must be unique and usable as gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Events, LayerEventTagTest,
    ::testing::Values(
        EventCase { "SetonclickRuns", "[setonclick id=a handler=var name=f.a data=1]", "3 click 5 5\n", "a" },
        EventCase { "AMissOutsideRunsNothing", "[setonclick id=a handler=var name=f.a data=1]",
            "3 click 40 40\n", "" },
        EventCase { "OnlyTheTopLayerTakesAClick",
            "[setonclick id=a handler=var name=f.a data=1][setonclick id=b handler=var name=f.b data=1]",
            "3 click 15 15\n", "b" },
        EventCase { "PenetrationPassesItOn",
            "[setonclick id=a handler=var name=f.a data=1]"
            "[setonclick id=b handler=var name=f.b data=1 penetration=1]",
            "3 click 15 15\n", "ab" },
        EventCase { "LyeventInitBinds", "[lyevent id=b type=click mode=init handler=var name=f.b data=1]",
            "3 click 15 15\n", "b" },
        EventCase { "LyeventDisableSilences",
            "[lyevent id=b type=click mode=init handler=var name=f.b data=1][lyevent id=b type=click "
            "mode=disable]",
            "3 click 15 15\n", "" },
        EventCase { "LyeventEnableRestores",
            "[lyevent id=b type=click mode=init handler=var name=f.b data=1]"
            "[lyevent id=b type=click mode=disable][lyevent id=b type=click mode=enable]",
            "3 click 15 15\n", "b" },
        EventCase { "LyeventResetUnbinds",
            "[lyevent id=b type=click mode=init handler=var name=f.b data=1][lyevent id=b type=click "
            "mode=reset]",
            "3 click 15 15\n", "" },
        EventCase { "DelonclickUnbinds", "[setonclick id=a handler=var name=f.a data=1][delonclick id=a]",
            "3 click 5 5\n", "" },
        EventCase { "RolloverRunsOnEntering", "[setonrollover id=a handler=var name=f.a data=1]",
            "3 move 40 40\n5 move 5 5\n", "a" },
        EventCase { "RolloutRunsOnLeaving", "[setonrollout id=a handler=var name=f.a data=1]",
            "3 move 5 5\n5 move 40 40\n", "a" },
        EventCase { "ABindingOnAMissingLayerIsIgnored", "[setonclick id=zz handler=var name=f.a data=1]",
            "3 click 5 5\n", "" }),
    [](const ::testing::TestParamInfo<EventCase>& info) { return info.param.name; });

} // namespace
} // namespace velmora::test
