// CKeyConfig and the engine's default roles.
#include "input/key_config.h"

#include <initializer_list>

namespace velmora {

// The wheel codes become flags instead of joining the set, so isDown and isDecide can test them
// apart. Adding a key twice changes nothing.
void CKeyConfig::addKey(int role, int key)
{
    if (key == KEY_WHEEL_UP)
        wheelUp[role] = true;
    else if (key == KEY_WHEEL_DOWN)
        wheelDown[role] = true;
    else
        keys[role].insert(key);
}

// A role with no entries is left as it was.
void CKeyConfig::clearRole(int role)
{
    keys.erase(role);
    wheelUp.erase(role);
    wheelDown.erase(role);
}

// A role that was never given a flag reads false.
bool CKeyConfig::hasWheelUp(int role) const
{
    auto it = wheelUp.find(role);
    return it != wheelUp.end() && it->second;
}

bool CKeyConfig::hasWheelDown(int role) const
{
    auto it = wheelDown.find(role);
    return it != wheelDown.end() && it->second;
}

// True when any flagged wheel direction or any key in the role's set is down. A role with no keys
// and no flags is never down.
bool CKeyConfig::isDown(int role)
{
    if (hasWheelUp(role) && input.isDown(KEY_WHEEL_UP))
        return true;
    if (hasWheelDown(role) && input.isDown(KEY_WHEEL_DOWN))
        return true;
    auto it = keys.find(role);
    if (it == keys.end())
        return false;
    for (int key : it->second)
        if (input.isDown(key))
            return true;
    return false;
}

// Same pattern as isDown, but asks the input object's isDecide for each key.
bool CKeyConfig::isDecide(int role)
{
    if (hasWheelUp(role) && input.isDecide(KEY_WHEEL_UP))
        return true;
    if (hasWheelDown(role) && input.isDecide(KEY_WHEEL_DOWN))
        return true;
    auto it = keys.find(role);
    if (it == keys.end())
        return false;
    for (int key : it->second)
        if (input.isDecide(key))
            return true;
    return false;
}

CVelmoraKeyConfig::CVelmoraKeyConfig(CInputBase& input)
    : CKeyConfig(input)
{
    addDefaults();
}

// Only for roles whose set holds Enter: while Alt is down and Enter decides, the role reads false
// even when another of its keys decided too.
bool CVelmoraKeyConfig::isDecide(int role)
{
    bool decided = CKeyConfig::isDecide(role);
    // Alt+Enter toggles full screen; it must never also advance text or open menus.
    auto it = keys.find(role);
    if (decided && it != keys.end() && it->second.count(KEY_ENTER) && input.isDown(KEY_ALT)
        && input.isDecide(KEY_ENTER))
        return false;
    return decided;
}

void CVelmoraKeyConfig::addDefaults()
{
    // The lists hold key codes. Any 136 or 137 in them is a wheel code, which addKey turns into a
    // flag. So ROLE_ADVANCE gets 1 and 13 in its set plus the wheel-down flag.
    const std::initializer_list<int> cancel = { 2, 27, 139 };
    const std::initializer_list<int> anyKey
        = { 1, 2, 13, 16, 17, 27, 32, 38, 40, 65, 139, 140, 143, 151, 152, 153, 154 };
    const std::initializer_list<int> anyButClick
        = { 2, 16, 17, 27, 32, 38, 40, 65, 139, 140, 143, 151, 152, 153, 154 };
    const struct {
        int role;
        std::initializer_list<int> keys;
    } table[] = {
        { ROLE_ADVANCE, { 1, 13, 137 } },
        { ROLE_RCLICK_OPEN, cancel },
        { ROLE_RCLICK_CLOSE, cancel },
        { ROLE_HIDE, { 32, 154 } },
        { ROLE_HIDE_END, anyKey },
        { ROLE_BACKLOG_OPEN, { 38, 151, 136 } },
        { ROLE_BACKLOG_CLOSE, cancel },
        { ROLE_BACKLOG_PREVIOUS, { 38, 151, 136 } },
        { ROLE_BACKLOG_NEXT, { 40, 153, 137 } },
        { ROLE_AUTOMODE, { 65, 143 } },
        { ROLE_AUTOMODE_STOP_BY_CLICK, anyKey },
        { ROLE_AUTOMODE_STOP, anyButClick },
        { ROLE_COMMANDSKIP_ON, { 16, 152 } },
        { ROLE_COMMANDSKIP_OFF, anyKey },
        { ROLE_CONTROLSKIP, { 17, 140 } },
    };
    for (const auto& entry : table)
        for (int key : entry.keys)
            addKey(entry.role, key);
    // These three roles take both wheel flags, and ROLE_AUTOMODE_STOP only wheel up. Roles 15 and
    // 16 get no defaults.
    for (int role : { ROLE_HIDE_END, ROLE_AUTOMODE_STOP_BY_CLICK, ROLE_COMMANDSKIP_OFF }) {
        addKey(role, KEY_WHEEL_UP);
        addKey(role, KEY_WHEEL_DOWN);
    }
    addKey(ROLE_AUTOMODE_STOP, KEY_WHEEL_UP);
}

} // namespace velmora
