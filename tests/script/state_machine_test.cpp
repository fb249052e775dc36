// The interpreter's state machine against fakes: flow, waits, clicks, auto mode, skipping,
// events and macro scopes.
#include "script/interpreter_fixture.h"

namespace velmora::test {
namespace {

using Strings = std::vector<std::string>;

// Save module that only counts snapshots taken as final writes; the other hooks do nothing, so the
// test can see how often ending the script flushes saves.
class CountingSaveData : public ISaveDataModule {
public:
    void snapshot(const std::string&, bool finalWrite) override { finalWrites += finalWrite ? 1 : 0; }
    void loadSystemFiles() override { }
    void clearGameRecords() override { }
    void roundTripStage() override { }
    void exitSave() override { }
    int finalWrites = 0;
};

CScriptBlock handlerEvent(const std::string& value)
{
    return CScriptBlock("event", { { "handler", "rec" }, { "v", value } }, 0);
}

TEST_F(InterpreterTest, CallReturnsAfterTheCallAndTheLastBlockEndsOnce)
{
    files["main.iet"] = "[rec v=a][call label=sub][rec v=c]\n*sub\n[rec v=b][return]\n";
    // boot() reports failure with true, so each test asserts false before driving frames.
    ASSERT_FALSE(boot());
    // The save module is swapped in after booting, so only snapshots taken while the script runs
    // are counted; ending must write exactly once, even though two returns run.
    auto save = std::make_unique<CountingSaveData>();
    CountingSaveData* saveData = save.get();
    vm->getModules().saveData = std::move(save);
    runFrames(3);
    // c runs after the call, then the script falls into *sub again and its return ends it.
    EXPECT_EQ(recorded, (Strings { "a", "b", "c", "b" }));
    EXPECT_EQ(vm->getStatus(), CVelmora::End);
    EXPECT_EQ(saveData->finalWrites, 1);
}

TEST_F(InterpreterTest, MissingJumpTargetIsLoggedAndTheScriptContinues)
{
    // Neither a missing label nor a missing file stops the script; each failure is logged as
    // file(line), then the block with quoted attribute values, then the message.
    files["main.iet"] = "[jump label=nowhere][jump file=none.iet][rec v=after]";
    ASSERT_FALSE(boot());
    runFrames(1);
    EXPECT_EQ(recorded, (Strings { "after" }));
    EXPECT_TRUE(logged("main.iet(1): [jump label=\"nowhere\"] 指定された場所は見つかりません。"));
    EXPECT_TRUE(logged("main.iet(1): [jump file=\"none.iet\"] 指定された場所は見つかりません。"));
}

TEST_F(InterpreterTest, UnknownTagIsReportedAndSkipped)
{
    files["main.iet"] = "[nosuchtag x=1][rec v=after]";
    ASSERT_FALSE(boot());
    runFrames(1);
    EXPECT_EQ(recorded, (Strings { "after" }));
    EXPECT_TRUE(logged("main.iet(1): [nosuchtag x=\"1\"] 未知のタグ、または未定義のマクロです。"));
}

TEST_F(InterpreterTest, TagBuildsABlockAtRunTime)
{
    // The first block builds [rec v=built], and the next two lack a value and are logged and
    // skipped. The C++ escapes leave two backslashes before the last comma in the script, and the
    // expected "a,b" shows that escaped comma stays inside the value instead of splitting it.
    files["main.iet"]
        = "[tag data=\"rec,v,built\"][tag data=\"rec,v\"][tag data=\"\"][tag data=\"rec,v,a\\\\,b\"]";
    ASSERT_FALSE(boot());
    runFrames(1);
    EXPECT_EQ(recorded, (Strings { "built", "a,b" }));
    EXPECT_TRUE(logged("[tag data=\"rec,v\"] パラメータが不正です。"));
    EXPECT_TRUE(logged("[tag data=\"\"] パラメータが不正です。"));
}

TEST_F(InterpreterTest, DollarParametersAreExpandedOnceOrTwice)
{
    // A single $ reads f.a as hello. f.name holds the text f.a, so $$ expands it to f.a and then
    // to hello. $1+2 is evaluated as an expression, giving 3.
    files["main.iet"]
        = "[var name=f.a data=hello][var name=f.name data=f.a][rec v=$f.a][rec v=$$f.name][rec v=$1+2]";
    ASSERT_FALSE(boot());
    runFrames(1);
    EXPECT_EQ(recorded, (Strings { "hello", "hello", "3" }));
}

// One timing scenario for the wait tag; name also becomes the test's suffix through the
// instantiation's name generator.
struct WaitCase {
    const char* name;
    const char* script;
    bool skipping;
    int clickFrame; // -1: no click
    int minMilliseconds; // the wait must last longer than this
    int maxMilliseconds; // and end no later than this
};

class WaitTest : public InterpreterTest, public ::testing::WithParamInterface<WaitCase> { };

TEST_P(WaitTest, EndsWhenItShould)
{
    const WaitCase& c = GetParam();
    // Appending a recording block after the wait means the first entry in recorded marks the frame
    // in which the wait ended.
    files["main.iet"] = std::string(c.script) + "[rec v=done][stop]";
    ASSERT_FALSE(boot());
    device.pressed[KEY_CONTROL] = c.skipping; // control skip follows the held key
    int doneFrame = -1;
    for (int k = 0; k < 120 && doneFrame < 0; ++k) {
        // The left button is held only during clickFrame and released on every other frame, so a
        // case with -1 never clicks.
        device.pressed[KEY_LBUTTON] = k == c.clickFrame;
        runFrames(1);
        if (!recorded.empty())
            doneFrame = k;
    }
    ASSERT_GE(doneFrame, 0);
    // Elapsed time runs on the fixture's clock, from frame 0 to the frame that recorded.
    int elapsed = static_cast<int>(timeOf(doneFrame) - timeOf(0));
    EXPECT_GT(elapsed, c.minMilliseconds);
    EXPECT_LE(elapsed, c.maxMilliseconds);
}

// The 1000..1017 bounds let a timed wait end up to one frame after 1000 ms; the clickable case's
// 49..50 range pins its end to the click at frame 3 rather than the timer; input=2 while skipping
// must end in frame 0, giving 0.
INSTANTIATE_TEST_SUITE_P(Waits, WaitTest,
    ::testing::Values(WaitCase { "TimedIgnoresClicks", "[wait time=1000]", false, 3, 1000, 1017 },
        WaitCase { "ClickableEndsAtClick", "[wait time=1000 input=1]", false, 3, 49, 50 },
        WaitCase { "ClickableEndsAtTime", "[wait time=1000 input=1]", false, -1, 1000, 1017 },
        WaitCase { "InputTwoSkippedWhileSkipping", "[wait time=1000 input=2]", true, -1, -1, 0 },
        WaitCase { "InputTwoWaitsWithoutSkipping", "[wait time=1000 input=2]", false, -1, 1000, 1017 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterpreterTest, OneClickAdvancesOneClickWait)
{
    files["main.iet"] = "[@][rec v=1][@][rec v=2][stop]";
    ASSERT_FALSE(boot());
    // Thirty frames with no click leave the first wait in place, and each tap afterwards passes
    // exactly one [@].
    runFrames(30);
    EXPECT_TRUE(recorded.empty());
    tapKey(KEY_LBUTTON);
    EXPECT_EQ(recorded, (Strings { "1" }));
    tapKey(KEY_LBUTTON);
    EXPECT_EQ(recorded, (Strings { "1", "2" }));
}

TEST_F(InterpreterTest, ClickDuringTextDisplayCompletesTheTextFirst)
{
    files["main.iet"] = "[@][rec v=1][stop]";
    ASSERT_FALSE(boot());
    // With the message marked incomplete, the first click only completes the text and sets
    // s.clickskip to 1; the wait stays until a second click.
    stage->messageComplete = false;
    runFrames(1);
    tapKey(KEY_LBUTTON);
    EXPECT_EQ(stage->completions, 1);
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(vm->getVariables().getInt("s.clickskip"), 1);
    tapKey(KEY_LBUTTON);
    EXPECT_EQ(recorded, (Strings { "1" }));
}

TEST_F(InterpreterTest, AutoModeAdvancesAfterTheWaitOnceTheTextIsComplete)
{
    files["main.iet"] = "[@][rec v=1][stop]";
    ASSERT_FALSE(boot());
    vm->setAutoMode(true, true);
    stage->messageComplete = false;
    runFrames(30); // the text is still being displayed: no timer yet
    stage->messageComplete = true;
    int completeFrame = static_cast<int>(frame);
    int doneFrame = -1;
    for (int k = 0; k < 200 && doneFrame < 0; ++k) {
        runFrames(1);
        if (!recorded.empty())
            doneFrame = static_cast<int>(frame) - 1;
    }
    ASSERT_GE(doneFrame, 0);
    // Time is measured from when the text became complete, not from boot, so the 30 frames of
    // display do not count towards the auto wait.
    int elapsed = static_cast<int>(timeOf(doneFrame) - timeOf(completeFrame));
    EXPECT_GT(elapsed, 1000);
    EXPECT_LE(elapsed, 1017);
}

TEST_F(InterpreterTest, CommandSkipStopsAtTheFirstUnreadBlock)
{
    files["main.iet"] = "[var name=f.n data=0]\n"
                        "[loop estimate=$f.n<2]\n"
                        "[if estimate=$f.n==1][skipon][/if]\n"
                        "[call label=sub][var name=f.n data=$f.n+1]\n"
                        "[/loop]\n"
                        "[call label=other][stop]\n"
                        "*sub\n[rec v=s][@][return]\n"
                        "*other\n[rec v=o][@][return]\n";
    ASSERT_FALSE(boot());
    // Registers a test-only tag that turns command skip on, so skipping starts only on the second
    // loop pass, after sub has been read once.
    vm->registerTag("skipon", [](CVelmora& v, CScriptBlock&, bool) { v.setCommandSkip(true, true); });
    // The end of skipping runs this event and records out; its place in recorded shows skipping
    // stopped just before the unread block of *other ran.
    vm->systemEvent(CVelmora::EVENT_COMMANDSKIP_OUT) = handlerEvent("out");
    // Two frames reach the click wait inside the first call to sub, which is still unread.
    runFrames(2);
    EXPECT_EQ(recorded, (Strings { "s" }));
    tapKey(KEY_LBUTTON);
    runFrames(2);
    // The second pass is read and skips its click wait; "other" is new, so skipping stops
    // there, and the player has to click again.
    EXPECT_EQ(recorded, (Strings { "s", "s", "out", "o" }));
    EXPECT_FALSE(vm->isCommandSkip());
    EXPECT_EQ(vm->getStatus(), CVelmora::ClickWait);
}

TEST_F(InterpreterTest, DeferredEventsRunNewestFirstWhenTheStatusIsRestored)
{
    files["main.iet"] = "[@][stop]\n*a\n[rec v=A][return]\n*b\n[rec v=B][return]\n";
    ASSERT_FALSE(boot());
    runFrames(1);
    // While the status is Hide, both clicks are held rather than run; nothing is recorded until
    // restoreStatus.
    vm->setStatus(CVelmora::Hide);
    vm->onLayerEvent(
        CVelmora::LAYER_CLICK, true, CScriptBlock("e", { { "call", "1" }, { "label", "a" } }, 0));
    vm->onLayerEvent(
        CVelmora::LAYER_CLICK, true, CScriptBlock("e", { { "call", "1" }, { "label", "b" } }, 0));
    runFrames(2);
    EXPECT_TRUE(recorded.empty());
    vm->restoreStatus();
    runFrames(2);
    // b is called first, then a on top of it: a's body runs first and returns into b.
    EXPECT_EQ(recorded, (Strings { "A", "B" }));
    EXPECT_EQ(vm->getStatus(), CVelmora::ClickWait);
}

TEST_F(InterpreterTest, OnlyTheFirstLayerClickOfAFrameRuns)
{
    files["main.iet"] = "[@][stop]";
    ASSERT_FALSE(boot());
    runFrames(1);
    // Both clicks arrive in the same frame; only the first is run and the second is dropped, while
    // a click in a later frame is accepted again.
    vm->onLayerEvent(CVelmora::LAYER_CLICK, false, handlerEvent("first"));
    vm->onLayerEvent(CVelmora::LAYER_CLICK, false, handlerEvent("second"));
    runFrames(1);
    vm->onLayerEvent(CVelmora::LAYER_CLICK, false, handlerEvent("next frame"));
    runFrames(1);
    EXPECT_EQ(recorded, (Strings { "first", "next frame" }));
}

TEST_F(InterpreterTest, MacroLocalsSurviveAnInterruptingHandlerEvent)
{
    files["main.iet"] = "[greet who=alice][stop]";
    // The macro reads its local who before and after a click wait; an event handled during that
    // wait must not replace it.
    files["macro.iet"] = "*greet\n[rec v=$who][@][rec v=$who][return]\n";
    ASSERT_FALSE(boot());
    runFrames(1);
    vm->onLayerEvent(CVelmora::LAYER_CLICK, true, handlerEvent("event"));
    runFrames(1);
    tapKey(KEY_LBUTTON);
    EXPECT_EQ(recorded, (Strings { "alice", "event", "alice" }));
}

TEST_F(InterpreterTest, KeyHandlerCallDuringAClickWaitReturnsIntoTheClickWait)
{
    files["main.iet"] = "[@][rec v=after][stop]\n*keysub\n[rec v=key][return]\n";
    ASSERT_FALSE(boot());
    // Key code 66 is bound to a call of keysub; its return must put the interpreter back into the
    // click wait it interrupted, so a click is still needed for after.
    vm->keyDownHandlers()[66] = CScriptBlock("e", { { "call", "1" }, { "label", "keysub" } }, 0);
    runFrames(1);
    tapKey(66);
    runFrames(2);
    EXPECT_EQ(recorded, (Strings { "key" }));
    EXPECT_EQ(vm->getStatus(), CVelmora::ClickWait);
    tapKey(KEY_LBUTTON);
    EXPECT_EQ(recorded, (Strings { "key", "after" }));
}

} // namespace
} // namespace velmora::test
