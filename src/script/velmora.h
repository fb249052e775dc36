// CVelmora: the interpreter core: script position, tag dispatch, waits and the frame step.
#pragma once

#include "base/log.h"
#include "input/key_config.h"
#include "input/velmora_input.h"
#include "script/macro_files.h"
#include "script/script_block.h"
#include "script/script_cache.h"
#include "script/variable_store.h"
#include "script/velmora_modules.h"
#include "storage/serializer.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace velmora {

class CVelmora {
public:
    using CVelmoraInput = velmora::CVelmoraInput;
    using CVelmoraKeyConfig = velmora::CVelmoraKeyConfig;

    enum STATUS : int32_t {
        Run = 0,
        ClickWait = 1,
        TransWait = 2,
        Stop = 3,
        Wait = 4,
        Hide = 5,
        Backlog = 6,
        Video = 7,
        Http = 8,
        Dialog = 9,
        Loading = 13,
        End = 14,
    };

    // Script position with its wait state; saved with a game.
    class CCaret : public ISerializable {
    public:
        std::string file;
        int32_t index = 0;
        uint32_t waitUntil = 0;
        bool waitTime = false;
        bool waitTextTween = false;
        bool waitTextClearTween = false;
        bool waitSound = false;
        std::string waitSoundChannel;
        int32_t waitSoundId = 0;
        bool waitVideo = false;
        std::string waitVideoLayer;
        std::deque<CScriptBlock> pending;
        CScriptBlock current;
        STATUS status = Run;
        STATUS previousStatus = Run;

        bool anyWait() const
        {
            return waitTime || waitTextTween || waitTextClearTween || waitSound || waitVideo;
        }
        void clearWaits();
        // Keys: 1 status, 2 previous status, 3 file, 4 index, 5 waitUntil (read only),
        // 6 pending blocks, 8 current block. Wait flags are not saved: a waiting caret is
        // stored as Run with the waiting status as the previous one.
        void serialize(CSerializer& serializer) const override;
        void deserialize(CSerializer& serializer) override;
    };

    // The auto-mode indicator of one message layer; saved with a game.
    class CIconInfo : public ISerializable {
    public:
        bool enabled = false;
        std::string layer;
        // Keys: 1 the flag, 2 the layer name.
        void serialize(CSerializer& serializer) const override;
        void deserialize(CSerializer& serializer) override;
    };

    // The twelve event blocks the `seton` tags set, in this order.
    enum SYSTEM_EVENT {
        EVENT_AUTOMODE_IN,
        EVENT_AUTOMODE_OUT,
        EVENT_COMMANDSKIP_IN,
        EVENT_COMMANDSKIP_OUT,
        EVENT_CONTROLSKIP_IN,
        EVENT_CONTROLSKIP_OUT,
        EVENT_HIDE_IN,
        EVENT_HIDE_OUT,
        EVENT_BACKLOG_IN,
        EVENT_BACKLOG_OUT,
        EVENT_WINDOW_BUTTON,
        EVENT_DIRECTION_CHANGE,
        SYSTEM_EVENT_COUNT,
    };

    enum LAYER_EVENT { LAYER_CLICK, LAYER_ROLLOVER, LAYER_ROLLOUT, LAYER_DRAGIN, LAYER_DRAG, LAYER_DRAGOUT };

    // Start-up values the interpreter reads at initialize (from the settings store).
    struct CStartup {
        std::string boot = "main.iet";
        int32_t debugMode = 0;
        int32_t debugLevel = 0;
        std::string gameDataPath;
        std::string saveDataPath;
        std::string osVersion;
        int32_t encoding = 0; // 0 Shift_JIS, 1 EUC-JP, 2 UTF-8
    };

    using TagHandler = std::function<void(CVelmora&, CScriptBlock&, bool replay)>;
    // Receives every log line that passes the level filter, converted to UTF-8.
    using LogOutput = std::function<void(int level, const std::string& utf8Line)>;

    // Bound of the debugger text buffer while nothing drains it.
    static constexpr size_t kDebugBufferLimit = 1 << 20;
    static constexpr size_t kLogBufferSize = 10240;

    explicit CVelmora(IInputDevice& device);
    ~CVelmora();
    CVelmora(const CVelmora&) = delete;
    CVelmora& operator=(const CVelmora&) = delete;

    // ---- lifecycle and the frame ----
    void setStartup(CStartup startup);
    const CStartup& getStartup() const { return startup; }
    // Error flag: true when the boot script could not be loaded.
    [[nodiscard]] bool initialize(bool keepSystem);
    void update(uint32_t now);
    void shutdown();

    // ---- dispatch ----
    void registerTag(std::string name, TagHandler handler);
    bool isTagRegistered(std::string_view name) const;
    // Every registered tag name, sorted.
    std::vector<std::string> registeredTags() const;
    void runTag(CScriptBlock& block, bool replay);

    // ---- position ----
    // jumpTo, callTo, returnFromCall and loadScript return error flags: true on failure,
    // already logged.
    [[nodiscard]] bool jumpTo(const std::string& label, const std::string& file);
    [[nodiscard]] bool callTo(const std::string& file, const std::string& label);
    [[nodiscard]] bool returnFromCall();
    bool runEventBlock(const CScriptBlock& block);
    void onLayerEvent(LAYER_EVENT kind, bool force, const CScriptBlock& block);
    [[nodiscard]] bool loadScript(std::string& name);
    // Names from saves and `$` expansion reach this: only relative names inside the game.
    static bool isSafeScriptName(std::string_view name);

    // ---- status ----
    void setStatus(STATUS status);
    void restoreStatus();
    STATUS getStatus() const { return caret.status; }

    // ---- modes ----
    void setAutoMode(bool on, bool force);
    void setCommandSkip(bool on, bool force);
    void setControlSkip(bool on);
    void setSkipAllowed(bool allowed);
    void setAvoid(bool on);
    bool isSkipping() const;
    bool isAutoMode() const { return autoMode; }
    bool isCommandSkip() const { return commandSkip; }
    bool isControlSkip() const { return controlSkip; }
    void setAutoModeAllowed(bool allowed) { autoModeAllowed = allowed; }
    void setSkipUnread(bool on) { skipUnread = on; }
    void setDebugSkipTarget(int32_t index) { debugSkipTarget = index; }
    bool isDebugSkipping() const { return debugSkipTarget != 0; }

    // ---- the window and the system tags ----
    // A press of a window button (0 close, 1 maximize, 2 minimize) as the window reports it;
    // true when the engine handled it and the window must not act on its own.
    bool onWindowButton(int32_t button);
    // `exec`'s wait: the frame ends and the next one serves the requested feature.
    void waitForRequest();
    // Discards every loaded script and loads those on the call stack and the caret's again.
    void reloadScripts(bool showDialog);
    void setDebugMode(int32_t mode) { debugMode = mode; }
    void setDebugLevel(int32_t level) { debugLevel = level; }
    bool isAvoid() const { return avoid; }
    void setAvoidWindowButtonMode(int32_t mode) { avoidWindowButtonMode = mode; }
    std::set<std::string>& hideLayers() { return hideSet; }
    std::set<std::string>& backlogHiddenLayers() { return backlogSet; }
    std::map<std::string, CIconInfo>& autoModeIndicators() { return autoModeIcons; }
    bool isRightClickEnabled() const { return rightClickEnabled; }
    const std::string& getRightClickFile() const { return rightClickFile; }
    bool isHideEnabled() const { return hideEnabled; }
    bool isReadRecording() const { return readRecording; }
    bool isAutoModeAllowed() const { return autoModeAllowed; }
    bool isSkipAllowed() const { return skipAllowed; }
    bool isSkipUnread() const { return skipUnread; }

    // ---- logging (formats are engine texts in UTF-8; script text only as arguments) ----
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void logTag(int level, const CScriptBlock& block, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // An engine message (UTF-8 in the source) in the game's encoding.
    std::string engineText(const char* utf8) const;
    // Game-encoding text as UTF-8 (log files, dumps).
    std::string toUtf8(std::string_view text) const;
    void setLogOutput(LogOutput output) { logOutput = std::move(output); }
    int32_t getDebugMode() const { return debugMode; }
    int32_t getDebugLevel() const { return debugLevel; }
    const std::string& getDebugBuffer() const { return debugBuffer; }

    // ---- members other subsystems reach ----
    CVelmoraVariables& getVariables() { return variables; }
    CVelmoraInput& getInput() { return input; }
    CVelmoraKeyConfig& getKeyConfig() { return *keyConfig; }
    CScriptCache& getScriptCache() { return scripts; }
    CMacroFiles& getMacroFiles() { return macroFiles; }
    CVelmoraModules& getModules() { return modules; }
    CCaret& getCaret() { return caret; }
    std::vector<CCaret>& getCallStack() { return callStack; }
    uint32_t getNow() const { return now; }
    int32_t getEncoding() const { return startup.encoding; }
    CScriptBlock& systemEvent(SYSTEM_EVENT which) { return systemEvents[which]; }
    std::map<int, CScriptBlock>& keyDownHandlers() { return keyDownTable; }
    std::map<int, CScriptBlock>& keyPushHandlers() { return keyPushTable; }
    void defer(std::function<void()> call) { deferredCalls.push_back(std::move(call)); }
    std::string& luaHook(const std::string& which) { return luaHooks[which]; }
    std::vector<std::string>& syncSeChannels() { return syncSe; }
    void setStopByClick(bool on) { stopByClick = on; }
    void setStopByStop(bool on) { stopByStop = on; }
    bool getStopByStop() const { return stopByStop; }
    void setHideEnabled(bool on) { hideEnabled = on; }
    void requestHide() { hideRequested = true; }
    void setBacklogEnabled(bool on) { backlogEnabled = on; }
    void requestBacklog() { backlogRequested = true; }
    void setRightClickEnabled(bool on) { rightClickEnabled = on; }
    void setRightClickFile(std::string file) { rightClickFile = std::move(file); }
    void requestRightClick() { rightClickRequested = true; }
    void requestRightClickLeave() { rightClickLeaveRequested = true; }
    bool isRightClickMode() const { return rightClickMode; }
    void setAvoidFile(std::string file) { avoidFile = std::move(file); }
    void setAutosaveMode(int32_t mode) { autosaveMode = mode; }
    void setReadRecording(bool on) { readRecording = on; }
    bool isRead(const std::string& file, int32_t index) const;

    // ---- limits that keep a runaway script from freezing the window or taking all memory ----
    // Deeper calls are refused like a missing label; a recursion without end would otherwise
    // grow the stack until the process dies.
    static constexpr size_t MAX_CALL_DEPTH = 10000;
    bool isCallStackFull() const { return callStack.size() >= MAX_CALL_DEPTH; }
    // Blocks one frame may run before it ends (and the script goes on in the next frame);
    // no real script comes near it, while an endless jump loop keeps the window answering.
    static constexpr int64_t FRAME_BLOCK_BUDGET = 1000000;
    void setFrameBlockBudget(int64_t blocks) { frameBlockBudget = blocks; }

private:
    // A game save stores and restores the whole interpreter state.
    friend class CSaveData;

    // velmora_dispatch.cpp
    void expandParams(CScriptBlock& block, std::string* trace);
    void traceTag(const CScriptBlock& block, const std::string& paramText);
    bool offerToLua(CScriptBlock& block, bool replay);
    void callMacro(CScriptBlock& block);
    // velmora_update.cpp
    StagePointer samplePointer();
    bool handleModeKeys();
    void runStateLoop();
    bool stepRun(bool& stopped);
    bool stepWaiting(bool& stopped);
    int serveInteractive(bool& stopped);
    bool isSyncSePlaying();
    bool serveRightClick();
    bool serveHide(bool& stopped);
    bool serveBacklog(bool& stopped);
    void stepClickWait();
    bool waitConditionMet();
    bool stepOtherStatus();
    void endDebugSkip();
    void markRead(int32_t index);
    void endScript();
    // Fades the layers of a hide or backlog set together with the message window.
    void showMessageWindow(bool show, const std::set<std::string>& layers);
    void fadeIndicator(bool in);
    // velmora.cpp
    void registerBuiltinTags();
    void setEngineSystemVariables();
    void callLuaHook(const char* hookName, const char* errorFormat);
    void tellTouchClickWait(STATUS status);
    void autoSnapshot();
    const CScriptBlockList* blocksOf(const std::string& file);
    // velmora_log.cpp
    void logLine(int level, const CScriptBlock* block, const char* format, va_list args);
    void emitLine(int level, std::string line);
    // Lines logged on other threads (the surface loading thread) wait here for the frame
    // thread, which alone touches the call stack, the debug buffer, Lua and the outputs.
    bool queueForeignLine(int level, const char* format, va_list args);
    void drainForeignLines();

    CStartup startup;
    CVelmoraModules modules;
    CVelmoraInput input;
    std::unique_ptr<CVelmoraKeyConfig> keyConfig;
    CVelmoraVariables variables;
    CScriptCache scripts;
    CMacroFiles macroFiles;
    std::unordered_map<std::string, TagHandler> registry;

    CCaret caret;
    std::vector<CCaret> callStack;
    std::vector<CScriptBlock> deferredEvents;
    std::vector<std::function<void()>> deferredCalls;
    uint32_t now = 0;

    std::unordered_map<std::string, std::vector<bool>> readTable;
    bool readRecording = true;
    int32_t alreadyReadCache = 0;

    std::string rightClickFile = "rclick.iet";
    bool rightClickEnabled = false;
    bool rightClickRequested = false;
    bool rightClickLeaveRequested = false;
    bool rightClickMode = false;
    int32_t rightClickDepth = 0;

    bool hideEnabled = false;
    bool hideRequested = false;
    std::set<std::string> hideSet;
    std::set<std::string> backlogSet;
    std::map<std::string, CIconInfo> autoModeIcons;
    bool backlogEnabled = false;
    bool backlogRequested = false;
    std::string backlogLayer = "backlog";

    bool autoMode = false;
    bool autoModeAllowed = false;
    bool stopByClick = true;
    bool stopByStop = true;
    std::vector<std::string> syncSe;

    bool skipAllowed = true;
    bool commandSkip = false;
    bool controlSkip = false;
    bool skipUnread = false;

    bool avoid = false;
    std::string avoidFile;
    // Kept across initialize, like the native libraries.
    int32_t avoidWindowButtonMode = 0;
    int32_t autosaveMode = 0;

    bool clickHandled = false;
    bool rolloverHandled = false;

    int32_t debugMode = 0;
    int32_t debugLevel = 0;
    int32_t debugSkipTarget = 0;
    std::string debugBuffer;
    LogOutput logOutput;
    std::thread::id frameThread = std::this_thread::get_id();
    std::mutex foreignLinesMutex;
    std::vector<std::pair<int, std::string>> foreignLines;

    int64_t frameBlockBudget = FRAME_BLOCK_BUDGET;
    bool frameBudgetLogged = false;

    std::array<CScriptBlock, SYSTEM_EVENT_COUNT> systemEvents;
    std::map<int, CScriptBlock> keyDownTable;
    std::map<int, CScriptBlock> keyPushTable;
    int screenDirection = 0;
    int previousScreenDirection = 0;
    std::map<std::string, std::string> luaHooks;
};

// Registration functions of the tag files this core owns.
void registerFlowTags(CVelmora& velmora);
void registerVarTags(CVelmora& velmora);
void registerInputTags(CVelmora& velmora);
void registerSystemTags(CVelmora& velmora);

} // namespace velmora
