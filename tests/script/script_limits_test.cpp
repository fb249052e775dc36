// The limits that keep a runaway script from freezing the frame loop or taking all memory.
#include "base/log.h"
#include "script/interpreter_fixture.h"

namespace velmora::test {
namespace {

struct SpinCase {
    const char* name;
    const char* script;
};

class FrameBudgetTest : public InterpreterTest, public ::testing::WithParamInterface<SpinCase> { };

// Each of these used to spin inside one update forever: the window stopped answering and
// -frames never ended the run.
TEST_P(FrameBudgetTest, AnEndlessLoopEndsTheFrameAndGoesOnInTheNext)
{
    files["main.iet"] = GetParam().script;
    ASSERT_FALSE(boot(1, 2));
    vm->setFrameBlockBudget(1000);
    runFrames(3);
    int notes = 0;
    for (const std::string& line : logLines)
        notes += line.find("1000 blocks ran in one frame") != std::string::npos;
    EXPECT_EQ(notes, 1) << "one line, the first time only";
    EXPECT_EQ(vm->getCaret().status, CVelmora::Run);
}

INSTANTIATE_TEST_SUITE_P(Loops, FrameBudgetTest,
    ::testing::Values(SpinCase { "Jump", "*a\n[jump label=a]" },
        SpinCase { "LoopTag", "[loop estimate=1][/loop]" },
        SpinCase { "UnclosedIf", "[rec v=x]\n[if estimate=0]\n[rec v=y]" }),
    [](const ::testing::TestParamInfo<SpinCase>& info) { return info.param.name; });

TEST_F(InterpreterTest, TheBudgetLeavesScriptSemanticsAlone)
{
    // A long but finite loop simply finishes a few frames later, with every pass made.
    files["main.iet"] = "[var name=f.i data=0]\n*top\n[var name=f.i data=$f.i+1]\n"
                        "[if estimate=$f.i<500][jump label=top][/if]\n[rec v=done]\n[stop]";
    ASSERT_FALSE(boot(1, 1));
    vm->setFrameBlockBudget(100);
    runFrames(40);
    EXPECT_EQ(vm->getVariables().getInt("f.i"), 500);
    EXPECT_EQ(recorded, (std::vector<std::string> { "done" }));
}

TEST_F(InterpreterTest, EndlessRecursionStopsAtTheCallDepthCap)
{
    // Before, the call stack grew until the process aborted.
    files["main.iet"] = "*a\n[call label=a]";
    ASSERT_FALSE(boot(1, 1));
    runFrames(1);
    EXPECT_TRUE(logged("the call stack is full (10000 calls deep)"));
    // The refused call goes on past the tag, so every level returns and the script ends.
    EXPECT_TRUE(vm->getCallStack().empty());
    EXPECT_EQ(vm->getCaret().status, CVelmora::End);
}

TEST_F(InterpreterTest, EndlessMacroRecursionStopsAtTheCallDepthCap)
{
    files["macros.iet"] = "*deeper\n[deeper]";
    files["main.iet"] = "[macroadd file=macros.iet]\n[deeper]";
    ASSERT_FALSE(boot(1, 1));
    runFrames(2);
    EXPECT_TRUE(logged("the call stack is full (10000 calls deep)"));
    EXPECT_TRUE(vm->getCallStack().empty());
}

TEST_F(InterpreterTest, AValueOverTheCapIsRefusedAndLogged)
{
    std::vector<std::string> sinkLines;
    setLogSink([&sinkLines](int, std::string_view line) { sinkLines.emplace_back(line); });
    files["main.iet"]
        = "[var name=f.s data=x]\n*twice\n[var name=f.s data=$f.s+f.s]\n[var name=f.n data=$f.n+1]\n"
          "[if estimate=$f.n<27][jump label=twice][/if]\n[stop]";
    ASSERT_FALSE(boot(1, 1));
    runFrames(3);
    setLogSink({});
    // 2^26 bytes is the largest doubling that fits 64 MiB; the next one is refused.
    EXPECT_EQ(vm->getVariables().getString("f.s").size(), std::size_t(1) << 26);
    EXPECT_EQ(vm->getVariables().getInt("f.n"), 27);
    bool refused = false;
    for (const std::string& line : sinkLines)
        refused = refused
            || line.find("f.s: a value of 134217728 bytes is larger than 64 MiB") != std::string::npos;
    EXPECT_TRUE(refused);
}

} // namespace
} // namespace velmora::test
