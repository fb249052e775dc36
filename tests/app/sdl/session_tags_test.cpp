// The window and the headless runner drive one game session: both register the same tags.
#include "app/game_session.h"
#include "app/sdl/main_window.h"
#include "input/input_script.h"
#include "support/xvfb_server.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

class SessionTagsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { xvfb.start(130, "1024x768x24"); }
    static void TearDownTestSuite() { xvfb.stop(); }

    static inline test::CXvfbServer xvfb;
};

std::vector<std::string> headlessTags()
{
    CScriptedInputDevice device;
    CGameSession session(LaunchOptions(), device);
    return session.getInterpreter().registeredTags();
}

TEST_F(SessionTagsTest, HeadlessAndWindowSessionsRegisterTheSameTags)
{
    if (!xvfb.isReady())
        GTEST_SKIP() << "Xvfb could not start here";
    std::vector<std::string> headless = headlessTags();
    std::vector<std::string> windowed;
    {
        LaunchOptions options;
        CMainWindow window(options);
        // No game is set up, so the boot fails; the session and its tags exist by then.
        MainWindowResult result = window.open();
        ASSERT_NE(result.status, MAIN_WINDOW_NOT_CREATED);
        ASSERT_NE(window.getSession(), nullptr);
        windowed = window.getSession()->getInterpreter().registeredTags();
    }
    EXPECT_EQ(headless, windowed);
    // The tags that once came only with one front end.
    for (const char* tag : { "mouse", "lyc", "print", "chgmsg" })
        EXPECT_TRUE(std::find(headless.begin(), headless.end(), tag) != headless.end()) << tag;
}

} // namespace
} // namespace velmora
