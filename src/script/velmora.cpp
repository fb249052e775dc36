// CVelmora: construction, initialize, status changes, jumps and calls, event blocks, modes.
#include "script/velmora.h"

#include "script/mode_tags.h"
#include "script/velmora_messages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace velmora {
namespace {

// asctime's layout of the build moment, e.g. "Sun Dec 13 09:03:24 2026".
std::string buildDate()
{
    static const char* months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    static const char* days[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    // The day of __DATE__ is padded with a space, and atoi skips it.
    const char* date = __DATE__; // "Mmm dd yyyy"
    unsigned month = 1;
    // If no name matches, the month stays January.
    for (unsigned i = 0; i < 12; ++i)
        if (std::strncmp(date, months[i], 3) == 0)
            month = i + 1;
    int day = std::atoi(date + 4);
    int year = std::atoi(date + 7);
    std::chrono::year_month_day ymd { std::chrono::year(year), std::chrono::month(month),
        std::chrono::day(static_cast<unsigned>(day)) };
    // c_encoding numbers Sunday as 0, which matches the order of days[]; % 7 keeps the index in
    // range.
    unsigned weekday = std::chrono::weekday(std::chrono::sys_days(ymd)).c_encoding();
    char text[64];
    // %2d pads the day to two columns, as asctime does.
    std::snprintf(
        text, sizeof text, "%s %s %2d %s %d", days[weekday % 7], months[month - 1], day, __TIME__, year);
    return text;
}

} // namespace

CVelmora::CVelmora(IInputDevice& device)
    : input(device)
    , keyConfig(std::make_unique<CVelmoraKeyConfig>(input))
{
    // The single quote is a quote character from construction onward.
    variables.addQuoteChar('\'');
    registerBuiltinTags();
}

CVelmora::~CVelmora() = default;

void CVelmora::setStartup(CStartup values)
{
    startup = std::move(values);
    // The same encoding goes to the variable store and the script loader, so both read characters
    // the same way.
    variables.setEncoding(startup.encoding);
    scripts.setEncoding(startup.encoding);
}

void CVelmora::registerTag(std::string name, TagHandler handler)
{
    registry[std::move(name)] = std::move(handler);
}

bool CVelmora::isTagRegistered(std::string_view name) const
{
    return registry.find(std::string(name)) != registry.end();
}

std::vector<std::string> CVelmora::registeredTags() const
{
    std::vector<std::string> names;
    names.reserve(registry.size());
    for (const auto& [name, handler] : registry)
        names.push_back(name);
    // The names are sorted, so the result does not depend on the registry's order.
    std::sort(names.begin(), names.end());
    return names;
}

void CVelmora::registerBuiltinTags()
{
    registerFlowTags(*this);
    registerVarTags(*this);
    registerModeTags(*this);
    registerInputTags(*this);
    registerSystemTags(*this);
    // `lua` blocks already ran when their file loaded; the others have no meaning here.
    for (const char* name : { "lua", "statusbar", "vibrate", "trophy" })
        registerTag(name, [](CVelmora&, CScriptBlock&, bool) {});
}

bool CVelmora::initialize(bool keepSystem)
{
    // An empty boot name falls back to "main.iet".
    std::string boot = startup.boot.empty() ? std::string("main.iet") : startup.boot;
    IStageModule& stage = *modules.stage;
    stage.removeClickGlyph();
    setAutoMode(false, false);
    modules.touch->setClickWaitShown(false);
    autoModeAllowed = false;
    skipAllowed = true;
    autoModeIcons.clear();
    keyConfig = std::make_unique<CVelmoraKeyConfig>(input);
    deferredCalls.clear();
    macroFiles.reset();
    readRecording = true;
    caret = CCaret();
    caret.file = boot;
    callStack.clear();
    deferredEvents.clear();
    rightClickRequested = rightClickLeaveRequested = rightClickMode = false;
    rightClickFile = "rclick.iet";
    rightClickDepth = 0;
    autosaveMode = 0;
    debugSkipTarget = 0;
    debugMode = startup.debugMode;
    debugLevel = startup.debugLevel;
    stopByClick = stopByStop = true;
    syncSe.clear();
    avoidFile.clear();
    hideEnabled = hideRequested = false;
    hideSet.clear();
    backlogSet.clear();
    backlogEnabled = backlogRequested = false;
    backlogLayer = "backlog";
    keyDownTable.clear();
    keyPushTable.clear();
    // Every system event block is cleared except the window-button block, which survives
    // initialize.
    for (int i = 0; i < SYSTEM_EVENT_COUNT; ++i)
        if (i != EVENT_WINDOW_BUTTON)
            systemEvents[static_cast<size_t>(i)] = CScriptBlock();
    modules.sound->recreate();
    luaHooks.clear();
    stage.resetLayers();
    modules.dialog->reset();
    // A full start sets the volumes to 1000 before loading the system files, so saved values
    // override these defaults. setEngineSystemVariables comes after the load, so its values
    // override any saved copies.
    if (!keepSystem) {
        for (const char* name : { "s.bgmvol", "s.sevol", "s.videovol", "s.automodewait" })
            variables.setInt(name, 1000);
        modules.saveData->loadSystemFiles();
        setEngineSystemVariables();
    }
    // The volumes are applied in both cases, including when keepSystem is true.
    modules.sound->applyVolumes(variables);
    modules.saveData->clearGameRecords();
    // Like loadScript, this returns true on failure.
    return loadScript(caret.file);
}

void CVelmora::setEngineSystemVariables()
{
    variables.setInt("s.engineversion", 2467);
    variables.setInt("s.minimumsupportversion", 1103);
    variables.setInt("s.savedataversion", 1002);
    variables.setString("s.datapath", startup.gameDataPath);
    variables.setString("s.savepath", startup.saveDataPath);
    variables.setString("s.copyright", engineText(kCopyrightText));
    for (const char* name : { "s.status.automode", "s.status.commandskip", "s.status.controlskip",
             "s.status.alreadyread", "s.status.avoid", "s.status.windowbutton" })
        variables.setInt(name, 0);
    alreadyReadCache = 0;
    variables.setString("s.builddate", buildDate());
    variables.setString("s.windowsversion", startup.osVersion);
    variables.setInt("s.windowstouch", modules.touch->hasTouch() ? 1 : 0);
    // The current and previous screen direction start out equal.
    screenDirection = modules.touch->screenDirection();
    previousScreenDirection = screenDirection;
}

bool CVelmora::isSafeScriptName(std::string_view name)
{
    // Rejects an empty name, an absolute path and a drive-letter path.
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    size_t start = 0;
    // The <= bound makes the loop also visit the final segment, even an empty one after a trailing
    // slash. For "a/../b" the segment ".." gives false, while "a..b" passes. When the last segment
    // is done, end + 1 passes the size and the loop stops.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool CVelmora::loadScript(std::string& name)
{
    // A crafted save or an expanded parameter must never load code from outside the game.
    if (!isSafeScriptName(name)) {
        log(LOG_ERROR, "%s: %s", engineText(kMsgUnsafeScriptName).c_str(), name.c_str());
        // Returns true, the failure value, without asking the script store.
        return true;
    }
    return scripts.loadScript(name);
}

const CScriptBlockList* CVelmora::blocksOf(const std::string& file)
{
    // An empty file name gives nullptr without a lookup.
    return file.empty() ? nullptr : scripts.getBlocks(file);
}

void CVelmora::tellTouchClickWait(STATUS status)
{
    modules.touch->setClickWaitShown(autoModeAllowed && status == ClickWait);
}

void CVelmora::callLuaHook(const char* hookName, const char* errorFormat)
{
    // operator[] adds an empty entry for a hook never set; an empty string means no hook.
    std::string& hook = luaHooks[hookName];
    if (hook.empty())
        return;
    std::string error;
    // A failing hook is logged and then cleared, so it is not called again.
    if (modules.lua->callHook(hook, error)) {
        log(LOG_ERROR, errorFormat, hook.c_str(), error.c_str());
        hook.clear();
    }
}

void CVelmora::autoSnapshot()
{
    // Nothing is saved while skipping. Mode 2 writes "autosave.dat"; any other mode passes an
    // empty name.
    if (!isSkipping())
        modules.saveData->snapshot(autosaveMode == 2 ? "autosave.dat" : "", false);
}

void CVelmora::setStatus(STATUS status)
{
    // While Loading, status changes are ignored and previousStatus keeps its value.
    if (caret.status == Loading)
        return;
    // previousStatus is what restoreStatus returns to.
    caret.previousStatus = caret.status;
    caret.status = status;
    tellTouchClickWait(status);
    switch (status) {
    case Run:
        // onClickWaitOut runs only on the move from ClickWait to Run.
        if (caret.previousStatus == ClickWait)
            callLuaHook("onClickWaitOut", "[Lua] onClickWaitOut %s: %s");
        caret.clearWaits();
        modules.stage->removeClickGlyph();
        break;
    case ClickWait:
        callLuaHook("onClickWaitIn", "[Lua] onClickWaitIn %s: %s");
        autoSnapshot();
        break;
    case Stop:
        autoSnapshot();
        break;
    case Hide:
        runEventBlock(systemEvents[EVENT_HIDE_IN]);
        break;
    case Backlog:
        runEventBlock(systemEvents[EVENT_BACKLOG_IN]);
        break;
    case End:
        modules.saveData->snapshot("", true);
        break;
    default:
        break;
    }
}

void CVelmora::restoreStatus()
{
    // The status being left decides which out-event runs at the end.
    STATUS left = caret.status;
    caret.status = caret.previousStatus;
    tellTouchClickWait(caret.status);
    std::vector<CScriptBlock> events;
    // Swapping first leaves deferredEvents empty, so events deferred while these run go into a new
    // list instead of the one being walked. The queued events then run newest first.
    events.swap(deferredEvents);
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        runEventBlock(*it);
    if (left == Hide)
        runEventBlock(systemEvents[EVENT_HIDE_OUT]);
    else if (left == Backlog)
        runEventBlock(systemEvents[EVENT_BACKLOG_OUT]);
}

bool CVelmora::jumpTo(const std::string& label, const std::string& file)
{
    std::string name = file.empty() ? caret.file : file;
    // On failure the caret is left as it was.
    if (loadScript(name))
        return true;
    int32_t index = 0;
    // A label that is not found fails, and the caret is left as it was. An empty label keeps index
    // 0, the start of the file.
    if (!label.empty() && scripts.findLabel(name, label, index))
        return true;
    // A fresh CCaret resets the status, waits and pending entries along with the position.
    caret = CCaret();
    caret.file = name;
    caret.index = index;
    modules.stage->removeClickGlyph();
    return false;
}

bool CVelmora::callTo(const std::string& file, const std::string& label)
{
    if (isCallStackFull()) {
        log(LOG_ERROR, "the call stack is full (%zu calls deep)", MAX_CALL_DEPTH);
        return true;
    }
    // The caret is pushed before the jump so that a failed jump can pop it; on failure the caller
    // still has its own position.
    callStack.push_back(caret);
    if (jumpTo(label, file)) {
        callStack.pop_back();
        return true;
    }
    // rightClickDepth counts calls made while in right-click mode. returnFromCall counts them down
    // and leaves the mode on the return at depth 0.
    if (rightClickMode)
        ++rightClickDepth;
    // A scope is pushed only for a call that succeeded, matching the popScope in returnFromCall.
    variables.pushScope();
    return false;
}

bool CVelmora::returnFromCall()
{
    // Returning with nothing on the call stack fails.
    if (callStack.empty())
        return true;
    caret = std::move(callStack.back());
    callStack.pop_back();
    // The restored caret's status decides whether the touch module shows the click wait.
    tellTouchClickWait(caret.status);
    if (rightClickMode) {
        if (rightClickDepth > 0) {
            --rightClickDepth;
        } else {
            rightClickMode = false;
            // Leaving right-click mode takes a snapshot.
            modules.saveData->snapshot("", false);
        }
    }
    variables.popScope();
    return false;
}

bool CVelmora::runEventBlock(const CScriptBlock& block)
{
    // A block with no name is an event slot that was never set.
    if (block.getName().empty())
        return true;
    bool hasFile = block.hasParam("file");
    bool hasLabel = block.hasParam("label");
    bool hasHandler = block.hasParam("handler");
    // With neither file nor label, a handler runs nested from a fresh caret. Without a handler
    // nothing changes and the result is success.
    if (!hasFile && !hasLabel) {
        if (hasHandler && isCallStackFull()) {
            log(LOG_ERROR, "the call stack is full (%zu calls deep)", MAX_CALL_DEPTH);
            return true;
        }
        if (hasHandler) {
            // The handler runs nested: its return pops both the position and a scope, so a
            // scope is pushed here too, or an interrupted macro would lose its locals.
            callStack.push_back(caret);
            caret = CCaret();
            if (rightClickMode)
                ++rightClickDepth;
            variables.pushScope();
        }
    } else {
        const std::string& call = block.getParam("call");
        // A "call" parameter other than "0" makes a call, otherwise this is a jump. Note that
        // callTo takes the file first while jumpTo takes the label first.
        bool failed = block.hasParam("call") && call != "0"
            ? callTo(block.getParam("file"), block.getParam("label"))
            : jumpTo(block.getParam("label"), block.getParam("file"));
        if (failed)
            return true;
    }
    // The handler is queued on whichever caret is now current: the target's after a jump or call,
    // or the fresh one above.
    if (hasHandler)
        caret.pending.emplace_back(block.getParam("handler"), block.getParams(), 0);
    return false;
}

void CVelmora::onLayerEvent(LAYER_EVENT kind, bool force, const CScriptBlock& block)
{
    if (avoid)
        return;
    // Unless forced, only the first click is handled until clickHandled is reset; rollovers are
    // treated the same way below.
    if (!force && kind == LAYER_CLICK) {
        if (clickHandled)
            return;
        clickHandled = true;
    }
    if (!force && kind == LAYER_ROLLOVER) {
        if (rolloverHandled)
            return;
        rolloverHandled = true;
    }
    STATUS s = caret.status;
    // In other statuses, such as Hide, Backlog or Video, the block is queued, and restoreStatus
    // runs it later.
    if (s == Run || s == ClickWait || s == Stop || s == Wait)
        runEventBlock(block);
    else
        deferredEvents.push_back(block);
}

bool CVelmora::isSkipping() const
{
    // A debug skip target skips even when skipping is not allowed.
    return (skipAllowed && (commandSkip || controlSkip)) || debugSkipTarget != 0;
}

void CVelmora::setAutoMode(bool on, bool force)
{
    // Setting the current value again does nothing, so the in and out events never repeat. Turning
    // auto mode on needs autoModeAllowed unless forced; turning it off is always allowed.
    if (on == autoMode || (on && !force && !autoModeAllowed))
        return;
    autoMode = on;
    modules.stage->setAutoModeIndicator(on);
    fadeIndicator(on);
    variables.setInt("s.status.automode", on ? 1 : 0);
    // With no wait pending, waitUntil is cleared when auto mode goes off.
    if (!on && !caret.anyWait())
        caret.waitUntil = 0;
    runEventBlock(systemEvents[on ? EVENT_AUTOMODE_IN : EVENT_AUTOMODE_OUT]);
}

void CVelmora::setCommandSkip(bool on, bool force)
{
    if (on == commandSkip || (on && !force && !skipAllowed))
        return;
    commandSkip = on;
    variables.setInt("s.status.commandskip", on ? 1 : 0);
    runEventBlock(systemEvents[on ? EVENT_COMMANDSKIP_IN : EVENT_COMMANDSKIP_OUT]);
}

void CVelmora::setControlSkip(bool on)
{
    if (on == controlSkip || (on && !skipAllowed))
        return;
    controlSkip = on;
    variables.setInt("s.status.controlskip", on ? 1 : 0);
    runEventBlock(systemEvents[on ? EVENT_CONTROLSKIP_IN : EVENT_CONTROLSKIP_OUT]);
}

void CVelmora::setSkipAllowed(bool allowed)
{
    // Both skips are turned off, firing their out events, before the flag blocks them.
    if (!allowed) {
        setCommandSkip(false, false);
        setControlSkip(false);
    }
    skipAllowed = allowed;
}

void CVelmora::setAvoid(bool on)
{
    if (on == avoid)
        return;
    avoid = on;
    modules.stage->setAvoidCover(avoidFile, on);
    modules.sound->setMute(on);
    variables.setInt("s.status.avoid", on ? 1 : 0);
}

bool CVelmora::isRead(const std::string& file, int32_t index) const
{
    auto it = readTable.find(file);
    // An unknown file or an index out of range counts as unread.
    return it != readTable.end() && index >= 0 && static_cast<size_t>(index) < it->second.size()
        && it->second[static_cast<size_t>(index)];
}

void CVelmora::fadeIndicator(bool in)
{
    // The indicator fades only for the current message layer, and only when its icon is enabled.
    auto it = autoModeIcons.find(modules.stage->currentMessageLayer());
    if (it != autoModeIcons.end() && it->second.enabled)
        modules.stage->fadeLayer(it->second.layer, in);
}

void CVelmora::showMessageWindow(bool show, const std::set<std::string>& layers)
{
    for (const std::string& layer : layers)
        modules.stage->fadeLayer(layer, show);
    modules.stage->hideMessageWindow(!show);
}

void CVelmora::waitForRequest()
{
    // A Loading status is kept, but waitUntil is set in either case.
    if (caret.status != Loading) {
        caret.previousStatus = caret.status;
        caret.status = Wait;
        modules.touch->setClickWaitShown(false);
    }
    caret.waitUntil = now;
}

bool CVelmora::onWindowButton(int32_t button)
{
    CScriptBlock& block = systemEvents[EVENT_WINDOW_BUTTON];
    // Without a window-button event, false lets the caller handle the button.
    if (block.getName().empty())
        return false;
    // In avoid mode, mode 0 consumes the button without running the event and mode 1 passes it on.
    // Mode 2 leaves avoid mode and goes on, and any other value goes on with avoid mode still set.
    if (avoid) {
        if (avoidWindowButtonMode == 0)
            return true;
        if (avoidWindowButtonMode == 1)
            return false;
        if (avoidWindowButtonMode == 2)
            setAvoid(false);
    }
    IStageModule& stage = *modules.stage;
    // An open overlay (hide, backlog, video, HTTP or dialog) is closed and the previous status
    // restored before the event runs. In other statuses, a running transition is finished.
    switch (caret.status) {
    case Hide:
        restoreStatus();
        stage.resumeAnimations();
        showMessageWindow(true, hideSet);
        break;
    case Backlog:
        restoreStatus();
        stage.resumeAnimations();
        showMessageWindow(true, backlogSet);
        stage.closeBacklog();
        break;
    case Video:
        modules.video->stop();
        restoreStatus();
        break;
    case Http:
        restoreStatus();
        break;
    case Dialog:
        modules.dialog->closeDialog();
        restoreStatus();
        break;
    default:
        if (stage.isTransitionRunning())
            stage.finishTransition();
        break;
    }
    variables.setInt("s.status.windowbutton", button);
    // Copied: the block it runs may set a new window-button block.
    return !runEventBlock(CScriptBlock(block));
}

void CVelmora::shutdown()
{
    modules.saveData->exitSave();
}

} // namespace velmora
