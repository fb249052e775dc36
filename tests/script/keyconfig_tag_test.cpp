// The `keyconfig` tag reassigns a role's keys inside a running game.
#include "script/interpreter_fixture.h"

namespace velmora::test {
namespace {

TEST_F(InterpreterTest, KeyconfigReplacesTheKeysAndWheelOfARole)
{
    files["main.iet"]
        = "[keyconfig role=0 keys=\"1\"][keyconfig role=9 keys=\"66,136\"][keyconfig keys=2][@][stop]";
    ASSERT_FALSE(boot());
    runFrames(1);
    CVelmoraKeyConfig& config = vm->getKeyConfig();
    EXPECT_EQ(config.getKeys().at(ROLE_ADVANCE), (std::set<int> { 1 }));
    EXPECT_FALSE(config.hasWheelDown(ROLE_ADVANCE));
    EXPECT_EQ(config.getKeys().at(ROLE_AUTOMODE), (std::set<int> { 66 }));
    EXPECT_TRUE(config.hasWheelUp(ROLE_AUTOMODE));
    EXPECT_TRUE(logged("[keyconfig keys=\"2\"] roleパラメータが必要です。"));
    // Enter no longer advances; the click still does.
    tapKey(KEY_ENTER);
    EXPECT_EQ(vm->getStatus(), CVelmora::ClickWait);
    tapKey(KEY_LBUTTON);
    EXPECT_EQ(vm->getStatus(), CVelmora::Stop);
}

} // namespace
} // namespace velmora::test
