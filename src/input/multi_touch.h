// CMultiTouchBase: touch contacts to gestures (taps, several fingers, long press, flicks);
// CVelmoraTouch: those gestures as synthesized keys and pointer of the input object.
#pragma once

#include "input/input_base.h"

#include <cstdint>
#include <deque>
#include <map>

namespace velmora {

// Platform-free: a backend feeds contacts in client pixels with a millisecond clock.
class CMultiTouchBase {
public:
    using Point = CInputBase::IntPoint;

    enum FLICK_DIRECTION { FLICK_UP = 0, FLICK_RIGHT = 1, FLICK_DOWN = 2, FLICK_LEFT = 3 };

    // Flicks are judged over the first half second of a touch; a long press needs a second.
    static constexpr uint32_t kGestureJoinTime = 499;
    static constexpr uint32_t kFlickTime = 500;
    static constexpr uint32_t kLongPressTime = 1000;
    static constexpr int kLongPressSlop = 10;
    static constexpr size_t kHistoryLimit = 100;

    struct CTrack {
        Point current;
        uint32_t currentTime = 0;
        Point start;
        uint32_t downTime = 0;
        std::deque<Point> history;
    };

    CMultiTouchBase() = default;
    CMultiTouchBase(const CMultiTouchBase&) = delete;
    CMultiTouchBase& operator=(const CMultiTouchBase&) = delete;
    virtual ~CMultiTouchBase() = default;

    // The long-press check, once per frame.
    virtual void update(uint32_t now);
    virtual Point getGesturePoint() const { return gesturePoint; }
    virtual int getTouchCount() const { return static_cast<int>(touches.size()); }
    virtual std::map<int, Point> getTouchPoints() const;
    virtual void setClickWait(int flag) { clickWait = flag; }
    // -1: no limit; otherwise new fingers are taken only while fewer are in the gesture.
    virtual void setMaxTouches(int count) { maxTouches = count; }
    // Pixels a flick must cover; negative turns flicks off.
    virtual void setFlickThreshold(int pixels) { flickThreshold = pixels; }
    virtual void touchDown(int id, Point point, uint32_t time);
    virtual void touchMove(int id, Point point, uint32_t time);
    // Every finger lifts where it is, lowest id first (focus loss, suspend).
    virtual void releaseAll(uint32_t now);
    virtual void touchUp(int id, Point point, uint32_t time);

    int getFingerCount() const { return fingerCount; }
    bool isLocked() const { return locked; }
    int getClickWait() const { return clickWait; }

protected:
    virtual void onGestureStart(int fingers) { (void)fingers; }
    virtual void onLongPress() { }
    virtual void onGestureMove() { }
    virtual void onGestureEnd(int fingers) { (void)fingers; }
    virtual void onFlick(int direction, Point point)
    {
        (void)direction;
        (void)point;
    }

private:
    // The flick the lift of this track makes, or -1.
    int flickDirection(const CTrack& track, uint32_t time) const;

    std::map<int, CTrack> touches;
    Point gesturePoint { -1, -1 };
    int fingerCount = 0;
    uint32_t lastDownTime = 0;
    bool locked = false;
    int maxTouches = -1;
    int clickWait = 0;
    int flickThreshold = 40;
};

// Gestures into the input's synthesized keys: one finger is the left button at the finger,
// two and three fingers keys 139 and 140, a long press key 143, flicks keys 151-154.
class CVelmoraTouch : public CMultiTouchBase {
public:
    enum GESTURE_KEY : int {
        KEY_TWO_FINGERS = 139,
        KEY_THREE_FINGERS = 140,
        KEY_LONG_PRESS = 143,
        KEY_FLICK_UP = 151,
    };

    explicit CVelmoraTouch(CInputBase& input)
        : input(input)
    {
    }

    // While a dialog is open fingers are still tracked, but no key changes.
    void setSuspended(bool on) { suspended = on; }
    bool isSuspended() const { return suspended; }
    void setSupported(bool on) { supported = on; }
    bool isSupported() const { return supported; }
    // How the screen is turned, in quarter turns from its upright landscape position: 0
    // landscape, 1 portrait, 2 landscape upside down, 3 portrait upside down. The window
    // (or a scripted run) tells it; the interpreter watches it for its direction-change block.
    void setScreenDirection(int direction) { screenDirection = direction; }
    int getScreenDirection() const { return screenDirection; }

protected:
    void onGestureStart(int fingers) override;
    void onLongPress() override;
    void onGestureMove() override;
    void onGestureEnd(int fingers) override;
    void onFlick(int direction, Point point) override;

private:
    CInputBase& input;
    bool suspended = false;
    bool supported = false;
    int screenDirection = 0;
};

} // namespace velmora
