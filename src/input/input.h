// CInput: samples an input device once per frame into the key table, including pad keys.
#pragma once

#include "input/input_base.h"
#include "input/input_device.h"

namespace velmora {

class CInput : public CInputBase {
public:
    explicit CInput(IInputDevice& device);

    void update(uint32_t now) override;
    void reset() override;
    bool isPush(int key) override;
    bool isDown(int key) override;
    bool isDownEdge(int key) override;
    bool isUpEdge(int key) override;
    bool isDecide(int key) override;
    bool isMouseInWindow() override;
    FloatPoint getMousePoint() override;
    IntPoint getMouseClientPoint() override;
    // A synthesized pointer (a touch) holds until the device's own pointer moves.
    void setMousePoint(IntPoint client) override;

protected:
    static constexpr int PAD_KEYS = KEY_PAD_LAST - KEY_PAD_FIRST + 1;
    // Predicates answer false while another application has the focus, and for the mouse
    // buttons while the pointer is outside the client area.
    bool isReadable(int key);
    int readState(int key);
    void refreshMousePoint();
    void sampleKeyboard(uint32_t now);
    void samplePad(uint32_t now);

    IInputDevice& device;
    std::array<uint8_t, PAD_KEYS> padState {};
    std::array<uint32_t, PAD_KEYS> padPressTime {};
    bool mouseFresh = false;
    bool pointerByTouch = false;
    IntPoint deviceCursorAtTouch { -1, -1 };
};

} // namespace velmora
