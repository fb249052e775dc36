// CLua: the state's set-up and every call from the engine into Lua. Each call runs inside
// lua_pcall through a C-style body that owns nothing with a destructor, so a Lua error
// never unwinds across C++ objects.
#include "script/lua/lua_bridge.h"

#include "script/lua/lua_pluto.h"
#include "script/lua/lua_values.h"
#include "script/velmora.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
// luasocket.h includes a header the package does not ship.
int luaopen_socket_core(lua_State* state);
}

namespace velmora {

namespace {

// The name of the engine object's metatable in the registry and of the global class table.
constexpr const char* kEngineClass = "CLua";
// The message looked up through engineText when callFunction finds no function under the given
// name.
constexpr const char* kNotFound = "指定されたfunctionが見つかりません";

// Indexes into bodyRefs; setup fills bodyRefs from an array in this same order, so the two must
// change together.
enum BODY { BODY_CALL, BODY_FILTER_TAG, BODY_FILTER_LOG, BODY_PATHS };

} // namespace

// Requests handed to the protected bodies as light userdata.
struct CLuaProtected {
    // Filled by callFunction; the call body sets notFound instead of raising when the name does
    // not lead to a function.
    struct CCall {
        CLua* self;
        const char* name;
        size_t length;
        const CScriptBlock::Params* args;
        bool notFound;
    };
    // Shared by both filters: the tag filter reads name and params, the log filter reads line, and
    // result holds the filter's answer.
    struct CFilter {
        CLua* self;
        const char* name;
        size_t nameLength;
        const CScriptBlock::Params* params;
        const char* line;
        size_t lineLength;
        int32_t result;
    };
    struct CPaths {
        const char* path;
        const char* cpath;
    };
    struct CSetup {
        CLua* self;
    };

    static void pushParams(lua_State* L, const CScriptBlock::Params& params)
    {
        // The table is presized to the parameter count; lua_rawset stores each name and value
        // without going through metamethods.
        lua_createtable(L, 0, static_cast<int>(params.size()));
        for (auto it = params.begin(); it != params.end(); ++it) {
            lua_pushlstring(L, it->first.data(), it->first.size());
            lua_pushlstring(L, it->second.data(), it->second.size());
            lua_rawset(L, -3);
        }
    }

    static int32_t resultOf(lua_State* L, int index)
    {
        // Filters may answer true as well as a number; anything else means "not handled".
        if (lua_type(L, index) == LUA_TNUMBER)
            return luaToInteger(lua_tonumber(L, index));
        if (lua_type(L, index) == LUA_TBOOLEAN)
            return lua_toboolean(L, index) ? 1 : 0;
        return 0;
    }

    static int call(lua_State* L)
    {
        // The request is the light userdata at index 1 pushed by runProtected.
        auto* request = static_cast<CCall*>(lua_touserdata(L, 1));
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        const char* piece = request->name;
        const char* end = request->name + request->length;
        // Walks a dotted name from the globals table: "ui.menu.open" looks up ui, then menu in it,
        // then open; each step leaves only the current value on the stack.
        for (;;) {
            // '.' is never a trail byte of Shift_JIS, EUC-JP or UTF-8, so a byte scan is safe.
            const char* dot
                = static_cast<const char*>(std::memchr(piece, '.', static_cast<size_t>(end - piece)));
            const char* pieceEnd = dot ? dot : end;
            int type = lua_type(L, -1);
            // Only tables and userdata are indexed; any other value on the path counts as not
            // found rather than raising a Lua error.
            if (type != LUA_TTABLE && type != LUA_TUSERDATA) {
                request->notFound = true;
                return 0;
            }
            lua_pushlstring(L, piece, static_cast<size_t>(pieceEnd - piece));
            lua_gettable(L, -2);
            lua_remove(L, -2);
            // A nil or false step ends the walk as not found.
            if (!lua_toboolean(L, -1)) {
                request->notFound = true;
                return 0;
            }
            if (!dot)
                break;
            piece = dot + 1;
        }
        if (!lua_isfunction(L, -1)) {
            request->notFound = true;
            return 0;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, request->self->engineRef);
        int arguments = 1;
        // The engine object is always the first argument; the parameter table follows only when
        // there are parameters.
        if (request->args && !request->args->empty()) {
            pushParams(L, *request->args);
            arguments = 2;
        }
        // An error here raises into the surrounding lua_pcall, so errors from the called function
        // reach runProtected.
        lua_call(L, arguments, 0);
        return 0;
    }

    static int filterTag(lua_State* L)
    {
        auto* request = static_cast<CFilter*>(lua_touserdata(L, 1));
        request->result = 0;
        // The tag filter is a table of functions keyed by tag name; a tag with no entry leaves
        // result at 0.
        lua_rawgeti(L, LUA_REGISTRYINDEX, request->self->tagFilterRef);
        if (!lua_istable(L, -1))
            return 0;
        lua_pushlstring(L, request->name, request->nameLength);
        lua_gettable(L, -2);
        if (!lua_isfunction(L, -1))
            return 0;
        lua_rawgeti(L, LUA_REGISTRYINDEX, request->self->engineRef);
        pushParams(L, *request->params);
        // Called with the engine object and the parameter table, keeping one result for resultOf.
        lua_call(L, 2, 1);
        request->result = resultOf(L, -1);
        return 0;
    }

    static int filterLog(lua_State* L)
    {
        auto* request = static_cast<CFilter*>(lua_touserdata(L, 1));
        request->result = 0;
        lua_rawgeti(L, LUA_REGISTRYINDEX, request->self->logFilterRef);
        // The log filter is a single function, given the engine object and the line.
        if (!lua_isfunction(L, -1))
            return 0;
        lua_rawgeti(L, LUA_REGISTRYINDEX, request->self->engineRef);
        lua_pushlstring(L, request->line, request->lineLength);
        lua_call(L, 2, 1);
        request->result = resultOf(L, -1);
        return 0;
    }

    static int paths(lua_State* L)
    {
        auto* request = static_cast<CPaths*>(lua_touserdata(L, 1));
        lua_getglobal(L, "package");
        // If package is not a table the paths are left alone without an error.
        if (!lua_istable(L, -1))
            return 0;
        lua_pushstring(L, request->path);
        lua_setfield(L, -2, "path");
        lua_pushstring(L, request->cpath);
        lua_setfield(L, -2, "cpath");
        return 0;
    }

    static int engineToString(lua_State* L)
    {
        lua_pushliteral(L, "Engine Object");
        return 1;
    }

    static int refuseConstruction(lua_State* L)
    {
        return luaL_error(L, "CLua: the engine object is made by the engine, not by scripts");
    }

    static int setup(lua_State* L)
    {
        CLua* self = static_cast<CSetup*>(lua_touserdata(L, 1))->self;
        luaL_openlibs(L);

        // The engine class: methods as closures over the engine, found through __index.
        luaL_newmetatable(L, kEngineClass);
        int metatable = lua_gettop(L);
        lua_createtable(L, 0, kLuaMethodCount);
        int methods = lua_gettop(L);
        // Each method is a closure with two upvalues, the CLua pointer and its index in
        // kLuaMethods, which dispatch reads back.
        for (int i = 0; i < kLuaMethodCount; ++i) {
            lua_pushlightuserdata(L, self);
            lua_pushinteger(L, i);
            lua_pushcclosure(L, &CLua::dispatch, 2);
            lua_setfield(L, methods, kLuaMethods[i].name);
        }
        // Objects of the class find the methods through __index on the metatable.
        lua_pushvalue(L, methods);
        lua_setfield(L, metatable, "__index");
        lua_pushcfunction(L, &engineToString);
        lua_setfield(L, metatable, "__tostring");
        // The class table scripts see; only the engine makes objects of it.
        lua_createtable(L, 0, 1);
        // This small table becomes the metatable of the methods table, so calling the global class
        // table reaches refuseConstruction.
        lua_pushcfunction(L, &refuseConstruction);
        lua_setfield(L, -2, "__call");
        lua_setmetatable(L, methods);
        lua_pushvalue(L, methods);
        lua_setglobal(L, kEngineClass);

        // The engine object is a userdata holding only the CLua pointer; engineRef keeps it alive
        // in the registry and is what each call passes to Lua.
        auto** object = static_cast<CLua**>(lua_newuserdata(L, sizeof(CLua*)));
        *object = self;
        lua_pushvalue(L, metatable);
        lua_setmetatable(L, -2);
        self->engineRef = luaL_ref(L, LUA_REGISTRYINDEX);
        // Each lua_settop(L, 1) trims the stack back to the request userdata between steps.
        lua_settop(L, 1);

        openPluto(L);
        lua_settop(L, 1);

        // LuaSocket's core: preloaded for require, and opened as the global socket.
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "preload");
        lua_pushcfunction(L, &luaopen_socket_core);
        lua_setfield(L, -2, "socket.core");
        lua_settop(L, 1);
        lua_getglobal(L, "require");
        lua_pushliteral(L, "socket.core");
        // require runs the preloaded opener, and its result is stored as the global socket.
        lua_call(L, 1, 1);
        lua_setglobal(L, "socket");

        // Each body is kept as a registry reference, so runProtected can push it without making a
        // new function.
        lua_CFunction bodies[] = { &call, &filterTag, &filterLog, &paths };
        for (int i = 0; i < 4; ++i) {
            lua_pushcfunction(L, bodies[i]);
            self->bodyRefs[i] = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        return 0;
    }
};

CLua::CLua(CVelmora& velmora)
    : velmora(velmora)
{
    // If no state can be made or setup fails, state stays null, and the public entry points check
    // it first.
    state = luaL_newstate();
    if (!state)
        return;
    CLuaProtected::CSetup setup { this };
    // lua_cpcall leaves the error value on top, which errorText reads before the state is closed.
    if (lua_cpcall(state, &CLuaProtected::setup, &setup) != 0) {
        std::fprintf(stderr, "velmora: the Lua state could not be set up: %s\n", errorText(-1).c_str());
        lua_close(state);
        state = nullptr;
    }
}

CLua::~CLua()
{
    if (!state)
        return;
    luaL_unref(state, LUA_REGISTRYINDEX, tagFilterRef);
    luaL_unref(state, LUA_REGISTRYINDEX, logFilterRef);
    lua_close(state);
}

std::string CLua::errorText(int index)
{
    // Turns the error value into text: strings as they are, numbers through LUA_NUMBER_FMT, nil as
    // "nil", other types by their type name.
    switch (lua_type(state, index)) {
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        return std::string(text, length);
    }
    case LUA_TNUMBER: {
        char text[64];
        std::snprintf(text, sizeof text, LUA_NUMBER_FMT, lua_tonumber(state, index));
        return text;
    }
    case LUA_TNIL:
        return "nil";
    default:
        return std::string("(error object is a ") + lua_typename(state, lua_type(state, index)) + " value)";
    }
}

bool CLua::runProtected(int which, void* request)
{
    // The stack top is saved and restored, so a body's leftovers and the error value never pile
    // up.
    int top = lua_gettop(state);
    // Neither call can raise: the body is a registry entry, the request a light userdata.
    lua_rawgeti(state, LUA_REGISTRYINDEX, bodyRefs[which]);
    lua_pushlightuserdata(state, request);
    // No results are kept; a body hands data back only through its request.
    bool failed = lua_pcall(state, 1, 0, 0) != 0;
    if (failed)
        resultText = errorText(-1);
    lua_settop(state, top);
    return failed;
}

void CLua::configurePaths()
{
    // Paths are set once, on the first doString or callFunction; a failure clears the flag so the
    // next call tries again.
    if (pathsConfigured)
        return;
    pathsConfigured = true;
    // The game folder stands where Lua looks first (the current folder), then its "lua"
    // folder; native modules load only from inside the game.
    std::string game = velmora.getStartup().gameDataPath;
    // Example: gameDataPath "game" becomes "game/", giving path
    // "game/?.lua;game/lua/?.lua;game/lua/?/init.lua".
    if (game.empty())
        game = "./";
    else if (game.back() != '/')
        game += '/';
    std::string path = game + "?.lua;" + game + "lua/?.lua;" + game + "lua/?/init.lua";
    std::string cpath = game + "?.so;" + game + "lua/?.so";
    // The request points into path and cpath, which live until runProtected returns.
    CLuaProtected::CPaths request { path.c_str(), cpath.c_str() };
    if (runProtected(BODY_PATHS, &request))
        pathsConfigured = false;
}

bool CLua::doString(const std::string& text)
{
    if (!state) {
        resultText = "Lua is not available";
        return true;
    }
    configurePaths();
    int top = lua_gettop(state);
    // The chunk is named by its own text, so messages quote its first characters.
    bool failed = luaL_loadbuffer(state, text.data(), text.size(), text.c_str()) != 0
        || lua_pcall(state, 0, 0, 0) != 0;
    if (failed)
        resultText = errorText(-1);
    lua_settop(state, top);
    return failed;
}

bool CLua::callFunction(const std::string& name, const CScriptBlock::Params& args)
{
    if (!state) {
        resultText = "Lua is not available";
        return true;
    }
    configurePaths();
    CLuaProtected::CCall request { this, name.data(), name.size(), &args, false };
    if (runProtected(BODY_CALL, &request))
        return true;
    // A pcall that succeeded but found no function is still reported as a failure, with the engine
    // text in resultText.
    if (request.notFound) {
        resultText = velmora.engineText(kNotFound);
        return true;
    }
    return false;
}

bool CLua::filterTag(const CScriptBlock& block, int32_t& result)
{
    result = 0;
    // With no state or no filter kept (a negative reference), the tag is not filtered and result
    // stays 0.
    if (!state || tagFilterRef < 0)
        return false;
    CLuaProtected::CFilter request { this, block.getName().data(), block.getName().size(), &block.getParams(),
        nullptr, 0, 0 };
    if (runProtected(BODY_FILTER_TAG, &request))
        return true;
    result = request.result;
    return false;
}

bool CLua::filterLog(const std::string& line, int32_t& result)
{
    result = 0;
    // Lines the filter itself causes, and the bridge's own debug lines, pass unfiltered.
    if (!state || logFilterRef < 0 || filteringLog || bypassLogFilter)
        return false;
    CLuaProtected::CFilter request { this, nullptr, 0, nullptr, line.data(), line.size(), 0 };
    // The flag is held for the whole call, so lines logged from inside the filter skip filtering
    // instead of recursing.
    filteringLog = true;
    bool failed = runProtected(BODY_FILTER_LOG, &request);
    filteringLog = false;
    if (failed) {
        // A filter that fails would fail on every line: it goes.
        luaL_unref(state, LUA_REGISTRYINDEX, logFilterRef);
        logFilterRef = LUA_NOREF;
        return true;
    }
    result = request.result;
    return false;
}

bool CLua::callHook(const std::string& hook, std::string& error)
{
    // An empty parameter set means the hook is given only the engine object.
    static const CScriptBlock::Params none;
    if (callFunction(hook, none)) {
        error = resultText;
        return true;
    }
    return false;
}

// These overloads keep the true-on-failure convention and copy resultText into error; handled and
// consumed are true for any nonzero filter result.
bool CLua::filterTag(CScriptBlock& block, bool& handled, std::string& error)
{
    int32_t result = 0;
    handled = false;
    if (filterTag(static_cast<const CScriptBlock&>(block), result)) {
        error = resultText;
        return true;
    }
    handled = result != 0;
    return false;
}

bool CLua::filterLog(std::string& line, bool& consumed, std::string& error)
{
    int32_t result = 0;
    consumed = false;
    if (filterLog(static_cast<const std::string&>(line), result)) {
        error = resultText;
        return true;
    }
    consumed = result != 0;
    return false;
}

bool CLua::callFunction(const std::string& name, const CScriptBlock::Params& args, std::string& error)
{
    if (callFunction(name, args)) {
        error = resultText;
        return true;
    }
    return false;
}

bool CLua::doString(const std::string& text, std::string& error)
{
    if (doString(text)) {
        error = resultText;
        return true;
    }
    return false;
}

void CLua::writeDebugLine(int level, const std::string& text, bool raw)
{
    // Nothing is written unless debug mode is on and the debug level is at least the line's level.
    if (velmora.getDebugMode() == 0 || velmora.getDebugLevel() < level)
        return;
    std::string line;
    if (!raw) {
        lua_Debug info {};
        // caller is the Lua thread of the method being run, when there is one, so a coroutine's
        // own stack is examined.
        lua_State* thread = caller ? caller : state;
        if (thread && lua_getstack(thread, 1, &info) && lua_getinfo(thread, "Sl", &info) && info.source
            && info.source[0] == '@')
            line = std::string(info.source + 1) + "(" + std::to_string(info.currentline) + "): ";
        else
            line = "Lua: ";
    }
    line += text;
    // bypassLogFilter keeps this line away from the Lua log filter.
    bypassLogFilter = true;
    velmora.log(level, "%s", line.c_str());
    bypassLogFilter = false;
}

void CLua::refuse(const char* utf8Message)
{
    writeDebugLine(LOG_ERROR, velmora.engineText(utf8Message), false);
}

namespace {

// Runs one method's C++ part; nothing it owns outlives it, and no C++ exception reaches Lua.
int invokeMethod(CLua& self, int index, lua_State* L) noexcept
{
    try {
        // The results and the pending action are reset before each method, so nothing from an
        // earlier call carries into this one.
        self.results().clear();
        self.setAction(CLua::ACTION_NONE);
        return kLuaMethods[index].impl(self, L);
    } catch (...) {
        // Any exception becomes -1, which dispatch turns into zero results.
        return -1;
    }
}

} // namespace

int CLua::dispatch(lua_State* L)
{
    auto* self = static_cast<CLua*>(lua_touserdata(L, lua_upvalueindex(1)));
    int index = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    // caller is saved and restored, so a method that runs Lua which calls another method gets the
    // right caller back afterwards.
    lua_State* outer = self->caller;
    self->caller = L;
    int count = invokeMethod(*self, index, L);
    self->caller = outer;
    if (count < 0)
        return 0;
    // Keeping a filter takes a registry slot, which may allocate (and so raise): done here,
    // where no C++ object is alive.
    if (self->action == ACTION_SET_TAG_FILTER || self->action == ACTION_SET_LOG_FILTER) {
        int& ref = self->action == ACTION_SET_TAG_FILTER ? self->tagFilterRef : self->logFilterRef;
        self->action = ACTION_NONE;
        // The old reference is released before the new one is taken; the value kept is the one at
        // stack index 2.
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        ref = LUA_NOREF;
        lua_pushvalue(L, 2);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    // luaL_checkstack raises if the results cannot fit, and does so only after the C++ part has
    // finished.
    luaL_checkstack(L, count, "too many results");
    for (int i = 0; i < count; ++i)
        pushLuaValue(L, self->scratch[static_cast<size_t>(i)]);
    return count;
}

CLua::CValue CLua::CValue::makeBoolean(bool value)
{
    // Each factory sets kind and only the field that matches it.
    CValue result;
    result.kind = BOOLEAN;
    result.boolean = value;
    return result;
}

CLua::CValue CLua::CValue::makeNumber(double value)
{
    CValue result;
    result.kind = NUMBER;
    result.number = value;
    return result;
}

CLua::CValue CLua::CValue::makeString(std::string value)
{
    CValue result;
    result.kind = STRING;
    result.text = std::move(value);
    return result;
}

CLua::CValue CLua::CValue::makeTable()
{
    CValue result;
    result.kind = TABLE;
    return result;
}

void CLua::CValue::set(CValue key, CValue value)
{
    // Keys and values are appended in parallel; set does not check for a duplicate key, so both
    // entries are kept.
    keys.push_back(std::move(key));
    values.push_back(std::move(value));
}

void CLua::CValue::set(const char* key, CValue value)
{
    set(makeString(key), std::move(value));
}

CLua& installLuaModule(CVelmora& velmora, CStage& stage, CLua::ClipboardWriter clipboard)
{
    // Ownership moves into the engine's modules; the lambdas below capture a reference, which
    // stays valid while the module is held there.
    auto lua = std::make_unique<CLua>(velmora);
    CLua& result = *lua;
    result.setStage(&stage);
    result.setClipboardWriter(std::move(clipboard));
    velmora.getModules().lua = std::move(lua);
    // The runner passes only the chunk text to doString; its second and third arguments are
    // ignored.
    velmora.getScriptCache().setLuaRunner([&result](const std::string& chunk, const std::string&, int32_t,
                                              std::string& error) { return result.doString(chunk, error); });
    // The tag that calls Lua: the function named by "function", given all the parameters.
    velmora.registerTag("calllua", [&result](CVelmora& owner, CScriptBlock& block, bool) {
        // A failure of either kind, a Lua error or a missing function, is logged against the tag
        // with resultText.
        if (result.callFunction(block.getParam("function"), block.getParams()))
            owner.logTag(LOG_ERROR, block, "%s", result.getResultText().c_str());
    });
    return result;
}

} // namespace velmora
