// Key states, synthesized presses, the wheel, roles and the scripted input of headless runs.
#include "input/input_script.h"
#include "input/key_config.h"
#include "input/velmora_input.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Every answer comes from fields the test sets by hand, except the cursor, which always reports
// (40, 30). That point lies inside the 800 x 600 area isClientPoint accepts, so a reading of 40
// means a live pointer and -1 means a hidden one.
class HandDevice : public IInputDevice {
public:
    bool isForeground() override { return foreground; }
    bool isKeyPressed(int key) override { return pressed[key]; }
    bool hasPad() override { return true; }
    bool getCursorClientPoint(int& x, int& y) override
    {
        x = 40;
        y = 30;
        return true;
    }
    bool isClientPoint(int x, int y) override { return x >= 0 && y >= 0 && x < 800 && y < 600; }
    // Indexed by key code with no range check, so tests must keep keys below KEY_CODE_LIMIT.
    bool pressed[KEY_CODE_LIMIT] = {};
    bool foreground = true;
};

// Members are built in declaration order, and each one takes a reference to the one before: input
// wraps device, and config wraps input.
class InputTest : public ::testing::Test {
protected:
    void frame(uint32_t now) { input.update(now); }
    HandDevice device;
    CVelmoraInput input { device };
    CVelmoraKeyConfig config { input };
};

// Traced: at 1000 the first sample gives push and down edge. At 1016 and at 1500 (exactly the 500
// ms delay) there is no push. At 1501 the first repeat comes, and at 1600 push holds every frame.
// The down edge fires on the first frame only.
TEST_F(InputTest, HeldKeyRepeatsAfterTheDelay)
{
    struct Step {
        uint32_t now;
        bool push;
        bool downEdge;
    };
    // 60 frames per second from t = 1000 with a 500 ms repeat delay.
    const Step steps[] = { { 1000, true, true }, { 1016, false, false }, { 1500, false, false },
        { 1501, true, false }, { 1600, true, false } };
    device.pressed[KEY_SPACE] = true;
    for (const Step& step : steps) {
        frame(step.now);
        EXPECT_EQ(input.isPush(KEY_SPACE), step.push) << step.now;
        EXPECT_EQ(input.isDownEdge(KEY_SPACE), step.downEdge) << step.now;
        EXPECT_TRUE(input.isDown(KEY_SPACE));
    }
    // The up edge lasts exactly one frame: it is seen at 1616 and gone at 1633.
    device.pressed[KEY_SPACE] = false;
    frame(1616);
    EXPECT_TRUE(input.isUpEdge(KEY_SPACE));
    frame(1633);
    EXPECT_FALSE(input.isUpEdge(KEY_SPACE));
}

// 0xFFFFFF00 is 256 ms before the 32-bit wrap, so +600 wraps to 344. The test expects the repeat
// anyway, which holds only if elapsed time comes from unsigned subtraction (600), not from
// comparing raw timestamps.
TEST_F(InputTest, RepeatDelaySurvivesTheClockWrap)
{
    device.pressed[KEY_SPACE] = true;
    frame(0xFFFFFF00u);
    frame(0xFFFFFF00u + 400);
    EXPECT_FALSE(input.isPush(KEY_SPACE));
    frame(0xFFFFFF00u + 600); // wrapped past zero
    EXPECT_TRUE(input.isPush(KEY_SPACE));
}

// The pulsed button decides one frame later, on its release at 1016. Enter, sampled held at 1000,
// decides on its press frame. By 1033 neither decides.
TEST_F(InputTest, SynthesizedPressDecidesOnReleaseSampledOnPress)
{
    input.pulseKey(KEY_LBUTTON);
    device.pressed[KEY_ENTER] = true;
    frame(1000);
    EXPECT_FALSE(input.isDecide(KEY_LBUTTON));
    EXPECT_TRUE(input.isDecide(KEY_ENTER));
    frame(1016);
    EXPECT_TRUE(input.isDecide(KEY_LBUTTON));
    EXPECT_FALSE(input.isDecide(KEY_ENTER));
    frame(1033);
    EXPECT_FALSE(input.isDecide(KEY_LBUTTON));
}

// Codes: 1 is a down edge, 2 held, 4 an up edge and 0 up. The ternary tests them in that order.
// The release is queued before frame 3, so frame 3 shows the up edge and frame 4 shows the key up.
TEST_F(InputTest, SetKeyQueuesOneStatePerFrame)
{
    const int expected[] = { 1, 2, 2, 4, 0 };
    input.setKey(KEY_A, true);
    input.setKey(KEY_A, true); // already going down: nothing more is queued
    int seen[5];
    for (int i = 0; i < 5; ++i) {
        if (i == 3)
            input.setKey(KEY_A, false);
        frame(1000 + static_cast<uint32_t>(i) * 16);
        seen[i] = input.isDownEdge(KEY_A) ? 1 : input.isUpEdge(KEY_A) ? 4 : input.isDown(KEY_A) ? 2 : 0;
    }
    EXPECT_TRUE(std::equal(std::begin(seen), std::end(seen), std::begin(expected)));
}

// Each notch of -120 is consumed by the first query that sees it, with no frame in between. The
// second query of each pair reads false, and -60 produces nothing.
TEST_F(InputTest, WheelNotchIsSeenOnceAndFiresTheAdvanceRoleOnce)
{
    frame(1000);
    input.onWheel(-120);
    EXPECT_TRUE(config.isDecide(ROLE_ADVANCE));
    EXPECT_FALSE(config.isDecide(ROLE_ADVANCE));
    input.onWheel(-120);
    EXPECT_TRUE(input.isDown(KEY_WHEEL_DOWN));
    EXPECT_FALSE(input.isDown(KEY_WHEEL_DOWN));
    input.onWheel(-60); // not a whole notch
    EXPECT_FALSE(input.isDown(KEY_WHEEL_DOWN));
}

// With Alt held from 1000, Enter at 1016 still decides as a key but not as the advance role. Once
// both are released at 1033, Enter alone at 1050 fires the role.
TEST_F(InputTest, AltEnterNeverAdvances)
{
    device.pressed[KEY_ALT] = true;
    frame(1000);
    device.pressed[KEY_ENTER] = true;
    frame(1016);
    EXPECT_TRUE(input.isDecide(KEY_ENTER));
    EXPECT_FALSE(config.isDecide(ROLE_ADVANCE));
    device.pressed[KEY_ALT] = false;
    device.pressed[KEY_ENTER] = false;
    frame(1033);
    device.pressed[KEY_ENTER] = true;
    frame(1050);
    EXPECT_TRUE(config.isDecide(ROLE_ADVANCE));
}

// In the background, held keys read up and both pointer readings are -1. The first frame back in
// the foreground reports the cursor at 40 again.
TEST_F(InputTest, BackgroundWindowSeesNoKeysAndNoPointer)
{
    device.pressed[KEY_ENTER] = true;
    device.foreground = false;
    frame(1000);
    EXPECT_FALSE(input.isDown(KEY_ENTER));
    EXPECT_FALSE(input.isDecide(KEY_ENTER));
    EXPECT_EQ(input.getMouseClientPoint().x, -1);
    EXPECT_EQ(input.getMousePoint().y, -1.0f);
    device.foreground = true;
    frame(1016);
    EXPECT_EQ(input.getMouseClientPoint().x, 40);
}

// The override lasts until the next update. Its flags are independent: DECIDE answers true while
// isDown stays false because no down flag was set.
TEST_F(InputTest, ScriptOverrideReplacesAnswersForOneFrame)
{
    frame(1000);
    input.overrideKey(KEY_ENTER, CVelmoraInput::OVERRIDE_ON | CVelmoraInput::OVERRIDE_DECIDE);
    EXPECT_TRUE(input.isDecide(KEY_ENTER));
    EXPECT_FALSE(input.isDown(KEY_ENTER));
    frame(1016);
    EXPECT_FALSE(input.isDecide(KEY_ENTER));
}

// ROLE_AVOID_ON has no entry, so count is used here, since at would throw.
TEST_F(InputTest, DefaultRolesMatchTheEngineTable)
{
    EXPECT_EQ(config.getKeys().at(ROLE_ADVANCE), (std::set<int> { 1, 13 }));
    EXPECT_TRUE(config.hasWheelDown(ROLE_ADVANCE));
    EXPECT_FALSE(config.hasWheelUp(ROLE_ADVANCE));
    EXPECT_EQ(config.getKeys().at(ROLE_CONTROLSKIP), (std::set<int> { 17, 140 }));
    EXPECT_TRUE(config.hasWheelUp(ROLE_AUTOMODE_STOP));
    EXPECT_FALSE(config.hasWheelDown(ROLE_AUTOMODE_STOP));
    EXPECT_EQ(config.getKeys().count(ROLE_AVOID_ON), 0u);
    EXPECT_EQ(config.getKeys().at(ROLE_HIDE_END).size(), 17u);
}

// ---- the -input file ----

struct BadLine {
    const char* source;
    int line;
};

class InputScriptErrorTest : public ::testing::TestWithParam<BadLine> { };

TEST_P(InputScriptErrorTest, ReportsTheLineOfTheFirstBadEvent)
{
    std::vector<CInputEvent> events;
    int line = 0;
    std::string message;
    // parseInputScript returns true on failure and false on success, as the success tests assert.
    EXPECT_TRUE(parseInputScript(GetParam().source, events, line, message));
    EXPECT_EQ(line, GetParam().line);
    EXPECT_FALSE(message.empty());
}

// Rejected: a click with one coordinate, an unknown word, negative or non-numeric frames, key 320,
// extra arguments, wheel 0, a missing argument, a frame too large to read, a number with trailing
// characters, direction 4, -1 or none, and close given an argument.
INSTANTIATE_TEST_SUITE_P(Lines, InputScriptErrorTest,
    ::testing::Values(BadLine { "0 click 1", 1 }, BadLine { "# c\n\n3 tap 1 2", 3 },
        BadLine { "-1 key 13", 1 }, BadLine { "x key 13", 1 }, BadLine { "1 key 320", 1 },
        BadLine { "1 key 13 14", 1 }, BadLine { "1 wheel 0", 1 }, BadLine { "1 move 1 2\n2 down", 2 },
        BadLine { "99999999999999999999 key 1", 1 }, BadLine { "1 click 1 2x", 1 },
        BadLine { "1 direction 4", 1 }, BadLine { "1 direction -1", 1 }, BadLine { "1 direction", 1 },
        BadLine { "1 close 2", 1 }));

TEST(InputScriptTest, ReadsEveryEventKindInFrameOrder)
{
    std::vector<CInputEvent> events;
    int line = 0;
    std::string message;
    // The expected order is 1, 2, 5, 7, so events come back sorted by frame. A trailing # starts a
    // comment except after text, which takes the rest of the line with leading spaces dropped.
    // CRLF endings are accepted.
    const char* source = "# a comment\n"
                         "5 click 10 20   # trailing comment\r\n"
                         "2 text  hello # not a comment\n"
                         "\n"
                         "7 wheel -2\n"
                         "1 key 13\n";
    ASSERT_FALSE(parseInputScript(source, events, line, message)) << message;
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, CInputEvent::KEY);
    EXPECT_EQ(events[1].kind, CInputEvent::TEXT);
    EXPECT_EQ(events[1].text, "hello # not a comment");
    EXPECT_EQ(events[2].kind, CInputEvent::CLICK);
    EXPECT_EQ(events[2].x, 10);
    EXPECT_EQ(events[2].y, 20);
    // The wheel amount is carried in x.
    EXPECT_EQ(events[3].x, -2);
}

TEST(ScriptedDeviceTest, ClicksKeysAndWheelLandOnTheirFrames)
{
    std::vector<CInputEvent> events;
    int line = 0;
    std::string message;
    ASSERT_FALSE(
        parseInputScript("2 click 50 60\n3 down 65\n5 up 65\n4 wheel 2\n6 text abc", events, line, message));
    // beginFrame(k) runs before update, so frame k's events are seen that frame. The click decides
    // on frame 2. The A key is held on frames 3 and 4. "wheel 2" shows on frames 4 and 5, one
    // notch per frame. The text waits to be taken after the loop.
    CScriptedInputDevice device(events);
    CVelmoraInput input(device);
    std::string decided;
    std::string text;
    for (int k = 0; k < 8; ++k) {
        device.beginFrame(k, input);
        input.update(static_cast<uint32_t>(1000 + k * 16));
        decided += input.isDecide(KEY_LBUTTON) ? 'C' : '.';
        decided += input.isDown(KEY_A) ? 'A' : '.';
        decided += input.isDown(KEY_WHEEL_UP) ? 'W' : '.';
        decided += ' ';
        if (k == 2) {
            EXPECT_EQ(input.getMousePoint().x, 50.0f);
        }
    }
    EXPECT_EQ(decided, "... ... C.. .A. .AW ..W ... ... ");
    ASSERT_TRUE(input.takeCommittedText(text));
    EXPECT_EQ(text, "abc");
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

TEST(InputScriptTest, ReadsFingersAndComposition)
{
    std::vector<CInputEvent> events;
    int line = 0;
    std::string message;
    // The "touch X Y" form parses as TAP. In compose text, "#1" stays part of the text, and a bare
    // compose gives empty text. The loop expects failure for a negative id, a missing or extra
    // argument, and a touch with one coordinate.
    ASSERT_FALSE(parseInputScript("3 touchdown 2 10 20\n1 compose \xE3\x81\x8B #1\n2 touch 5 6\n4 touchmove "
                                  "2 11 21\n5 touchup 2 1 1\n6 compose\n",
        events, line, message))
        << message;
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].kind, CInputEvent::COMPOSE);
    EXPECT_EQ(events[0].text, "\xE3\x81\x8B #1");
    EXPECT_EQ(events[1].kind, CInputEvent::TAP);
    EXPECT_EQ(events[2].kind, CInputEvent::TOUCHDOWN);
    EXPECT_EQ(events[2].id, 2);
    EXPECT_EQ(events[2].x, 10);
    EXPECT_EQ(events[2].y, 20);
    EXPECT_EQ(events[3].kind, CInputEvent::TOUCHMOVE);
    EXPECT_EQ(events[4].kind, CInputEvent::TOUCHUP);
    EXPECT_EQ(events[5].text, "");
    for (const char* bad : { "1 touchdown -1 2 3", "1 touchmove 1 2", "1 touchup 1 2 3 4", "1 touch 5" })
        EXPECT_TRUE(parseInputScript(bad, events, line, message)) << bad;
}

} // namespace
} // namespace velmora
