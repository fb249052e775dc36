// What the layer tags record in the stage log (what a save replays), and the bindings the
// seton tags leave in the interpreter, on an interpreter with the real stage.
#include "script/interpreter_fixture.h"
#include "stage/stage.h"
#include "support/stage_support.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Each run builds a fresh interpreter on the fake device with the real test stage, so state never
// carries over between runs.
class LayerTagLogTest : public ::testing::Test {
protected:
    // Runs main.iet to its end (or for the frames given) on the 60 Hz clock.
    void run(const std::string& script, int frames = 60, const std::function<void(CStage&)>& prepare = {})
    {
        vm = std::make_unique<CVelmora>(device);
        test::installTestStage(*vm);
        CVelmora::CStartup startup;
        startup.encoding = 2;
        vm->setStartup(startup);
        // Only main.iet is served, with the script text. Returning true for any other name reports
        // it as not found, and false reports success.
        vm->getScriptCache().setFileReader([script](const std::string& name, std::string& contents) {
            if (name != "main.iet")
                return true;
            contents = script;
            return false;
        });
        // initialize returns false on success.
        ASSERT_FALSE(vm->initialize(false));
        // prepare runs after initialisation and before the first update, so anything it registers
        // on the stage exists before the script's first tag.
        if (prepare)
            prepare(stage());
        // The clock starts at 1000 ms and advances 1000/60 ms per frame in integer steps: frame 1
        // is 1016, frame 59 is 1983. The loop stops early once the script reaches End.
        for (int frame = 0; frame < frames && vm->getStatus() != CVelmora::End; ++frame)
            vm->update(static_cast<uint32_t>(1000 + frame * 1000 / 60));
    }

    CStage& stage() { return test::stageModuleOf(*vm).getStage(); }

    // "name key=value key=value" per record of id, parameters in key order.
    std::vector<std::string> records(const std::string& id)
    {
        std::vector<std::string> out;
        // An id with no log gives an empty list rather than a failure.
        const CStageLog::Records* found = stage().getStageLog().find(id);
        if (!found)
            return out;
        for (const CScriptBlock& record : *found) {
            std::string text = record.getName();
            for (const auto& [key, value] : record.getParams())
                text += " " + key + "=" + value;
            out.push_back(text);
        }
        return out;
    }

    std::vector<std::string> loggedIds()
    {
        std::vector<std::string> ids;
        for (const auto& [id, records] : stage().getStageLog().getLogs())
            ids.push_back(id);
        return ids;
    }

    test::FakeDevice device;
    std::unique_ptr<CVelmora> vm;
};

// A shared script touching one layer with creation, props, events, a rollout binding and three
// kinds of tween: one that ends, one that loops forever, and a yoyo.
constexpr const char* kSequence = "[lyc id=a width=4 height=4 color=ff0000]\n"
                                  "[lyprop id=a left=5]\n"
                                  "[lyprop id=a top=6 left=7]\n"
                                  "[lyevent id=a type=click mode=init label=x]\n"
                                  "[lyevent id=a type=rollover mode=disable]\n"
                                  "[setonrollout id=a label=y]\n"
                                  "[lytween id=a param=alpha from=0 to=128 time=100]\n"
                                  "[lytween id=a param=rotate from=0 to=90 time=100 loop=-1]\n"
                                  "[lytween id=a param=left from=0 to=50 time=100 yoyo=3]\n";

TEST_F(LayerTagLogTest, ACreatePropEventTweenSequenceIsRecordedForReplay)
{
    // The lyprop record collects the values in effect. left=5 and then left=7 are overwritten by
    // the yoyo tween: with yoyo=3 it ends on from, so left=0. The alpha tween contributes
    // alpha=128.
    run(kSequence);
    // Property records collapse into one; an ending tween is kept as the value it ends on
    // (an odd yoyo ends on from); an endless one as itself.
    EXPECT_EQ(records("a"),
        (std::vector<std::string> {
            "lyc color=ff0000 height=4 id=a width=4",
            "lyprop alpha=128 id=a left=0 top=6",
            "lyevent id=a label=x mode=init type=click",
            "lyevent id=a mode=disable type=rollover",
            "setonrollout file=main.iet id=a label=y",
            "lytween from=0 id=a loop=-1 param=rotate time=100 to=90",
        }));
}

// The click reset removes the click record, enabling rollover removes the disable record, and
// lytweendel drops the endless rotate tween. The lyprop values from the finished tweens stay.
TEST_F(LayerTagLogTest, EventRecordsFollowResetsEnablesAndTweendel)
{
    run(std::string(kSequence)
        + "[lyevent id=a type=click mode=reset]\n[lyevent id=a type=rollover mode=enable]\n[lytweendel "
          "id=a]\n");
    EXPECT_EQ(records("a"),
        (std::vector<std::string> {
            "lyc color=ff0000 height=4 id=a width=4",
            "lyprop alpha=128 id=a left=0 top=6",
            "setonrollout file=main.iet id=a label=y",
        }));
}

// Renaming a to c replaces the existing c subtree. The c.d layer and its logs go, and a's six
// records move to c with their id parameter rewritten.
TEST_F(LayerTagLogTest, RenameMovesTheLogsAndForgetsWhatItReplaces)
{
    run(std::string(kSequence)
        + "[lyc id=c.d width=4 height=4 color=ff0000]\n[lyprop id=c.d left=1]\n"
          "[lyrename id=a to=c]\n");
    EXPECT_EQ(loggedIds(), (std::vector<std::string> { "c" }));
    const std::vector<std::string> moved = records("c");
    ASSERT_EQ(moved.size(), 6u);
    EXPECT_EQ(moved[0], "lyc color=ff0000 height=4 id=c width=4");
    EXPECT_EQ(moved[4], "setonrollout file=main.iet id=c label=y");
    EXPECT_FALSE(stage().findTreeLayer("c.d"));
}

// Deleting a forgets a, a.b and a.b.c but not ab, because ids match by dotted path, not by prefix.
// Re-creating ab restarts its log with the new lyc alone.
TEST_F(LayerTagLogTest, DeleteAndRecreateForgetTheSubtreeLogs)
{
    run("[lyc id=a width=4 height=4 color=ff0000]\n[lyc id=a.b.c width=4 height=4 color=ff0000]\n"
        "[lyprop id=a.b left=3]\n[lyc id=ab width=4 height=4 color=ff0000]\n"
        "[lydel id=a]\n[lyc id=ab width=2 height=2 color=00ff00]\n");
    EXPECT_EQ(loggedIds(), (std::vector<std::string> { "ab" }));
    EXPECT_EQ(records("ab"), (std::vector<std::string> { "lyc color=00ff00 height=2 id=ab width=2" }));
}

// Each rename is refused: an invalid id, a move into the layer's own subtree, and a target that
// already exists as its child. The implicitly made parent a has no log of its own.
TEST_F(LayerTagLogTest, RefusedRenamesLeaveTreeAndLogsAlone)
{
    run("[lyc id=a.b width=4 height=4 color=ff0000]\n[lyrename id=! to=z]\n[lyrename id=a to=a.b.q]\n"
        "[lyrename id=a to=a.b]\n");
    EXPECT_EQ(loggedIds(), (std::vector<std::string> { "a.b" }));
    EXPECT_TRUE(stage().findTreeLayer("a.b"));
    EXPECT_FALSE(stage().findTreeLayer("z"));
}

// Tags run with the replay flag set must build the layer and apply its props without adding to the
// stage log.
TEST_F(LayerTagLogTest, ReplayedTagsChangeTheStageButRecordNothing)
{
    run("[stop]\n", 2);
    CScriptBlock lyc("lyc", { { "id", "r" }, { "width", "2" }, { "height", "2" }, { "color", "ff0000" } }, 1);
    CScriptBlock lyprop("lyprop", { { "id", "r" }, { "left", "9" } }, 2);
    vm->runTag(lyc, true);
    vm->runTag(lyprop, true);
    ASSERT_TRUE(stage().findTreeLayer("r"));
    EXPECT_EQ(stage().findTreeLayer("r")->getEditObject()->getLeft(), 9.0f);
    EXPECT_TRUE(loggedIds().empty());
}

// Alpha 128 is stored as 128/255 on both the edit object and the base alpha. A rotation of 370 is
// kept as 10.
TEST_F(LayerTagLogTest, AlphaIsKeptInUnitsOfOneAndSetsTheBaseAlpha)
{
    run("[lyc id=a width=4 height=4 color=ff0000]\n[lyprop id=a alpha=128 rotate=370]\n");
    auto layer = std::dynamic_pointer_cast<CVelmoraLayer>(stage().findTreeLayer("a"));
    ASSERT_TRUE(layer);
    EXPECT_FLOAT_EQ(layer->getEditObject()->getAlpha(), 0.50196081f);
    EXPECT_FLOAT_EQ(layer->getBaseAlpha(), 0.50196081f);
    EXPECT_FLOAT_EQ(layer->getEditObject()->getRotate(), 10.0f);
    // A new image layer turns about its centre.
    EXPECT_FLOAT_EQ(layer->getEditObject()->getAnchorX(), 2.0f);
}

// "~name" reaches a named object outside the tree (a message layer); its records live
// under the same id.
TEST_F(LayerTagLogTest, NamedObjectsTakePropertiesAndTweens)
{
    // A plain display object registered through prepare as msg, before the script runs.
    auto named = std::make_shared<CDisplayObject>();
    run("[lyprop id=~msg left=4 alpha=51]\n[lytween id=~msg param=top from=0 to=30 time=100000]\n"
        "[lytweendel id=~msg]\n[lyprop id=~nobody left=1]\n",
        60, [&](CStage& stage) { stage.setNamedObject("msg", named); });
    // left=4 comes from the lyprop. alpha=51 becomes 51/255 = 0.2. top=30 shows that lytweendel
    // places the object at the tween's end value even with 100000 ms still to run, and logs it as
    // a prop.
    EXPECT_EQ(named->getLeft(), 4.0f);
    EXPECT_FLOAT_EQ(named->getAlpha(), 0.2f);
    EXPECT_EQ(named->getTop(), 30.0f);
    EXPECT_EQ(records("~msg"), (std::vector<std::string> { "lyprop alpha=51 id=~msg left=4 top=30" }));
    // A ~name that was never registered takes nothing and leaves no log.
    EXPECT_TRUE(records("~nobody").empty());
}

// With keyrepeat=1, key 32 lands among the push handlers rather than the down handlers. A binding
// without file takes the current script. delonpush and delondirchg clear their bindings.
TEST_F(LayerTagLogTest, SetonTagsBindKeysAndInterpreterEvents)
{
    run("[setonpush key=13 label=enter]\n[setonpush key=32 keyrepeat=1 label=space file=other.iet]\n"
        "[setonhidein label=hid]\n[setondirchg label=turn]\n[delondirchg]\n[setonpush key=40 label=x]\n"
        "[delonpush key=40]\n");
    ASSERT_EQ(vm->keyDownHandlers().count(13), 1u);
    EXPECT_EQ(vm->keyDownHandlers()[13].getParam("file"), "main.iet");
    ASSERT_EQ(vm->keyPushHandlers().count(32), 1u);
    EXPECT_EQ(vm->keyPushHandlers()[32].getParam("file"), "other.iet");
    EXPECT_EQ(vm->keyDownHandlers().count(40), 0u);
    EXPECT_EQ(vm->systemEvent(CVelmora::EVENT_HIDE_IN).getParam("label"), "hid");
    EXPECT_TRUE(vm->systemEvent(CVelmora::EVENT_DIRECTION_CHANGE).getName().empty());
}

} // namespace
} // namespace velmora
