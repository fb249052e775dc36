// CInputBase: key state predicates, synthesized presses and the wheel notches.
#include "input/input_base.h"

namespace velmora {
namespace {

// More than a player types between two frames, even when a frame stalls for seconds.
constexpr size_t kEditEventLimit = 1024;

} // namespace

void CInputBase::update(uint32_t)
{
    applyPending();
}

// Each key takes at most one queued state per update, so a queued press shows for a full frame;
// tookPending marks the keys that took one.
void CInputBase::applyPending()
{
    for (size_t key = 0; key < state.size(); ++key) {
        tookPending[key] = !pending[key].empty();
        if (!tookPending[key])
            continue;
        state[key] = pending[key].front();
        pending[key].pop_front();
    }
}

uint8_t CInputBase::nextState(
    uint8_t current, bool pressed, uint32_t& pressTime, uint32_t now, int repeatDelay)
{
    // Release from pressed, held or repeat gives one frame of KEY_RELEASED before KEY_UP.
    if (!pressed)
        return (current >= KEY_PRESSED && current <= KEY_REPEAT) ? KEY_RELEASED : KEY_UP;
    if (current == KEY_UP || current == KEY_RELEASED) {
        pressTime = now;
        return KEY_PRESSED;
    }
    // Elapsed time in unsigned arithmetic, so a clock that wraps past 2^32 ms keeps repeating.
    uint32_t held = now - pressTime;
    // Example with repeatDelay 500 and a press at 1000: at 1400 the key is held, at 1600 it
    // repeats; a negative delay never repeats.
    return (repeatDelay >= 0 && held > static_cast<uint32_t>(repeatDelay)) ? KEY_REPEAT : KEY_HELD;
}

// Queued states are kept and still apply on the next update.
void CInputBase::reset()
{
    state.fill(KEY_UP);
    pressTime.fill(0);
    heldByMessage.fill(false);
}

// Wheel keys are set only by onWheel and skipped by sampling, so KEY_PRESSED stays until a
// predicate answers true for it.
void CInputBase::consumeWheel(int key)
{
    if (key == KEY_WHEEL_UP || key == KEY_WHEEL_DOWN)
        state[static_cast<size_t>(key)] = KEY_UP;
}

bool CInputBase::isPush(int key)
{
    int s = peekState(key);
    bool result = s == KEY_PRESSED || s == KEY_REPEAT;
    if (result)
        consumeWheel(key);
    return result;
}

bool CInputBase::isDown(int key)
{
    int s = peekState(key);
    bool result = s >= KEY_PRESSED && s <= KEY_REPEAT;
    if (result)
        consumeWheel(key);
    return result;
}

bool CInputBase::isDownEdge(int key)
{
    bool result = peekState(key) == KEY_PRESSED;
    if (result)
        consumeWheel(key);
    return result;
}

bool CInputBase::isUpEdge(int key)
{
    return peekState(key) == KEY_RELEASED;
}

bool CInputBase::isMouseIn(float left, float top, float right, float bottom)
{
    FloatPoint p = getMousePoint();
    // The bounds are inclusive on all four sides.
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
}

bool CInputBase::isMouseInWindow()
{
    return true;
}

CInputBase::FloatPoint CInputBase::getMousePoint()
{
    return mousePoint;
}

CInputBase::IntPoint CInputBase::getMouseClientPoint()
{
    return mouseClientPoint;
}

void CInputBase::setMouseOffset(float x, float y)
{
    mouseOffsetX = x;
    mouseOffsetY = y;
}

void CInputBase::setMousePoint(IntPoint client)
{
    mouseClientPoint = client;
    mousePoint.x = (static_cast<float>(client.x) - mouseOffsetX) * mouseScale;
    mousePoint.y = (static_cast<float>(client.y) - mouseOffsetY) * mouseScale;
}

// The state the key will have once its queue drains.
int CInputBase::lastState(int key) const
{
    const auto& queue = pending[static_cast<size_t>(key)];
    return queue.empty() ? state[static_cast<size_t>(key)] : queue.back();
}

void CInputBase::setKey(int key, bool down)
{
    if (!isTableKey(key))
        return;
    auto& queue = pending[static_cast<size_t>(key)];
    int last = lastState(key);
    if (down) {
        // A down on a key already going down is dropped; otherwise PRESSED then HELD are queued,
        // giving one frame of edge.
        if (last != KEY_PRESSED && last != KEY_HELD) {
            queue.push_back(KEY_PRESSED);
            queue.push_back(KEY_HELD);
        }
    } else if (last != KEY_RELEASED && last != KEY_UP) {
        queue.push_back(KEY_RELEASED);
        queue.push_back(KEY_UP);
    }
    // Marks the key so device sampling leaves it to the queue.
    heldByMessage[static_cast<size_t>(key)] = down;
}

// Queues a full tap over three updates without checking the queue, so two pulses queue six states.
void CInputBase::pulseKey(int key)
{
    if (!isTableKey(key))
        return;
    auto& queue = pending[static_cast<size_t>(key)];
    queue.push_back(KEY_PRESSED);
    queue.push_back(KEY_RELEASED);
    queue.push_back(KEY_UP);
}

void CInputBase::releaseKey(int key)
{
    if (!isTableKey(key))
        return;
    auto& queue = pending[static_cast<size_t>(key)];
    // Queued states are dropped, so the key is up on the next update.
    queue.clear();
    queue.push_back(KEY_UP);
    heldByMessage[static_cast<size_t>(key)] = false;
}

void CInputBase::onWheel(int delta)
{
    // Only a delta of exactly 120 or -120 sets a notch; a delta of 240 sets nothing.
    if (delta == 120)
        state[KEY_WHEEL_UP] = KEY_PRESSED;
    else if (delta == -120)
        state[KEY_WHEEL_DOWN] = KEY_PRESSED;
}

bool CInputBase::hasPending(int key) const
{
    return isTableKey(key) && !pending[static_cast<size_t>(key)].empty();
}

void CInputBase::pushCommittedText(std::string text)
{
    // Committed text goes both into the edit event queue and into its own queue; each is drained
    // separately.
    CEditEvent event;
    event.kind = CEditEvent::TEXT;
    event.text = text;
    pushEditEvent(std::move(event));
    committedText.push_back(std::move(text));
    // Nothing drains it while no text box is open; typing must not grow it for ever.
    if (committedText.size() > kEditEventLimit)
        committedText.pop_front();
}

void CInputBase::pushEditEvent(CEditEvent event)
{
    editEvents.push_back(std::move(event));
    // Past the limit the oldest event is dropped.
    if (editEvents.size() > kEditEventLimit)
        editEvents.pop_front();
}

bool CInputBase::takeEditEvent(CEditEvent& event)
{
    if (editEvents.empty())
        return false;
    // Events come out in the order they were pushed.
    event = std::move(editEvents.front());
    editEvents.pop_front();
    return true;
}

bool CInputBase::takeCommittedText(std::string& text)
{
    if (committedText.empty())
        return false;
    text = std::move(committedText.front());
    committedText.pop_front();
    return true;
}

} // namespace velmora
