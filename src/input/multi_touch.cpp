// Touch tracking and gesture recognition, and the gestures as input keys.
#include "input/multi_touch.h"

#include "input/key_codes.h"

#include <cstdlib>
#include <vector>

namespace velmora {

// Builds a copy holding each tracked finger's latest point, keyed by id.
std::map<int, CMultiTouchBase::Point> CMultiTouchBase::getTouchPoints() const
{
    std::map<int, Point> points;
    for (const auto& [id, track] : touches)
        points[id] = track.current;
    return points;
}

// A negative maxTouches means no limit. The limit compares against the gesture's finger count, not
// touches.size(). A repeated id replaces its track. While locked, fingers are tracked but start no
// gesture.
void CMultiTouchBase::touchDown(int id, Point point, uint32_t time)
{
    if (maxTouches >= 0 && fingerCount >= maxTouches)
        return;
    CTrack track;
    track.current = point;
    track.currentTime = time;
    track.start = point;
    track.downTime = time;
    touches[id] = std::move(track);
    if (locked)
        return;
    size_t count = touches.size();
    // The first finger starts a one-finger gesture at its point. A finger landing within
    // kGestureJoinTime of the previous one restarts the gesture with the new count and no point.
    // The unsigned subtraction still works when the time counter wraps.
    if (count == 1) {
        fingerCount = 1;
        gesturePoint = point;
        onGestureStart(1);
    } else if (time - lastDownTime <= kGestureJoinTime) {
        fingerCount = static_cast<int>(count);
        gesturePoint = { -1, -1 };
        onGestureStart(fingerCount);
    }
    // A finger that lands late is tracked, but the gesture keeps its count.
    lastDownTime = time;
}

void CMultiTouchBase::touchMove(int id, Point point, uint32_t time)
{
    auto found = touches.find(id);
    if (found == touches.end())
        return;
    CTrack& track = found->second;
    // Earlier points are kept, oldest first, up to kHistoryLimit; the oldest is dropped past that.
    track.history.push_back(track.current);
    if (track.history.size() > kHistoryLimit)
        track.history.pop_front();
    track.current = point;
    track.currentTime = time;
    // Only a lone finger moves the gesture point.
    if (locked || touches.size() != 1)
        return;
    gesturePoint = point;
    onGestureMove();
}

// Returns -1 for no flick. Example with threshold 30: from (100,100) to current (40,110) gives dx
// -60 and dy 10, which is FLICK_LEFT. When |dx| equals |dy|, only the vertical test applies.
int CMultiTouchBase::flickDirection(const CTrack& track, uint32_t time) const
{
    if (locked || flickThreshold < 0 || fingerCount != 1 || track.history.empty()
        || time - track.downTime > kFlickTime)
        return -1;
    const Point& from = track.history.front();
    if (from.x < 0 || from.y < 0)
        return -1;
    // The last move's point, not the lift's: platforms report the lift where they like.
    int dx = track.current.x - from.x;
    int dy = track.current.y - from.y;
    if (std::abs(dy) < std::abs(dx) && std::abs(dx) > flickThreshold)
        return dx <= 0 ? FLICK_LEFT : FLICK_RIGHT;
    if (std::abs(dy) > flickThreshold)
        return dy <= 0 ? FLICK_UP : FLICK_DOWN;
    return -1;
}

void CMultiTouchBase::touchUp(int id, Point point, uint32_t time)
{
    (void)point;
    auto found = touches.find(id);
    if (found == touches.end())
        return;
    // Worked out before the erase, because it reads the track.
    int flick = flickDirection(found->second, time);
    Point flickPoint = found->second.current;
    touches.erase(found);
    if (flick >= 0)
        onFlick(flick, flickPoint);
    // After a long press, lifts end no gesture; the lock clears when the last finger leaves.
    if (locked) {
        if (touches.empty())
            locked = false;
        return;
    }
    if (touches.empty()) {
        // A flick stands in for the gesture's end, so onGestureEnd is skipped.
        if (flick < 0)
            onGestureEnd(fingerCount);
        fingerCount = 0;
    }
}

// The ids are collected first because touchUp erases from touches. touchUp ignores the point it is
// given.
void CMultiTouchBase::releaseAll(uint32_t now)
{
    std::vector<int> ids;
    for (const auto& entry : touches)
        ids.push_back(entry.first);
    for (int id : ids)
        touchUp(id, { -1, -1 }, now);
}

// clickWait 0 turns long presses off. The press fires once a lone finger has been down longer than
// kLongPressTime and no point in its history strayed more than kLongPressSlop from the start on
// either axis. Locking and zeroing the count stop a later flick or gesture end.
void CMultiTouchBase::update(uint32_t now)
{
    if (locked || clickWait == 0 || fingerCount != 1 || touches.empty())
        return;
    const CTrack& track = touches.begin()->second;
    if (now - track.downTime <= kLongPressTime)
        return;
    for (const Point& p : track.history)
        if (std::abs(p.x - track.start.x) > kLongPressSlop || std::abs(p.y - track.start.y) > kLongPressSlop)
            return;
    onLongPress();
    locked = true;
    fingerCount = 0;
}

// Holds only the key matching the finger count and releases the others, so a second finger drops
// the left button. The mouse point is the gesture point for one finger and (-1,-1) otherwise.
void CVelmoraTouch::onGestureStart(int fingers)
{
    if (suspended)
        return;
    if (fingers == 1)
        input.setKey(KEY_LBUTTON, true);
    else
        input.releaseKey(KEY_LBUTTON);
    if (fingers == 2)
        input.setKey(KEY_TWO_FINGERS, true);
    else
        input.releaseKey(KEY_TWO_FINGERS);
    if (fingers == 3)
        input.setKey(KEY_THREE_FINGERS, true);
    else
        input.releaseKey(KEY_THREE_FINGERS);
    input.setMousePoint(fingers == 1 ? getGesturePoint() : Point { -1, -1 });
}

void CVelmoraTouch::onLongPress()
{
    if (suspended)
        return;
    // The button is released before the pulse, so a long press does not also leave a click held.
    input.releaseKey(KEY_LBUTTON);
    input.pulseKey(KEY_LONG_PRESS);
}

void CVelmoraTouch::onGestureMove()
{
    if (!suspended)
        input.setMousePoint(getGesturePoint());
}

void CVelmoraTouch::onGestureEnd(int fingers)
{
    // Let go even while suspended: a finger that went down before a dialog opened must not
    // leave its button held after it.
    if (fingers == 1)
        input.setKey(KEY_LBUTTON, false);
    else if (fingers == 2)
        input.setKey(KEY_TWO_FINGERS, false);
    else if (fingers == 3)
        input.setKey(KEY_THREE_FINGERS, false);
}

void CVelmoraTouch::onFlick(int direction, Point)
{
    if (suspended)
        return;
    // The flick key is found by offset from KEY_FLICK_UP by the direction value. Both buttons are
    // released so that a flick does not also leave a click or a two-finger press held.
    input.pulseKey(KEY_FLICK_UP + direction);
    input.releaseKey(KEY_LBUTTON);
    input.releaseKey(KEY_TWO_FINGERS);
}

} // namespace velmora
