// CKeyConfig: numbered roles (advance, skip, backlog ...) mapped to sets of key codes.
#pragma once

#include "input/input_base.h"

#include <map>
#include <set>

namespace velmora {

// Roles the interpreter asks about; the numbers are the `role` values scripts use.
enum KEY_ROLE : int {
    ROLE_ADVANCE = 0,
    ROLE_RCLICK_OPEN = 1,
    ROLE_RCLICK_CLOSE = 2,
    ROLE_HIDE = 3,
    ROLE_HIDE_END = 4,
    ROLE_BACKLOG_OPEN = 5,
    ROLE_BACKLOG_CLOSE = 6,
    ROLE_BACKLOG_PREVIOUS = 7,
    ROLE_BACKLOG_NEXT = 8,
    ROLE_AUTOMODE = 9,
    ROLE_AUTOMODE_STOP_BY_CLICK = 10,
    ROLE_AUTOMODE_STOP = 11,
    ROLE_COMMANDSKIP_ON = 12,
    ROLE_COMMANDSKIP_OFF = 13,
    ROLE_CONTROLSKIP = 14,
    ROLE_AVOID_ON = 15,
    ROLE_AVOID_OFF = 16,
};

class CKeyConfig {
public:
    explicit CKeyConfig(CInputBase& input)
        : input(input)
    {
    }
    CKeyConfig(const CKeyConfig&) = delete;
    CKeyConfig& operator=(const CKeyConfig&) = delete;
    virtual ~CKeyConfig() = default;

    // 136 and 137 become the role's wheel flags; every other code joins its key set.
    void addKey(int role, int key);
    // Forgets the role's keys and both wheel flags.
    void clearRole(int role);
    bool isDown(int role);
    virtual bool isDecide(int role);

    const std::map<int, std::set<int>>& getKeys() const { return keys; }
    bool hasWheelUp(int role) const;
    bool hasWheelDown(int role) const;

protected:
    CInputBase& input;
    std::map<int, std::set<int>> keys;
    std::map<int, bool> wheelUp;
    std::map<int, bool> wheelDown;
};

// The engine's configuration: the default roles, and Alt+Enter kept away from every role.
class CVelmoraKeyConfig : public CKeyConfig {
public:
    explicit CVelmoraKeyConfig(CInputBase& input);

    bool isDecide(int role) override;
    // Replaces every role's key set; wheel flags are not part of the stored table.
    void setKeys(std::map<int, std::set<int>> table) { keys = std::move(table); }

private:
    void addDefaults();
};

} // namespace velmora
