// CLua: the engine's one Lua 5.1 state, the engine object scripts drive it through, and the
// calls from the interpreter into Lua (load-time chunks, functions, hooks, filters).
#pragma once

#include "script/script_block.h"
#include "script/velmora_modules.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct lua_State;

namespace velmora {

class CVelmora;

class CStage;

class CLua : public ILuaModule {
public:
    // A value a method hands back to Lua, built in C++ before anything is pushed.
    struct CValue {
        enum KIND { NIL, BOOLEAN, NUMBER, STRING, TABLE };
        KIND kind = NIL;
        bool boolean = false;
        double number = 0;
        std::string text;
        std::vector<CValue> keys;
        std::vector<CValue> values;

        static CValue makeBoolean(bool value);
        static CValue makeNumber(double value);
        static CValue makeString(std::string value);
        static CValue makeTable();
        void set(CValue key, CValue value);
        void set(const char* key, CValue value);
    };

    // Writes UTF-8 text to the system clipboard; absent where there is none (headless).
    using ClipboardWriter = std::function<void(const std::string& utf8)>;
    // Starts a program or opens a document; waits for its end when block is set.
    using ShellExecutor = std::function<void(const std::string& file, const std::string& option, bool block)>;

    explicit CLua(CVelmora& velmora);
    ~CLua() override;
    CLua(const CLua&) = delete;
    CLua& operator=(const CLua&) = delete;

    // Each returns true on failure, with the Lua error in the result text.
    bool doString(const std::string& text);
    bool callFunction(const std::string& name, const CScriptBlock::Params& args);
    bool filterTag(const CScriptBlock& block, int32_t& result);
    bool filterLog(const std::string& line, int32_t& result);
    const std::string& getResultText() const { return resultText; }

    // ILuaModule
    bool callHook(const std::string& hook, std::string& error) override;
    bool filterTag(CScriptBlock& block, bool& handled, std::string& error) override;
    bool filterLog(std::string& line, bool& consumed, std::string& error) override;
    bool callFunction(const std::string& name, const CScriptBlock::Params& args, std::string& error) override;
    bool doString(const std::string& text, std::string& error) override;

    void setClipboardWriter(ClipboardWriter writer) { clipboard = std::move(writer); }
    void setShellExecutor(ShellExecutor executor) { shell = std::move(executor); }

    // For the methods (lua_methods.cpp).
    CVelmora& getVelmora() { return velmora; }
    // The stage the methods that bind surfaces and fonts work on; null before one is given.
    CStage* getStage() { return stage; }
    void setStage(CStage* value) { stage = value; }
    lua_State* getState() { return state; }
    // Writes one debug line (level, text, with the calling Lua function's location unless raw).
    void writeDebugLine(int level, const std::string& text, bool raw);
    // Reports a refused argument: the engine message, at level 1, with location.
    void refuse(const char* utf8Message);
    void setResultText(std::string text) { resultText = std::move(text); }
    std::vector<CValue>& results() { return scratch; }
    ClipboardWriter& clipboardWriter() { return clipboard; }
    ShellExecutor& shellExecutor() { return shell; }
    // What a method asked the binding to do with its argument after it returned.
    enum FILTER_ACTION { ACTION_NONE, ACTION_SET_TAG_FILTER, ACTION_SET_LOG_FILTER };
    void setAction(FILTER_ACTION next) { action = next; }

    // The binding's entry points (no C++ object lives across a Lua call that can raise).
    static int dispatch(lua_State* state);

private:
    friend struct CLuaProtected;
    void configurePaths();
    bool runProtected(int body, void* request);
    std::string errorText(int index);

    CVelmora& velmora;
    lua_State* state = nullptr;
    std::string resultText;
    int engineRef = -2;
    int tagFilterRef = -2;
    int logFilterRef = -2;
    int bodyRefs[4] = { -2, -2, -2, -2 };
    bool pathsConfigured = false;
    bool filteringLog = false;
    bool bypassLogFilter = false;
    std::vector<CValue> scratch;
    FILTER_ACTION action = ACTION_NONE;
    // The thread running the current method (a coroutine may call them too).
    lua_State* caller = nullptr;
    ClipboardWriter clipboard;
    CStage* stage = nullptr;
    ShellExecutor shell;
};

// Replaces the interpreter's do-nothing Lua module with a CLua and lets the script cache run
// `lua` blocks in it. The clipboard writer is absent in headless runs.
CLua& installLuaModule(CVelmora& velmora, CStage& stage, CLua::ClipboardWriter clipboard = {});

// The methods of the engine object in the order scripts see them (lua_methods.cpp).
struct CLuaMethod {
    const char* name;
    int (*impl)(CLua& lua, lua_State* state);
};
extern const CLuaMethod kLuaMethods[];
extern const int kLuaMethodCount;

} // namespace velmora
