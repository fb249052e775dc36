// CVelmoraInput: the interpreter's input, whose answers scripts may override for one frame.
#pragma once

#include "input/input.h"

namespace velmora {

class CVelmoraInput : public CInput {
public:
    // Bits of an override word; bit 0 only makes the word non-zero.
    enum OVERRIDE_BIT : uint32_t {
        OVERRIDE_ON = 1u << 0,
        OVERRIDE_PUSH = 1u << 1,
        OVERRIDE_DOWN = 1u << 2,
        OVERRIDE_DOWN_EDGE = 1u << 3,
        OVERRIDE_UP_EDGE = 1u << 4,
        OVERRIDE_DECIDE = 1u << 5,
    };

    using CInput::CInput;

    void update(uint32_t now) override;
    bool isPush(int key) override;
    bool isDown(int key) override;
    bool isDownEdge(int key) override;
    bool isUpEdge(int key) override;
    bool isDecide(int key) override;
    // Holds until the next update; out-of-range keys are ignored.
    void overrideKey(int key, uint32_t word);

private:
    bool overridden(int key) const;
    bool overrideBit(int key, uint32_t bit) const;

    std::array<uint32_t, KEY_CODE_LIMIT> overrides {};
};

} // namespace velmora
