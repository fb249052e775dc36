// Log line formats and levels, and the unsafe inputs the interpreter must survive.
#include "script/interpreter_fixture.h"

#include <climits>

namespace velmora::test {
namespace {

using Strings = std::vector<std::string>;

// The cases show that a line is printed only when debugMode is nonzero and lineLevel is at most
// debugLevel.
struct LevelCase {
    int debugMode;
    int debugLevel;
    int lineLevel;
    bool printed;
};

class LogLevelTest : public InterpreterTest, public ::testing::WithParamInterface<LevelCase> { };

TEST_P(LogLevelTest, FiltersByModeAndLevel)
{
    const LevelCase& c = GetParam();
    files["main.iet"] = "[stop]";
    ASSERT_FALSE(boot(c.debugMode, c.debugLevel));
    // Cleared so that lines written while booting do not count.
    logLines.clear();
    vm->log(c.lineLevel, "line at %d", c.lineLevel);
    EXPECT_EQ(logged("line at"), c.printed);
}

INSTANTIATE_TEST_SUITE_P(Levels, LogLevelTest,
    ::testing::Values(LevelCase { 1, 1, 1, true }, LevelCase { 1, 1, 2, false }, LevelCase { 1, 2, 2, true },
        LevelCase { 1, 3, 3, true }, LevelCase { 0, 3, 1, false }, LevelCase { 2, 2, 1, true },
        LevelCase { 2, 1, 3, false }));

TEST_F(InterpreterTest, TraceShowsWrittenAndExpandedValuesIndentedByCallDepth)
{
    files["main.iet"] = "[call label=sub]\n*sub\n[var name=f.x data=$1+2]\n[stop]";
    ASSERT_FALSE(boot());
    runFrames(1);
    // The call at depth 0 has no indent, and the var inside the subroutine is indented two spaces.
    // The written data comes first, followed by its expanded value in parentheses.
    EXPECT_EQ(logLines.at(0), "main.iet(1): [call label=\"sub\"]");
    EXPECT_EQ(logLines.at(1), "  main.iet(3): [var data=\"$1+2\"(3) name=\"f.x\"]");
}

TEST_F(InterpreterTest, LogTagPrefixFollowsTheBlockLine)
{
    files["main.iet"] = "[stop]";
    ASSERT_FALSE(boot());
    runFrames(1);
    logLines.clear();
    // The cases show the prefix rules. A positive line gets the current file's name. A line of 0
    // or -1 with no name gets no prefix. A line of -4 with a chunk name prints as "chunk.lua(4)".
    vm->logTag(1, CScriptBlock("a", { { "k", "v" } }, 7), "message %d", 1);
    vm->logTag(1, CScriptBlock("b", {}, 0), "message %d", 2);
    vm->logTag(1, CScriptBlock("c", {}, -4, "chunk.lua"), "message %d", 3);
    vm->logTag(1, CScriptBlock("d", {}, -1), "message %d", 4);
    EXPECT_EQ(logLines,
        (Strings { "main.iet(7): [a k=\"v\"] message 1", "[b] message 2", "chunk.lua(4): [c] message 3",
            "[d] message 4" }));
}

TEST_F(InterpreterTest, ScriptTextIsNeverUsedAsAFormat)
{
    // Percent sequences in both the tag name and a value must come out literally in the logged
    // line.
    files["main.iet"] = "[%n%s%x a=%s%n][stop]";
    ASSERT_FALSE(boot());
    runFrames(1);
    EXPECT_TRUE(logged("main.iet(1): [%n%s%x a=\"%s%n\"] 未知のタグ、または未定義のマクロです。"));
}

TEST_F(InterpreterTest, EngineMessagesAreShiftJisInAShiftJisGame)
{
    files["main.iet"] = "[stop]";
    ASSERT_FALSE(boot());
    // Switching the encoding after boot changes what engineText returns, but the log below still
    // receives UTF-8.
    CVelmora::CStartup startup = vm->getStartup();
    startup.encoding = 0;
    vm->setStartup(startup);
    EXPECT_EQ(vm->engineText("デバッグ"), "\x83\x66\x83\x6f\x83\x62\x83\x4f");
    // The log output is UTF-8 again.
    logLines.clear();
    vm->log(1, "デバッグ");
    EXPECT_EQ(logLines, (Strings { "デバッグ" }));
}

TEST_F(InterpreterTest, DebuggerBufferIsBoundedWithoutADebugger)
{
    files["main.iet"] = "[stop]";
    ASSERT_FALSE(boot(2, 3));
    // 20000 lines of about 206 bytes come to roughly 4 MB. Older text has to be dropped to stay
    // within the limit.
    std::string text(200, 'x');
    for (int i = 0; i < 20000; ++i)
        vm->log(1, "%d %s", i, text.c_str());
    EXPECT_LE(vm->getDebugBuffer().size(), CVelmora::kDebugBufferLimit);
    // The newest line is kept whole.
    EXPECT_NE(vm->getDebugBuffer().find("19999 " + text + "\n"), std::string::npos);
}

class CaretIndexTest : public InterpreterTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(CaretIndexTest, OutOfRangeIndexActsAsThePastTheEnd)
{
    // "\v" spelled as the raw byte: the script asks `tag` for an internal jump.
    files["main.iet"] = std::string("[call label=sub][rec v=back][stop]\n*sub\n[tag data=\"\vgoto,\vindex,")
        + GetParam() + "\"][rec v=never]";
    ASSERT_FALSE(boot());
    runFrames(2);
    EXPECT_EQ(recorded, (Strings { "back" }));
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, CaretIndexTest, ::testing::Values("99999", "-5", "2147483647", "-2147483648"));

struct NameCase {
    const char* name;
    bool safe;
};

class ScriptNameTest : public ::testing::TestWithParam<NameCase> { };

TEST_P(ScriptNameTest, OnlyRelativeNamesInsideTheGameAreLoaded)
{
    // Both slash kinds count as separators. Empty names, a leading slash or backslash, a drive
    // letter, and any ".." path component are refused. ".." inside a component, as in "..a.iet" or
    // "a..b", is accepted.
    EXPECT_EQ(CVelmora::isSafeScriptName(GetParam().name), GetParam().safe) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, ScriptNameTest,
    ::testing::Values(NameCase { "main.iet", true }, NameCase { "sub/a.iet", true },
        NameCase { "sub\\a.iet", true }, NameCase { "..a.iet", true }, NameCase { "a..b", true },
        NameCase { "", false }, NameCase { "/etc/passwd", false }, NameCase { "\\x.iet", false },
        NameCase { "C:\\x.iet", false }, NameCase { "c:x.iet", false }, NameCase { "../x.iet", false },
        NameCase { "a/../../x", false }, NameCase { "a\\..\\x", false }, NameCase { "..", false }));

TEST_F(InterpreterTest, ExpandedNamesOutsideTheGameNeverReachTheLoader)
{
    files["main.iet"]
        = "[var name=f.f data=../../etc/x][jump file=$f.f][call file=/abs.iet][rec v=after][stop]";
    // These names exist in the reader's map, so only the name check keeps them from loading. The
    // log shows the variable expanded to the unsafe name and then a not-found line.
    files["../../etc/x"] = "[rec v=escaped]";
    files["/abs.iet"] = "[rec v=escaped]";
    ASSERT_FALSE(boot());
    runFrames(1);
    EXPECT_EQ(recorded, (Strings { "after" }));
    EXPECT_TRUE(logged("[jump file=\"$f.f\"(../../etc/x)]"));
    EXPECT_TRUE(logged("[jump file=\"../../etc/x\"] 指定された場所は見つかりません。"));
}

class PendingHttp : public IHttpModule {
public:
    // It never finishes, so any state that waits on http keeps waiting.
    bool isFinished() override { return false; }
    void cancel() override { }
};

class DebugSkipStatusTest : public InterpreterTest, public ::testing::WithParamInterface<int> { };

TEST_P(DebugSkipStatusTest, EndsTheFrameInStatesThatWaitForAModule)
{
    files["main.iet"] = "[@][stop]";
    ASSERT_FALSE(boot());
    vm->getModules().http = std::make_unique<PendingHttp>();
    runFrames(1);
    // The status is forced from the raw parameter. The test passes when the skip target returns
    // within three frames and leaves that status as it was.
    vm->getCaret().status = static_cast<CVelmora::STATUS>(GetParam());
    vm->setDebugSkipTarget(100);
    runFrames(3); // returned at all: before the fix this never came back
    EXPECT_EQ(vm->getStatus(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Statuses, DebugSkipStatusTest, ::testing::Values(2, 5, 6, 8, 9, 10, 11, 12, 13));

class ClockWrapTest : public InterpreterTest, public ::testing::WithParamInterface<int64_t> { };

TEST_P(ClockWrapTest, TimedWaitLastsItsTimeAcrossTheWrap)
{
    clockBase = GetParam();
    files["main.iet"] = "[wait time=1000][rec v=done][stop]";
    ASSERT_FALSE(boot());
    int doneFrame = -1;
    for (int k = 0; k < 120 && doneFrame < 0; ++k) {
        runFrames(1);
        if (!recorded.empty())
            doneFrame = k;
    }
    ASSERT_GE(doneFrame, 0);
    // The subtraction is done in uint32_t, so the wrap cancels out. With base 2^32-500, the wait
    // starts at frame 0 and ends on frame 61 (1016 ms), the first frame past 1000 ms, since frame
    // 60 lands exactly on 1000.
    uint32_t elapsed = timeOf(doneFrame) - timeOf(0);
    EXPECT_GT(elapsed, 1000u);
    EXPECT_LE(elapsed, 1017u);
}

// Just before the wrap, and so that now + 1000 is exactly 0, the "no deadline" value.
INSTANTIATE_TEST_SUITE_P(Bases, ClockWrapTest, ::testing::Values(4294967296 - 500, 4294967296 - 1000));

} // namespace
} // namespace velmora::test
