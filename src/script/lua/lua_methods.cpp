// The 41 methods of the engine object. Each reads its arguments without raising, acts in
// C++, and leaves its results in CLua::results() for the binding to push.
#include "render/font.h"
#include "render/font_cache_file.h"
#include "render/image_loaders.h"
#include "render/surface_manager.h"
#include "script/lua/lua_values.h"
#include "script/velmora.h"
#include "stage/stage.h"
#include "storage/encoding.h"
#include "storage/file.h"
#include "storage/pack_file.h"

#include <chrono>
#include <cmath>
#include <cstring>

extern "C" {
#include <lauxlib.h>
}

namespace velmora {
namespace {

using CValue = CLua::CValue;

constexpr int kArg = 2; // argument 1 is the engine object

// "<name>の引数が不正です"
void refuseArgs(CLua& lua, const char* name)
{
    // The name passed is the Lua-side method name, so each refusal names the method the script
    // called.
    std::string message = std::string(name) + "の引数が不正です";
    lua.refuse(message.c_str());
}

// A method's return value is the number of entries it appended to CLua::results(); none reports
// zero, so the Lua call returns nothing.
int none()
{
    return 0;
}

// Appends one result and reports a count of 1. The binding pushes the results entries after the
// method returns, so the count must match what was appended.
int give(CLua& lua, CValue value)
{
    lua.results().push_back(std::move(value));
    return 1;
}

// Used on the refusal paths of value-returning methods, so the script still receives exactly one
// value, nil.
int giveNil(CLua& lua)
{
    return give(lua, CValue());
}

// Null when no stage has been set. Every surface method checks for it and then does nothing rather
// than refusing.
CSurfaceManager* surfaceManager(CLua& lua)
{
    CStage* stage = lua.getStage();
    if (!stage)
        return nullptr;
    return &stage->getTagState().images.surfaces(stage->getRenderer());
}

// Builds {command=..., line=..., parameter={key=value,...}} with every parameter value passed as a
// string. It serves getScriptBlock and the reservedCommands entries of getScriptStack.
CValue blockTable(const CScriptBlock& block)
{
    CValue table = CValue::makeTable();
    table.set("command", CValue::makeString(block.getName()));
    table.set("line", CValue::makeNumber(block.getLine()));
    CValue params = CValue::makeTable();
    for (const auto& [key, value] : block.getParams())
        params.set(CValue::makeString(key), CValue::makeString(value));
    table.set("parameter", std::move(params));
    return table;
}

// Runs a chunk already on the stack top; true on failure (message left in text).
bool runLoaded(lua_State* L, int status, std::string& text)
{
    // status comes from luaL_loadbuffer. A nonzero value means the chunk failed to compile and
    // only its error message is on the stack, so pcall is skipped.
    if (status == 0)
        status = lua_pcall(L, 0, 0, 0);
    // pcall with no arguments and no results pops the chunk on success, leaving the stack as it
    // was before the load.
    if (status == 0)
        return false;
    // A non-string error value, such as a table passed to error(), gets a fixed text instead of a
    // conversion.
    if (lua_type(L, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* message = lua_tolstring(L, -1, &length);
        text.assign(message, length);
    } else {
        text = "(error object is not a string)";
    }
    // Pops the one error value, so the stack is balanced on every path.
    lua_pop(L, 1);
    return true;
}

int methodInclude(CLua& lua, lua_State* L)
{
    // Takes one path string. The loose file on disk is tried first, then the game data's copy of
    // the same name.
    CLuaArg path = readLuaArg(L, kArg);
    if (!path.isString()) {
        refuseArgs(lua, "include");
        return none();
    }
    std::string text;
    CFile loose;
    loose.setEncoding(lua.getVelmora().getEncoding());
    // open returns false on success here, and the loose file is read with the engine's configured
    // encoding.
    if (!loose.open(path.text)) {
        CMemoryPtr bytes = loose.readRemaining();
        // The '@' prefix makes Lua treat the chunk name as a file name. makeBlock reads that back
        // to give tags issued from this chunk their source file and line.
        std::string chunkName = "@" + path.text;
        // A missing buffer is loaded as empty text, which compiles to a chunk that does nothing
        // and counts as success.
        const char* data = bytes ? reinterpret_cast<const char*>(bytes->data()) : "";
        size_t size = bytes ? bytes->size() : 0;
        // Success ends here. A compile or run error falls through to the game data copy, and the
        // loose file's message is discarded.
        if (!runLoaded(L, luaL_loadbuffer(L, data, size, chunkName.c_str()), text))
            return none();
    }
    // Not there, not compiled or failed while running: the game data's copy, by its name.
    std::string contents;
    // readGameFile returns true when the file is not found, and only that case is refused.
    if (readGameFile(path.text, contents)) {
        lua.refuse("includeで対象のファイルが見つかりません");
        return none();
    }
    // This chunk is named without '@', so tags it issues get no source file. Its errors go to the
    // debug log at error level instead of being refused.
    if (runLoaded(L, luaL_loadbuffer(L, contents.data(), contents.size(), path.text.c_str()), text))
        lua.writeDebugLine(LOG_ERROR, text, false);
    return none();
}

int methodDebug(CLua& lua, lua_State* L)
{
    // With debug mode off the call does nothing at all, and even malformed arguments go unrefused.
    if (lua.getVelmora().getDebugMode() == 0)
        return none();
    CLuaArg arg = readLuaArg(L, kArg);
    if (arg.isString()) {
        // A plain string is written at level 0 with its Lua location.
        lua.writeDebugLine(0, arg.text, false);
        return none();
    }
    if (arg.type != LUA_TTABLE) {
        refuseArgs(lua, "debug");
        return none();
    }
    int level = 0;
    std::string data;
    bool raw = false;
    // Only level (number), data (string) and raw (boolean) are accepted. Any other key or a
    // wrongly typed value refuses the whole call before anything is written, so {level=2,
    // data="x", extra=1} writes nothing.
    for (const CLuaField& field : readLuaTable(L, kArg)) {
        bool ok = field.key.isString();
        if (ok && field.key.text == "level" && field.value.isNumber())
            level = field.value.integer();
        else if (ok && field.key.text == "data" && field.value.isString())
            data = field.value.text;
        else if (ok && field.key.text == "raw" && field.value.isBoolean())
            raw = field.value.boolean;
        else
            ok = false;
        if (!ok) {
            refuseArgs(lua, "debug");
            return none();
        }
    }
    lua.writeDebugLine(level, data, raw);
    return none();
}

int methodDebugSkip(CLua& lua, lua_State* L)
{
    if (lua_type(L, kArg) != LUA_TTABLE) {
        refuseArgs(lua, "debugSkip");
        return none();
    }
    // Unlike debug, unknown keys and mistyped values are ignored here. The targets are tried in
    // the order index, line, label.
    bool hasIndex = false, hasLine = false;
    int32_t index = 0, line = 0;
    std::string label;
    for (const CLuaField& field : readLuaTable(L, kArg)) {
        if (!field.key.isString())
            continue;
        if (field.key.text == "index" && field.value.isNumber()) {
            hasIndex = true;
            index = field.value.integer();
        } else if (field.key.text == "line" && field.value.isNumber()) {
            hasLine = true;
            line = field.value.integer();
        } else if (field.key.text == "label" && field.value.isString()) {
            label = field.value.text;
        }
    }
    CVelmora& velmora = lua.getVelmora();
    // An explicit index wins over line and label and is handed to the engine as given.
    if (hasIndex) {
        velmora.setDebugSkipTarget(index);
        return none();
    }
    // The line and label lookups both search the file the caret is currently in.
    const std::string& file = velmora.getCaret().file;
    if (hasLine) {
        if (const CScriptBlockList* blocks = velmora.getScriptCache().getBlocks(file)) {
            for (size_t i = 0; i < blocks->size(); ++i) {
                if ((*blocks)[i].getLine() == line) {
                    velmora.setDebugSkipTarget(static_cast<int32_t>(i));
                    return none();
                }
            }
        }
    }
    int32_t labelIndex = 0;
    // findLabel returns false when it finds the label, filling labelIndex. An empty label skips
    // the lookup entirely.
    if (!label.empty() && !velmora.getScriptCache().findLabel(file, label, labelIndex)) {
        velmora.setDebugSkipTarget(labelIndex);
        return none();
    }
    // Reached when none of the three targets resolved, including a table that named none of them.
    lua.refuse("debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認して"
               "ください");
    return none();
}

int methodSetHttpResponse(CLua& lua, lua_State* L)
{
    CLuaArg text = readLuaArg(L, kArg);
    if (!text.isString()) {
        refuseArgs(lua, "setHttpResponse");
        return none();
    }
    // Overwrites the result text that the C++ caller reads through getResultText after the Lua
    // call returns.
    lua.setResultText(std::move(text.text));
    return none();
}

int methodNow(CLua& lua, lua_State*)
{
    // steady_clock's epoch is unspecified, so only differences between two readings carry meaning.
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // Masking to the low 31 bits keeps the value a non-negative number within int32 range. It
    // wraps to 0 every 2^31 ms, about 24.8 days, so a difference taken across the wrap comes out
    // negative.
    return give(lua, CValue::makeNumber(static_cast<double>(static_cast<uint64_t>(ms) & 0x7FFFFFFFu)));
}

int methodRandom(CLua& lua, lua_State*)
{
    // Draws the next number from the variable library's generator and returns it as it comes.
    return give(lua, CValue::makeNumber(lua.getVelmora().getModules().varLibrary->nextRandom()));
}

int methodConvertEncoding(CLua& lua, lua_State* L)
{
    // A non-table argument still returns one nil value after the refusal.
    if (lua_type(L, kArg) != LUA_TTABLE) {
        refuseArgs(lua, "convertEncoding");
        return giveNil(lua);
    }
    std::string from, to, source;
    // Entries whose key or value is not a string are skipped, and missing fields stay empty.
    for (const CLuaField& field : readLuaTable(L, kArg)) {
        if (!field.key.isString() || !field.value.isString())
            continue;
        if (field.key.text == "from")
            from = field.value.text;
        else if (field.key.text == "to")
            to = field.value.text;
        else if (field.key.text == "source")
            source = field.value.text;
    }
    // encodingFromName gives a negative value for an unknown or empty name. The target must be
    // known, while an unknown or missing source is detected from the text instead.
    int target = encodingFromName(to);
    if (target < 0) {
        refuseArgs(lua, "convertEncoding");
        return giveNil(lua);
    }
    int origin = encodingFromName(from);
    if (origin < 0)
        origin = detectEncoding(source, 8192);
    return give(lua, CValue::makeString(convertText(source, origin, target)));
}

int methodFile(CLua& lua, lua_State* L)
{
    CLuaArg name = readLuaArg(L, kArg);
    if (!name.isString()) {
        refuseArgs(lua, "file");
        return giveNil(lua);
    }
    std::string contents;
    // Reads through the game data and returns the whole contents as one Lua string. A missing file
    // is refused and yields nil.
    if (readGameFile(name.text, contents)) {
        lua.refuse("指定されたファイルが見つかりません");
        return giveNil(lua);
    }
    return give(lua, CValue::makeString(std::move(contents)));
}

int methodIsFileExists(CLua& lua, lua_State* L)
{
    CLuaArg name = readLuaArg(L, kArg);
    if (!name.isString()) {
        refuseArgs(lua, "isFileExists");
        return giveNil(lua);
    }
    // Only the pack file layer is checked. open returns false on success, so the negation gives
    // true when the file opens. A non-string name is refused with nil, not false.
    CVelmoraPackFile file;
    return give(lua, CValue::makeBoolean(!file.open(name.text)));
}

int methodSetMagicPath(CLua& lua, lua_State* L)
{
    std::string alias, path;
    bool hasAlias = false;
    // Only positional entries are read: [1] is the alias and [2] the path. A missing [2] leaves
    // the path empty.
    for (const CLuaField& field : readLuaTable(L, kArg)) {
        if (!field.key.isNumber() || !field.value.isString())
            continue;
        if (field.key.number == 1) {
            alias = field.value.text;
            hasAlias = true;
        } else if (field.key.number == 2) {
            path = field.value.text;
        }
    }
    // The alias is required. A non-table argument and a missing alias are both refused with no
    // change.
    if (lua_type(L, kArg) != LUA_TTABLE || !hasAlias) {
        refuseArgs(lua, "setMagicPath");
        return none();
    }
    // The alias is registered through a static call, not on an instance.
    CVelmoraPackFile::setAlias(alias, path);
    return none();
}

// Tag table -> block; false when the argument is no tag table.
bool makeBlock(CLua& lua, lua_State* L, CScriptBlock& block)
{
    block.setLine(-1);
    if (lua.getVelmora().getDebugMode() != 0) {
        lua_Debug info {};
        // Level 1 is the Lua function that called the method. Only '@'-named chunks give a usable
        // file name, which is stored without the '@'.
        if (lua_getstack(L, 1, &info) && lua_getinfo(L, "Sl", &info) && info.source && info.source[0] == '@'
            && info.currentline > 0) {
            block.setFile(info.source + 1);
            block.setLine(-info.currentline);
        }
    }
    CLuaArg arg = readLuaArg(L, kArg);
    // A bare string is taken as the tag name with no parameters.
    if (arg.isString()) {
        block.setName(arg.text);
        return true;
    }
    if (arg.type != LUA_TTABLE)
        return false;
    // Only string and number values are kept; booleans, tables and functions are skipped.
    for (const CLuaField& field : readLuaTable(L, kArg)) {
        std::string value;
        if (field.value.isString()) {
            value = field.value.text;
        } else if (field.value.isNumber()) {
            // Numbers pass through float precision and are floored to an int32 string. So 3.7
            // becomes "3", -0.5 becomes "-1", 16777217 becomes "16777216", 1e10 is clamped to
            // "2147483647", and NaN becomes "0".
            float single = static_cast<float>(field.value.number);
            double down = std::floor(static_cast<double>(single));
            if (std::isnan(down))
                down = 0;
            down = std::max(-2147483648.0, std::min(2147483647.0, down));
            value = std::to_string(static_cast<int32_t>(down));
        } else {
            continue;
        }
        // Entry [1] names the tag only when it is a string. A numeric [1] and all other numeric
        // keys are dropped, and string keys become parameters.
        if (field.key.isNumber() && field.key.number == 1) {
            if (field.value.isString())
                block.setName(value);
        } else if (field.key.isString()) {
            block.setParam(field.key.text, std::move(value));
        }
    }
    return true;
}

int methodTag(CLua& lua, lua_State* L)
{
    CScriptBlock block;
    if (!makeBlock(lua, L, block)) {
        lua.refuse("tagの引数が不正です");
        return none();
    }
    // Runs the tag at once, inside this Lua call, whereas enqueueTag only queues it.
    lua.getVelmora().runTag(block, false);
    return none();
}

int methodEnqueueTag(CLua& lua, lua_State* L)
{
    CScriptBlock block;
    if (!makeBlock(lua, L, block)) {
        lua.refuse("tagの引数が不正です");
        return none();
    }
    // Appends to the current caret's pending list, which getScriptStack reports as
    // reservedCommands.
    lua.getVelmora().getCaret().pending.push_back(std::move(block));
    return none();
}

int methodVar(CLua& lua, lua_State* L)
{
    CLuaArg name = readLuaArg(L, kArg);
    if (!name.isString()) {
        refuseArgs(lua, "var");
        return giveNil(lua);
    }
    // An unknown variable yields an empty string, not nil, so scripts cannot tell it from an empty
    // value. A found value is returned in its string form.
    const CVariant* value = lua.getVelmora().getVariables().find(name.text);
    return give(lua, CValue::makeString(value ? value->toString() : std::string()));
}

int methodSetTagFilter(CLua& lua, lua_State* L)
{
    // Only the argument type is checked here and the request recorded. The binding reads the
    // action after this returns and handles the argument itself.
    if (lua_type(L, kArg) != LUA_TTABLE) {
        refuseArgs(lua, "setTagFilter");
        return none();
    }
    lua.setAction(CLua::ACTION_SET_TAG_FILTER);
    return none();
}

int methodSetLogFilter(CLua& lua, lua_State* L)
{
    // Unlike setTagFilter, the log filter must be a function, not a table.
    if (lua_type(L, kArg) != LUA_TFUNCTION) {
        refuseArgs(lua, "setLogFilter");
        return none();
    }
    lua.setAction(CLua::ACTION_SET_LOG_FILTER);
    return none();
}

int methodGetScriptStatus(CLua& lua, lua_State*)
{
    return give(lua, CValue::makeNumber(lua.getVelmora().getStatus()));
}

int methodSetScriptStatus(CLua& lua, lua_State* L)
{
    CLuaArg status = readLuaArg(L, kArg);
    if (!status.isNumber()) {
        refuseArgs(lua, "setScriptStatus");
        return none();
    }
    // The old status is kept in previousStatus before the number is cast to STATUS.
    CVelmora::CCaret& caret = lua.getVelmora().getCaret();
    caret.previousStatus = caret.status;
    caret.status = static_cast<CVelmora::STATUS>(status.integer());
    return none();
}

int methodGetScriptWaitReason(CLua& lua, lua_State*)
{
    const CVelmora::CCaret& caret = lua.getVelmora().getCaret();
    // Only keys for active waits are set, so no wait gives an empty table. textTween and
    // textClearTween are flagged with the number 1, not a boolean.
    CValue table = CValue::makeTable();
    if (caret.waitTime)
        table.set("time", CValue::makeNumber(caret.waitUntil));
    if (caret.waitTextTween)
        table.set("textTween", CValue::makeNumber(1));
    if (caret.waitTextClearTween)
        table.set("textClearTween", CValue::makeNumber(1));
    if (caret.waitSound)
        table.set("sound", CValue::makeString(caret.waitSoundChannel));
    if (caret.waitVideo)
        table.set("video", CValue::makeString(caret.waitVideoLayer));
    return give(lua, std::move(table));
}

CValue positionTable(const CVelmora::CCaret& position)
{
    CValue entry = CValue::makeTable();
    entry.set("file", CValue::makeString(position.file));
    entry.set("index", CValue::makeNumber(position.index));
    CValue reserved = CValue::makeTable();
    int n = 1;
    for (const CScriptBlock& block : position.pending)
        reserved.set(CValue::makeNumber(n++), blockTable(block));
    entry.set("reservedCommands", std::move(reserved));
    return entry;
}

int methodGetScriptStack(CLua& lua, lua_State*)
{
    CVelmora& velmora = lua.getVelmora();
    CValue stack = CValue::makeTable();
    int n = 1;
    // Saved callers come first and the current caret last. With two saved callers the current one
    // is entry 3; with none it is entry 1.
    for (const CVelmora::CCaret& saved : velmora.getCallStack())
        stack.set(CValue::makeNumber(n++), positionTable(saved));
    stack.set(CValue::makeNumber(n), positionTable(velmora.getCaret()));
    return give(lua, std::move(stack));
}

int methodSetScriptStack(CLua& lua, lua_State* L)
{
    if (lua_type(L, kArg) != LUA_TTABLE) {
        refuseArgs(lua, "setScriptStack");
        return none();
    }
    // Only the current caret's file and index change; the call stack and pending tags stay as they
    // are, and other keys are ignored.
    CVelmora::CCaret& caret = lua.getVelmora().getCaret();
    for (const CLuaField& field : readLuaTable(L, kArg)) {
        if (!field.key.isString())
            continue;
        if (field.key.text == "file" && field.value.isString())
            caret.file = field.value.text;
        else if (field.key.text == "index" && field.value.isNumber())
            caret.index = field.value.integer();
    }
    return none();
}

int methodGetScriptBlock(CLua& lua, lua_State* L)
{
    if (lua_type(L, kArg) != LUA_TTABLE) {
        refuseArgs(lua, "getScriptBlock");
        return give(lua, CValue::makeTable());
    }
    std::string file;
    bool hasIndex = false;
    int32_t index = 0;
    for (const CLuaField& field : readLuaTable(L, kArg)) {
        if (!field.key.isString())
            continue;
        if (field.key.text == "file" && field.value.isString())
            file = field.value.text;
        else if (field.key.text == "index" && field.value.isNumber()) {
            hasIndex = true;
            index = field.value.integer();
        }
    }
    // The index is zero-based against the named file's cached blocks, so with 5 blocks only 0 to 4
    // are valid. A missing file or index, a negative index, or one past the end is refused, and
    // each refusal still returns an empty table.
    const CScriptBlockList* blocks = lua.getVelmora().getScriptCache().getBlocks(file);
    if (!blocks || !hasIndex || index < 0 || static_cast<size_t>(index) >= blocks->size()) {
        lua.refuse("getScriptBlockの引数が不正です。指定されたブロックは見つかりません");
        return give(lua, CValue::makeTable());
    }
    return give(lua, blockTable((*blocks)[static_cast<size_t>(index)]));
}

int methodRestoreFontCache(CLua& lua, lua_State* L)
{
    CLuaArg folder = readLuaArg(L, kArg);
    if (!folder.isString()) {
        lua.refuse("loadFontCacheの引数が不正です");
        return none();
    }
    // With no stage the call does nothing once the argument has passed.
    CStage* stage = lua.getStage();
    if (!stage)
        return none();
    // The font files and the image loaders share one pack file factory, so both read the game data
    // the same way.
    auto factory = std::make_shared<CVelmoraPackFileFactory>();
    std::shared_ptr<IFontFileSource> files = makeFontFileSource(factory);
    std::shared_ptr<CImageLoaders> images = createStageImageLoaders(factory);
    std::string prefix = folder.text;
    // A separator is appended unless one is already there, so "fonts" becomes "fonts/" while
    // "fonts\" and an empty string stay as given.
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\')
        prefix += '/';
    restoreFontCache(prefix, *files, stage->getRenderer(), *images);
    return none();
}

int methodSetEventHandler(CLua& lua, lua_State* L)
{
    if (lua_type(L, kArg) != LUA_TTABLE) {
        refuseArgs(lua, "setEventHandler");
        return none();
    }
    CVelmora& velmora = lua.getVelmora();
    for (const CLuaField& field : readLuaTable(L, kArg)) {
        if (!field.key.isString() || !field.value.isString())
            continue;
        const std::string& key = field.key.text;
        // onClickWait is stored as onClickWaitIn; if a table holds both, whichever the loop
        // reaches last wins. Unlisted keys and non-string values are ignored, and hooks not named
        // keep their previous values.
        if (key == "onClickWait" || key == "onClickWaitIn")
            velmora.luaHook("onClickWaitIn") = field.value.text;
        else if (key == "onEnterFrame" || key == "onClickWaitOut" || key == "onSave" || key == "onLoad"
            || key == "onDebugSkipOut")
            velmora.luaHook(key) = field.value.text;
    }
    return none();
}

// which picks the action. 0 and 1 both bind through getSurface, differing only in its second
// argument (true for the async variant), and 2 releases.
int surfaceCall(CLua& lua, lua_State* L, const char* name, int which)
{
    CLuaArg image = readLuaArg(L, kArg);
    if (!image.isString()) {
        refuseArgs(lua, name);
        return none();
    }
    CSurfaceManager* manager = surfaceManager(lua);
    // With no stage the call does nothing once the argument has passed.
    if (!manager)
        return none();
    if (which == 2)
        manager->releaseSurface(image.text);
    else
        manager->getSurface(image.text, which == 1); // stays bound until unbindSurface
    return none();
}

int methodBindSurface(CLua& lua, lua_State* L)
{
    return surfaceCall(lua, L, "bindSurface", 0);
}

int methodBindSurfaceAsync(CLua& lua, lua_State* L)
{
    return surfaceCall(lua, L, "bindSurfaceAsync", 1);
}

int methodUnbindSurface(CLua& lua, lua_State* L)
{
    return surfaceCall(lua, L, "unbindSurface", 2);
}

int methodClearSurfaceLoadQueue(CLua& lua, lua_State*)
{
    if (CSurfaceManager* manager = surfaceManager(lua))
        manager->clearSurfaceLoadQueue();
    return none();
}

int methodIsLoadingSurface(CLua& lua, lua_State* L)
{
    // The argument is optional. A string asks about that image's queue entry and anything else
    // about loading in general. No stage gives false, and nothing is refused.
    CLuaArg image = readLuaArg(L, kArg);
    CSurfaceManager* manager = surfaceManager(lua);
    if (!manager)
        return give(lua, CValue::makeBoolean(false));
    return give(lua,
        CValue::makeBoolean(image.isString() ? manager->isQueued(image.text) : manager->isLoadingSurface()));
}

// Shared by the five key queries through a member-function pointer. A non-number key is refused
// with nil; any number is passed on after integer conversion.
int keyPredicate(CLua& lua, lua_State* L, const char* name, bool (CVelmora::CVelmoraInput::*predicate)(int))
{
    CLuaArg key = readLuaArg(L, kArg);
    if (!key.isNumber()) {
        refuseArgs(lua, name);
        return giveNil(lua);
    }
    return give(lua, CValue::makeBoolean((lua.getVelmora().getInput().*predicate)(key.integer())));
}

int methodIsPush(CLua& lua, lua_State* L)
{
    return keyPredicate(lua, L, "isPush", &CVelmora::CVelmoraInput::isPush);
}

int methodIsDown(CLua& lua, lua_State* L)
{
    return keyPredicate(lua, L, "isDown", &CVelmora::CVelmoraInput::isDown);
}

int methodIsDownEdge(CLua& lua, lua_State* L)
{
    return keyPredicate(lua, L, "isDownEdge", &CVelmora::CVelmoraInput::isDownEdge);
}

int methodIsUpEdge(CLua& lua, lua_State* L)
{
    return keyPredicate(lua, L, "isUpEdge", &CVelmora::CVelmoraInput::isUpEdge);
}

int methodIsDecide(CLua& lua, lua_State* L)
{
    return keyPredicate(lua, L, "isDecide", &CVelmora::CVelmoraInput::isDecide);
}

int methodGetMousePoint(CLua& lua, lua_State*)
{
    CInputBase::FloatPoint point = lua.getVelmora().getInput().getMousePoint();
    CValue table = CValue::makeTable();
    table.set("x", CValue::makeNumber(point.x));
    table.set("y", CValue::makeNumber(point.y));
    return give(lua, std::move(table));
}

int methodGetTouchCount(CLua& lua, lua_State*)
{
    return give(lua,
        CValue::makeNumber(static_cast<double>(lua.getVelmora().getModules().touch->touchPoints().size())));
}

int methodGetTouchPoint(CLua& lua, lua_State*)
{
    CVelmora::CVelmoraInput& input = lua.getVelmora().getInput();
    CValue table = CValue::makeTable();
    for (const ITouchModule::CTouchPoint& touch : lua.getVelmora().getModules().touch->touchPoints()) {
        CValue point = CValue::makeTable();
        // Touch coordinates get the same offset and scale as the mouse and are rounded half up, so
        // x=111 with offset 10 and scale 0.5 gives floor(51.0) = 51.
        point.set("x",
            CValue::makeNumber(
                std::floor((touch.x - input.getMouseOffsetX()) * input.getMouseScale() + 0.5)));
        point.set("y",
            CValue::makeNumber(
                std::floor((touch.y - input.getMouseOffsetY()) * input.getMouseScale() + 0.5)));
        // Points are keyed by touch id, not by position, so the table can have gaps and need not
        // match getTouchCount as a sequence.
        table.set(CValue::makeNumber(touch.id), std::move(point));
    }
    return give(lua, std::move(table));
}

int methodSetUseMultiTouch(CLua& lua, lua_State* L)
{
    CLuaArg mode = readLuaArg(L, kArg);
    if (!mode.isNumber()) {
        refuseArgs(lua, "setUseMultiTouch");
        return none();
    }
    lua.getVelmora().getModules().touch->setUseMultiTouch(mode.integer());
    return none();
}

int methodSetFlickSensitivity(CLua& lua, lua_State* L)
{
    CLuaArg value = readLuaArg(L, kArg);
    if (!value.isNumber()) {
        refuseArgs(lua, "setFlickSensitivity");
        return none();
    }
    lua.getVelmora().getModules().touch->setFlickSensitivity(value.integer());
    return none();
}

int methodOverrideKey(CLua& lua, lua_State* L)
{
    if (lua_type(L, kArg) != LUA_TTABLE) {
        refuseArgs(lua, "overrideKey");
        return none();
    }
    bool hasKey = false, hasStatus = false;
    int32_t key = 0, status = 0;
    for (const CLuaField& field : readLuaTable(L, kArg)) {
        if (!field.key.isString() || !field.value.isNumber())
            continue;
        if (field.key.text == "key") {
            hasKey = true;
            key = field.value.integer();
        } else if (field.key.text == "status") {
            hasStatus = true;
            status = field.value.integer();
        }
    }
    // Status keeps its low 6 bits and always gets bit 0 set: status 4 gives 5 and status 64 gives
    // 1, so any given status yields a nonzero word. Without a status the word is 0.
    uint32_t word = hasStatus ? ((static_cast<uint32_t>(status) & 63u) | 1u) : 0u;
    CVelmora::CVelmoraInput& input = lua.getVelmora().getInput();
    if (!hasKey) {
        // With no key, the word goes to every code below KEY_CODE_LIMIT. A given key must be 0 to
        // 255; otherwise it is refused and nothing changes.
        for (int code = 0; code < KEY_CODE_LIMIT; ++code)
            input.overrideKey(code, word);
    } else if (key >= 0 && key <= 255) {
        input.overrideKey(key, word);
    } else {
        refuseArgs(lua, "overrideKey");
    }
    return none();
}

int methodCallShellExecute(CLua& lua, lua_State* L)
{
    if (lua_type(L, kArg) != LUA_TTABLE) {
        refuseArgs(lua, "callShellExecute");
        return none();
    }
    std::string file, option;
    bool block = false;
    for (const CLuaField& field : readLuaTable(L, kArg)) {
        if (!field.key.isString())
            continue;
        if (field.key.text == "file" && field.value.isString())
            file = field.value.text;
        else if (field.key.text == "option" && field.value.isString())
            option = field.value.text;
        else if (field.key.text == "block" && field.value.isBoolean())
            block = field.value.boolean;
    }
    // An empty file or an absent executor makes the call do nothing. Both strings pass through
    // toUtf8 first, and block stays false unless given as a boolean.
    if (!file.empty() && lua.shellExecutor())
        lua.shellExecutor()(lua.getVelmora().toUtf8(file), lua.getVelmora().toUtf8(option), block);
    return none();
}

int methodWriteClipboard(CLua& lua, lua_State* L)
{
    CLuaArg text = readLuaArg(L, kArg);
    if (!text.isString()) {
        refuseArgs(lua, "writeClipboard");
        return none();
    }
    // Copying through c_str cuts the text at the first zero byte, so "ab\0cd" writes "ab". Without
    // a writer, as in headless runs, nothing is written.
    std::string upToZero(text.text.c_str());
    if (lua.clipboardWriter())
        lua.clipboardWriter()(lua.getVelmora().toUtf8(upToZero));
    return none();
}

} // namespace

// Scripts see the methods in this order, and each name here is the one a script calls.
const CLuaMethod kLuaMethods[] = {
    { "include", &methodInclude },
    { "debug", &methodDebug },
    { "debugSkip", &methodDebugSkip },
    { "setHttpResponse", &methodSetHttpResponse },
    { "now", &methodNow },
    { "random", &methodRandom },
    { "convertEncoding", &methodConvertEncoding },
    { "file", &methodFile },
    { "isFileExists", &methodIsFileExists },
    { "setMagicPath", &methodSetMagicPath },
    { "tag", &methodTag },
    { "enqueueTag", &methodEnqueueTag },
    { "var", &methodVar },
    { "setTagFilter", &methodSetTagFilter },
    { "setLogFilter", &methodSetLogFilter },
    { "getScriptStatus", &methodGetScriptStatus },
    { "setScriptStatus", &methodSetScriptStatus },
    { "getScriptWaitReason", &methodGetScriptWaitReason },
    { "getScriptStack", &methodGetScriptStack },
    { "setScriptStack", &methodSetScriptStack },
    { "getScriptBlock", &methodGetScriptBlock },
    { "restoreFontCache", &methodRestoreFontCache },
    { "setEventHandler", &methodSetEventHandler },
    { "bindSurface", &methodBindSurface },
    { "bindSurfaceAsync", &methodBindSurfaceAsync },
    { "unbindSurface", &methodUnbindSurface },
    { "clearSurfaceLoadQueue", &methodClearSurfaceLoadQueue },
    { "isLoadingSurface", &methodIsLoadingSurface },
    { "isPush", &methodIsPush },
    { "isDown", &methodIsDown },
    { "isDownEdge", &methodIsDownEdge },
    { "isUpEdge", &methodIsUpEdge },
    { "isDecide", &methodIsDecide },
    { "getMousePoint", &methodGetMousePoint },
    { "getTouchCount", &methodGetTouchCount },
    { "getTouchPoint", &methodGetTouchPoint },
    { "setUseMultiTouch", &methodSetUseMultiTouch },
    { "setFlickSensitivity", &methodSetFlickSensitivity },
    { "overrideKey", &methodOverrideKey },
    { "callShellExecute", &methodCallShellExecute },
    { "writeClipboard", &methodWriteClipboard },
};
const int kLuaMethodCount = static_cast<int>(sizeof kLuaMethods / sizeof kLuaMethods[0]);
// Adding or removing an entry requires this count to be updated too.
static_assert(sizeof kLuaMethods / sizeof kLuaMethods[0] == 41);

} // namespace velmora
