// Argument reading and result pushing for the engine object's methods.
#include "script/lua/lua_values.h"

#include <cmath>
#include <limits>

namespace velmora {

// Rounds with std::nearbyint, so 2.5 gives 2 and 3.5 gives 4, then clamps: 3e9 gives 2147483647
// and -3e9 gives -2147483648. Both bounds are exact as doubles.
int32_t luaToInteger(double value)
{
    if (std::isnan(value))
        return 0;
    double rounded = std::nearbyint(value); // the default rounding mode: halves to even
    if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rounded);
}

// Recurses into tables, pairing keys[i] with values[i]; the checked slots hold the table, a key
// and a value at each level, and rawset at -3 stores into the table without metamethods.
void pushLuaValue(lua_State* state, const CLua::CValue& value)
{
    switch (value.kind) {
    case CLua::CValue::NIL:
        lua_pushnil(state);
        break;
    case CLua::CValue::BOOLEAN:
        lua_pushboolean(state, value.boolean);
        break;
    case CLua::CValue::NUMBER:
        lua_pushnumber(state, value.number);
        break;
    case CLua::CValue::STRING:
        lua_pushlstring(state, value.text.data(), value.text.size());
        break;
    case CLua::CValue::TABLE:
        lua_checkstack(state, 3);
        lua_createtable(state, 0, static_cast<int>(value.keys.size()));
        for (size_t i = 0; i < value.keys.size(); ++i) {
            pushLuaValue(state, value.keys[i]);
            pushLuaValue(state, value.values[i]);
            lua_rawset(state, -3);
        }
        break;
    }
}

// Only numbers, booleans and strings fill a member; any other type sets only type, leaving number
// 0, boolean false and empty text.
CLuaArg readLuaArg(lua_State* state, int index)
{
    CLuaArg arg;
    arg.type = lua_type(state, index);
    switch (arg.type) {
    case LUA_TNUMBER:
        arg.number = lua_tonumber(state, index);
        break;
    case LUA_TBOOLEAN:
        arg.boolean = lua_toboolean(state, index) != 0;
        break;
    case LUA_TSTRING: {
        // Already a string: no conversion, no allocation, nothing that can raise.
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        arg.text.assign(text, length);
        break;
    }
    default:
        break;
    }
    return arg;
}

std::vector<CLuaField> readLuaTable(lua_State* state, int index)
{
    std::vector<CLuaField> fields;
    // Two slots are needed for the iteration key and value; if they cannot be reserved, the result
    // is empty, as for a non-table.
    if (lua_type(state, index) != LUA_TTABLE || !lua_checkstack(state, 2))
        return fields;
    lua_pushnil(state);
    // The keys are never changed, so lua_next cannot raise.
    while (lua_next(state, index) != 0) {
        CLuaField field;
        // readLuaArg calls lua_tolstring only on values that are already strings, so a number key
        // is not converted in place.
        field.key = readLuaArg(state, -2);
        field.value = readLuaArg(state, -1);
        fields.push_back(std::move(field));
        // Pops only the value, leaving the key for the next lua_next.
        lua_pop(state, 1);
    }
    return fields;
}

} // namespace velmora
