// CInputBase: the per-frame key state table, synthesized key queues and the mouse point.
#pragma once

#include "input/key_codes.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>

namespace velmora {

class CInputBase {
public:
    // 0 up, 1 pressed this frame, 2 held, 3 held past the repeat delay, 4 released this frame.
    enum KEY_STATE : uint8_t { KEY_UP = 0, KEY_PRESSED = 1, KEY_HELD = 2, KEY_REPEAT = 3, KEY_RELEASED = 4 };

    struct FloatPoint {
        float x = 0;
        float y = 0;
    };
    struct IntPoint {
        int x = 0;
        int y = 0;
    };

    CInputBase() = default;
    CInputBase(const CInputBase&) = delete;
    CInputBase& operator=(const CInputBase&) = delete;
    virtual ~CInputBase() = default;

    virtual void update(uint32_t now);
    virtual void reset();
    // Not const: a wheel key answers true once per notch and then returns to up.
    virtual bool isPush(int key);
    virtual bool isDown(int key);
    virtual bool isDownEdge(int key);
    virtual bool isUpEdge(int key);
    virtual bool isDecide(int key) = 0;
    virtual bool isMouseIn(float left, float top, float right, float bottom);
    virtual bool isMouseInWindow();
    virtual FloatPoint getMousePoint();
    virtual IntPoint getMouseClientPoint();
    virtual int getRepeatDelay() const { return repeatDelay; }
    virtual float getMouseScale() const { return mouseScale; }
    virtual float getMouseOffsetX() const { return mouseOffsetX; }
    virtual float getMouseOffsetY() const { return mouseOffsetY; }
    virtual void setRepeatDelay(int delay) { repeatDelay = delay; }
    virtual void setMouseScale(float scale) { mouseScale = scale; }
    virtual void setMouseOffset(float x, float y);
    virtual void setKey(int key, bool down);
    virtual void pulseKey(int key);
    virtual void releaseKey(int key);
    virtual void setMousePoint(IntPoint client);

    // A wheel message: exactly +120 is one notch up, exactly -120 one notch down.
    void onWheel(int delta);
    bool hasPending(int key) const;
    // Committed text from the text-input path; the text field owner drains it. The text
    // also joins the edit events, in order with the keys typed around it.
    void pushCommittedText(std::string text);
    bool takeCommittedText(std::string& text);

    // What an edit box needs beside the sampled table: every key press in order (with the
    // pointer for a button), committed text and the input method's composition. Dialogs
    // read these while the interpreter samples nothing.
    struct CEditEvent {
        enum KIND { KEY, TEXT, COMPOSITION };
        KIND kind = KEY;
        int key = 0; // KEY: the key code pressed
        IntPoint point; // KEY of a mouse button: client pixels
        std::string text; // UTF-8: committed text, or the whole composition ("" ends it)
    };
    void pushEditEvent(CEditEvent event);
    bool takeEditEvent(CEditEvent& event);

protected:
    static bool isTableKey(int key) { return key >= 0 && key < KEY_TABLE_SIZE; }
    // Reads the raw state, consuming a wheel notch that was just seen.
    int peekState(int key) const
    {
        return isTableKey(key) ? state[static_cast<size_t>(key)] : static_cast<int>(KEY_UP);
    }
    void consumeWheel(int key);
    // Applies the front of each pending queue; marks which keys took a queued state.
    void applyPending();
    // The shared press/hold/repeat/release rule of sampled keys.
    static uint8_t nextState(
        uint8_t current, bool pressed, uint32_t& pressTime, uint32_t now, int repeatDelay);
    int lastState(int key) const;

    int repeatDelay = 500;
    float mouseScale = 1.0f;
    float mouseOffsetX = 0;
    float mouseOffsetY = 0;
    std::array<uint8_t, KEY_TABLE_SIZE> state {};
    std::array<uint32_t, KEY_TABLE_SIZE> pressTime {};
    std::array<std::deque<uint8_t>, KEY_TABLE_SIZE> pending;
    std::array<bool, KEY_TABLE_SIZE> heldByMessage {};
    std::array<bool, KEY_TABLE_SIZE> tookPending {};
    FloatPoint mousePoint;
    IntPoint mouseClientPoint;
    std::deque<std::string> committedText;
    std::deque<CEditEvent> editEvents;
};

} // namespace velmora
