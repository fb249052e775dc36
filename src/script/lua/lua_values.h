// Reading method arguments and pushing results without raising while C++ objects live.
#pragma once

#include "script/lua/lua_bridge.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

namespace velmora {

// Rounds to the nearest integer, halves to even, clamped to the 32-bit range (NaN gives 0).
int32_t luaToInteger(double value);

// Pushes a value built in C++ (may raise on memory exhaustion: call it with no C++ object
// alive in the calling frame).
void pushLuaValue(lua_State* state, const CLua::CValue& value);

// One argument or table entry read without any Lua call that can raise.
struct CLuaArg {
    int type = LUA_TNONE;
    double number = 0;
    bool boolean = false;
    std::string text;

    bool isString() const { return type == LUA_TSTRING; }
    bool isNumber() const { return type == LUA_TNUMBER; }
    bool isBoolean() const { return type == LUA_TBOOLEAN; }
    int32_t integer() const { return luaToInteger(number); }
};

CLuaArg readLuaArg(lua_State* state, int index);

struct CLuaField {
    CLuaArg key;
    CLuaArg value;
};
// The entries of the table at index (absolute), in traversal order; empty when not a table.
std::vector<CLuaField> readLuaTable(lua_State* state, int index);

} // namespace velmora
