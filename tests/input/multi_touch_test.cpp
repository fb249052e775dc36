// The touch gesture machine on timed contact sequences, and the gestures as input keys.
#include "input/input.h"
#include "input/multi_touch.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Writes every hook as a word: "s1@x,y" start, "m@x,y" move, "e1" end, "f2" flick, "L" long press.
class CRecordingTouch : public CMultiTouchBase {
public:
    std::string log;

protected:
    void onGestureStart(int fingers) override
    {
        Point p = getGesturePoint();
        add("s" + std::to_string(fingers) + "@" + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void onLongPress() override { add("L"); }
    void onGestureMove() override
    {
        Point p = getGesturePoint();
        add("m@" + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void onGestureEnd(int fingers) override { add("e" + std::to_string(fingers)); }
    void onFlick(int direction, Point) override { add("f" + std::to_string(direction)); }

private:
    void add(const std::string& word) { log += (log.empty() ? "" : " ") + word; }
};

// A step of a sequence: "d ID X Y T", "m ID X Y T", "u ID T", "t T" (the frame's update),
// "w N" (click-wait flag), "x N" (maximum touches), "k N" (flick threshold).
void play(CMultiTouchBase& touch, const std::string& steps)
{
    std::istringstream in(steps);
    std::string op;
    while (in >> op) {
        int id = 0, x = 0, y = 0;
        uint32_t t = 0;
        if (op == "d" && in >> id >> x >> y >> t)
            touch.touchDown(id, { x, y }, t);
        else if (op == "m" && in >> id >> x >> y >> t)
            touch.touchMove(id, { x, y }, t);
        else if (op == "u" && in >> id >> t)
            touch.touchUp(id, { -5, -5 }, t);
        else if (op == "t" && in >> t)
            touch.update(t);
        else if (op == "w" && in >> id)
            touch.setClickWait(id);
        else if (op == "x" && in >> id)
            touch.setMaxTouches(id);
        else if (op == "k" && in >> id)
            touch.setFlickThreshold(id);
        else
            FAIL() << "bad step " << op;
    }
}

TEST(MultiTouch, GesturesOfTimedSequences)
{
    struct Case {
        const char* name;
        const char* steps;
        const char* hooks;
    };
    const Case cases[] = {
        { "tap", "d 0 10 20 0  u 0 100", "s1@10,20 e1" },
        { "untracked lift is ignored", "u 3 10", "" },
        { "quick swipe right flicks", "d 0 100 100 0  m 0 130 100 50  m 0 160 100 100  u 0 150",
            "s1@100,100 m@130,100 m@160,100 f1" },
        { "swipe left", "d 0 200 100 0  m 0 170 100 50  m 0 140 100 100  u 0 150",
            "s1@200,100 m@170,100 m@140,100 f3" },
        { "swipe up", "d 0 100 200 0  m 0 100 150 50  m 0 100 130 100  u 0 150",
            "s1@100,200 m@100,150 m@100,130 f0" },
        { "swipe down", "d 0 100 100 0  m 0 105 150 50  m 0 105 160 100  u 0 150",
            "s1@100,100 m@105,150 m@105,160 f2" },
        { "the same swipe over 600 ms is a drag", "d 0 100 100 0  m 0 130 100 300  m 0 160 100 590  u 0 600",
            "s1@100,100 m@130,100 m@160,100 e1" },
        { "a short swipe is a drag", "d 0 100 100 0  m 0 120 100 50  m 0 140 100 100  u 0 150",
            "s1@100,100 m@120,100 m@140,100 e1" },
        { "flicks off", "k -1  d 0 100 100 0  m 0 130 100 50  m 0 160 100 100  u 0 150",
            "s1@100,100 m@130,100 m@160,100 e1" },
        { "second finger at 300 ms", "d 0 10 10 0  d 1 50 50 300  u 1 400  u 0 450", "s1@10,10 s2@-1,-1 e2" },
        { "second finger at 600 ms is only tracked", "d 0 10 10 0  d 1 50 50 600  u 1 700  u 0 750",
            "s1@10,10 e1" },
        { "three fingers", "d 0 10 10 0  d 1 50 50 200  d 2 90 90 400  u 0 500  u 1 500  u 2 500",
            "s1@10,10 s2@-1,-1 s3@-1,-1 e3" },
        { "moves of one of two fingers are no gesture moves",
            "d 0 10 10 0  d 1 50 50 100  m 1 60 60 200  u 0 300  u 1 300", "s1@10,10 s2@-1,-1 e2" },
        { "long press", "w 1  d 0 30 30 0  t 500  t 1100  t 1200  u 0 1300  d 0 40 40 2000  u 0 2100",
            "s1@30,30 L s1@40,40 e1" },
        { "not after exactly one second", "w 1  d 0 30 30 0  t 1000  u 0 1050", "s1@30,30 e1" },
        { "no long press without a click wait", "d 0 30 30 0  t 1100  u 0 1200", "s1@30,30 e1" },
        { "a finger that wandered is no long press",
            "w 1  d 0 30 30 0  m 0 45 30 200  m 0 31 30 400  t 1100  u 0 1200",
            "s1@30,30 m@45,30 m@31,30 e1" },
        { "one finger at most", "x 1  d 0 10 10 0  d 1 50 50 100  u 1 200  u 0 300", "s1@10,10 e1" },
    };
    for (const Case& c : cases) {
        CRecordingTouch touch;
        play(touch, c.steps);
        EXPECT_EQ(touch.log, c.hooks) << c.name;
        EXPECT_EQ(touch.getTouchCount(), 0) << c.name;
    }
}

TEST(MultiTouch, HistoryKeepsTheLastHundredPoints)
{
    // A jump of 60 pixels, then a finger held still: after a hundred more points the jump
    // has left the history and the lift is no flick.
    for (int still : { 99, 100 }) {
        CRecordingTouch touch;
        touch.touchDown(0, { 0, 0 }, 0);
        touch.touchMove(0, { 60, 0 }, 1);
        for (int i = 0; i < still; ++i)
            touch.touchMove(0, { 60, 0 }, static_cast<uint32_t>(2 + i));
        touch.touchUp(0, { 60, 0 }, 200);
        std::string last = touch.log.substr(touch.log.size() - 2);
        EXPECT_EQ(last, still == 99 ? "f1" : "e1") << still;
    }
}

// The device behind a CInput: a mouse that stays where it is unless the test moves it.
class CStillDevice : public IInputDevice {
public:
    bool isForeground() override { return true; }
    bool isKeyPressed(int) override { return false; }
    bool hasPad() override { return false; }
    bool getCursorClientPoint(int& x, int& y) override
    {
        x = cursorX;
        y = cursorY;
        return true;
    }
    bool isClientPoint(int x, int y) override { return x >= 0 && y >= 0 && x <= 800 && y <= 600; }
    int cursorX = 5;
    int cursorY = 5;
};

struct TouchInput {
    CStillDevice device;
    CInput input { device };
    CVelmoraTouch touch { input };
    uint32_t now = 1000;
    // One frame: the touch's long-press check, then the input's sampling.
    void frame()
    {
        now += 16;
        touch.update(now);
        input.update(now);
    }
    // "D" down, "d" down edge, "U" up edge, "." up; per key asked.
    std::string keys(std::initializer_list<int> codes)
    {
        std::string out;
        for (int code : codes)
            out += input.isDownEdge(code) ? 'd' : input.isUpEdge(code) ? 'U' : input.isDown(code) ? 'D' : '.';
        return out;
    }
};

TEST(VelmoraTouch, GesturesBecomeKeysAndThePointer)
{
    TouchInput t;
    t.touch.touchDown(0, { 200, 150 }, t.now);
    t.frame();
    EXPECT_EQ(t.keys({ KEY_LBUTTON, 139 }), "d.");
    EXPECT_EQ(t.input.getMousePoint().x, 200.0f);
    t.touch.touchDown(1, { 300, 150 }, t.now + 100);
    t.frame();
    EXPECT_EQ(t.keys({ KEY_LBUTTON, 139 }), ".d");
    EXPECT_EQ(t.input.getMousePoint().x, -1.0f);
    t.touch.touchUp(0, { -1, -1 }, t.now);
    t.touch.touchUp(1, { -1, -1 }, t.now);
    t.frame();
    EXPECT_EQ(t.keys({ KEY_LBUTTON, 139 }), ".D");
    t.frame();
    EXPECT_EQ(t.keys({ KEY_LBUTTON, 139 }), ".U");
}

TEST(VelmoraTouch, ATapDecidesOnTheLiftAndAFlickNever)
{
    TouchInput t;
    t.touch.touchDown(0, { 100, 100 }, t.now);
    t.frame();
    EXPECT_FALSE(t.input.isDecide(KEY_LBUTTON));
    t.touch.touchUp(0, { 100, 100 }, t.now);
    t.frame();
    t.frame();
    EXPECT_TRUE(t.input.isDecide(KEY_LBUTTON));

    TouchInput f;
    f.touch.touchDown(0, { 100, 100 }, f.now);
    f.touch.touchMove(0, { 140, 100 }, f.now + 30);
    f.touch.touchMove(0, { 180, 100 }, f.now + 60);
    f.touch.touchUp(0, { 180, 100 }, f.now + 90);
    std::string seen;
    for (int i = 0; i < 4; ++i) {
        f.frame();
        seen += f.keys({ KEY_LBUTTON, 152 }) + " ";
        EXPECT_FALSE(f.input.isDecide(KEY_LBUTTON));
    }
    EXPECT_NE(seen.find(".d"), std::string::npos) << seen;
}

TEST(VelmoraTouch, ALongPressPulsesKey143AndLiftsNoButton)
{
    TouchInput t;
    t.touch.setClickWait(1);
    t.touch.touchDown(0, { 50, 50 }, t.now);
    std::string long143;
    for (int i = 0; i < 80; ++i) {
        t.frame();
        long143 += t.input.isDownEdge(143) ? "d" : "";
    }
    EXPECT_EQ(long143, "d");
    EXPECT_FALSE(t.input.isDown(KEY_LBUTTON));
    t.touch.touchUp(0, { 50, 50 }, t.now);
    for (int i = 0; i < 3; ++i) {
        t.frame();
        EXPECT_FALSE(t.input.isDecide(KEY_LBUTTON));
    }
}

TEST(VelmoraTouch, ATouchInAScaledWindowLandsUnderTheFinger)
{
    TouchInput t;
    // A stage of 800 x 600 shown at 1.5 times with 60 pixels of bar on the left.
    t.input.setMouseScale(1.0f / 1.5f);
    t.input.setMouseOffset(60, 0);
    t.touch.touchDown(0, { 60 + 300, 450 }, t.now);
    t.frame();
    EXPECT_FLOAT_EQ(t.input.getMousePoint().x, 200.0f);
    EXPECT_FLOAT_EQ(t.input.getMousePoint().y, 300.0f);
    // The mouse moving again leads the pointer.
    t.device.cursorX = 90;
    t.frame();
    EXPECT_FLOAT_EQ(t.input.getMousePoint().x, 20.0f);
}

TEST(VelmoraTouch, NothingStaysHeldWhenTheFingersAreLost)
{
    // Focus lost or suspended with a finger down: every finger lifts.
    TouchInput t;
    t.touch.touchDown(0, { 10, 10 }, t.now);
    t.frame();
    t.touch.releaseAll(t.now);
    t.frame();
    t.frame();
    EXPECT_FALSE(t.input.isDown(KEY_LBUTTON));
    EXPECT_EQ(t.touch.getTouchCount(), 0);

    // A dialog opened over a held finger: its lift still lets go of the button.
    TouchInput d;
    d.touch.touchDown(0, { 10, 10 }, d.now);
    d.frame();
    d.touch.setSuspended(true);
    d.touch.touchUp(0, { 10, 10 }, d.now);
    d.frame();
    d.frame();
    EXPECT_FALSE(d.input.isDown(KEY_LBUTTON));
}

TEST(VelmoraTouch, SuspendedTouchesAreTrackedButChangeNoKey)
{
    TouchInput t;
    t.touch.setSuspended(true);
    t.touch.touchDown(0, { 10, 10 }, t.now);
    t.touch.touchDown(1, { 20, 20 }, t.now + 10);
    EXPECT_EQ(t.touch.getTouchCount(), 2);
    t.frame();
    EXPECT_EQ(t.keys({ KEY_LBUTTON, 139 }), "..");
}

} // namespace
} // namespace velmora
