// automode, skip and alreadyread: what each lets the player's key actions do.
#include "script/interpreter_fixture.h"

namespace velmora::test {
namespace {

TEST_F(InterpreterTest, AutomodeAllowLetsTheKeyActionTurnAutoModeOn)
{
    struct Case {
        const char* script;
        bool autoAfterRequest;
    };
    const Case cases[] = {
        { "[automode allow=1][stop]", true },
        { "[automode][stop]", true }, // an absent flag reads as on
        { "[automode allow=0][stop]", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        files["main.iet"] = c.script;
        ASSERT_FALSE(boot());
        runFrames(2);
        vm->setAutoMode(true, false); // what the auto-mode key asks for
        EXPECT_EQ(vm->isAutoMode(), c.autoAfterRequest);
    }
}

TEST_F(InterpreterTest, AutomodeAllowZeroEndsARunningAutoMode)
{
    files["main.iet"] = "[wait time=100][automode allow=0][stop]";
    ASSERT_FALSE(boot());
    vm->setAutoMode(true, true);
    ASSERT_TRUE(vm->isAutoMode());
    runFrames(20);
    EXPECT_FALSE(vm->isAutoMode());
    EXPECT_EQ(vm->getVariables().getString("s.status.automode"), "0");
}

TEST_F(InterpreterTest, SkipAllowZeroKeepsCommandSkipOff)
{
    files["main.iet"] = "[skip allow=0][stop]";
    ASSERT_FALSE(boot());
    runFrames(2);
    vm->setCommandSkip(true, false);
    EXPECT_FALSE(vm->isCommandSkip());
    vm->setCommandSkip(true, true); // a script's own request still forces it
    EXPECT_TRUE(vm->isCommandSkip());
}

} // namespace
} // namespace velmora::test
