// CVelmoraInput: per-frame override words in front of the sampled answers.
#include "input/velmora_input.h"

namespace velmora {

void CVelmoraInput::update(uint32_t now)
{
    CInput::update(now);
    // Cleared after the base sample, so a word set by a script holds only until the next update.
    overrides.fill(0);
}

bool CVelmoraInput::overridden(int key) const
{
    // Any non-zero word replaces all sampled answers for that key; a word of only OVERRIDE_ON
    // makes every query false.
    return key >= 0 && key < KEY_CODE_LIMIT && overrides[static_cast<size_t>(key)] != 0;
}

bool CVelmoraInput::overrideBit(int key, uint32_t bit) const
{
    // No range check: callers reach it only after overridden has accepted the key.
    return (overrides[static_cast<size_t>(key)] & bit) != 0;
}

void CVelmoraInput::overrideKey(int key, uint32_t word)
{
    if (key >= 0 && key < KEY_CODE_LIMIT)
        overrides[static_cast<size_t>(key)] = word;
}

bool CVelmoraInput::isPush(int key)
{
    // With word 5 (ON and DOWN), isDown answers true and isPush answers false.
    return overridden(key) ? overrideBit(key, OVERRIDE_PUSH) : CInput::isPush(key);
}

bool CVelmoraInput::isDown(int key)
{
    return overridden(key) ? overrideBit(key, OVERRIDE_DOWN) : CInput::isDown(key);
}

bool CVelmoraInput::isDownEdge(int key)
{
    return overridden(key) ? overrideBit(key, OVERRIDE_DOWN_EDGE) : CInput::isDownEdge(key);
}

bool CVelmoraInput::isUpEdge(int key)
{
    return overridden(key) ? overrideBit(key, OVERRIDE_UP_EDGE) : CInput::isUpEdge(key);
}

bool CVelmoraInput::isDecide(int key)
{
    return overridden(key) ? overrideBit(key, OVERRIDE_DECIDE) : CInput::isDecide(key);
}

} // namespace velmora
