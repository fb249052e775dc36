// CVelmora::update: the per-frame step in its fixed order, and the state loop.
#include "input/key_codes.h"
#include "script/frame_clock.h"
#include "script/velmora.h"
#include "script/velmora_messages.h"

namespace velmora {
namespace {

// What serving the interactive features asks of the state loop.
enum SERVE_RESULT { SERVE_CONTINUE, SERVE_REPEAT, SERVE_END_FRAME };

} // namespace

StagePointer CVelmora::samplePointer()
{
    // Sampled once per frame, so every layer of the process pass sees the same mouse.
    StagePointer pointer;
    const CInputBase::FloatPoint mouse = input.getMousePoint();
    pointer.x = mouse.x;
    pointer.y = mouse.y;
    pointer.decided = input.isDecide(KEY_LBUTTON);
    pointer.down = input.isDown(KEY_LBUTTON);
    pointer.downEdge = input.isDownEdge(KEY_LBUTTON);
    return pointer;
}

// Ordered steps: the clock, queued lines from other threads, tweens, input, dialog, the stage
// pass, sound, the debugger, deferred calls, the Lua hook, volumes, then the mode keys and the
// state loop.
void CVelmora::update(uint32_t frameNow)
{
    now = frameNow;
    // Lines logged by other threads since the last frame are written before this frame logs
    // anything, which keeps their order.
    drainForeignLines();
    IStageModule& stage = *modules.stage;
    stage.advanceTweens(now);
    // In the Dialog status, touch, input and committed text are not sampled, so keys typed into a
    // dialog do not also act as game input.
    if (caret.status != Dialog) {
        modules.touch->update(now);
        input.update(now);
        std::string text;
        while (input.takeCommittedText(text))
            modules.dialog->commitText(text);
    }
    // After the sampling: the key that answers a dialog is not also sampled as a game key.
    modules.dialog->update(now);
    // No hit testing while a transition runs.
    if (!stage.isTransitionRunning())
        stage.process(samplePointer());
    clickHandled = rolloverHandled = false;
    modules.sound->update();
    // Lines buffered while no debugger was linked are sent in one piece once a link exists, then
    // dropped.
    if (debugMode == 2 && modules.debug->hasLink() && !debugBuffer.empty()) {
        modules.debug->send(debugBuffer);
        debugBuffer.clear();
    }
    modules.debug->poll();
    std::vector<std::function<void()>> calls;
    // Swapped out before running, so a call that defers another adds it to the fresh list for the
    // next frame instead of the list being walked.
    calls.swap(deferredCalls);
    for (auto& call : calls)
        call();
    callLuaHook("onEnterFrame", "[Lua] onEnterFrame %s: %s");
    modules.sound->applyVolumes(variables);
    // A mode key handled this frame skips the state loop entirely.
    if (handleModeKeys())
        return;
    runStateLoop();
}

// Auto mode, command skip, control skip and avoid keys; true when the frame ends here.
bool CVelmora::handleModeKeys()
{
    // Which role stops auto mode depends on stopByClick.
    if (autoMode && keyConfig->isDecide(stopByClick ? ROLE_AUTOMODE_STOP_BY_CLICK : ROLE_AUTOMODE_STOP)) {
        setAutoMode(false, false);
        return true;
    }
    if (commandSkip && keyConfig->isDecide(ROLE_COMMANDSKIP_OFF)) {
        setCommandSkip(false, false);
        return true;
    }
    // Control skip follows the held role each frame, switching only on change.
    bool held = keyConfig->isDown(ROLE_CONTROLSKIP);
    if (held != controlSkip)
        setControlSkip(held);
    // With an avoid file set, every frame while avoid is on ends here, including the frame that
    // turns it off, so the script does not run during avoid.
    if (avoidFile.empty())
        return false;
    if (!avoid) {
        if (!keyConfig->isDecide(ROLE_AVOID_ON))
            return false;
        setAvoid(true);
        return true;
    }
    if (keyConfig->isDecide(ROLE_AVOID_OFF))
        setAvoid(false);
    return true;
}

void CVelmora::runStateLoop()
{
    bool stopped = false;
    for (int64_t steps = 0;; ++steps) {
        // Once something stopped, the loop ends, unless a debug skip is still heading for its
        // target.
        if (stopped && debugSkipTarget == 0)
            return;
        if (steps >= frameBlockBudget) {
            // An endless loop of blocks: end the frame so the window keeps answering; the
            // script goes on where it is in the next frame.
            if (!frameBudgetLogged)
                log(LOG_NOTE, "%lld blocks ran in one frame; the rest waits for the next frame",
                    static_cast<long long>(frameBlockBudget));
            // Set even when already set, and not reset here, so the note is logged only once.
            frameBudgetLogged = true;
            return;
        }
        bool again = false;
        switch (caret.status) {
        case Run:
            again = stepRun(stopped);
            break;
        case ClickWait:
        case Stop:
        case Wait:
            again = stepWaiting(stopped);
            break;
        case End:
            return;
        default:
            // Transition, hide, backlog, video, HTTP, dialog and idle states wait for the
            // player or a module; nothing there moves a debug skip on, so the frame ends.
            again = stepOtherStatus();
            stopped = true;
            break;
        }
        if (!again)
            return;
    }
}

void CVelmora::markRead(int32_t index)
{
    std::vector<bool>& read = readTable[caret.file];
    // The read flags are grown to the current block count, because a reloaded script may have more
    // blocks than when they were first sized.
    if (const CScriptBlockList* blocks = blocksOf(caret.file); blocks && read.size() < blocks->size())
        read.resize(blocks->size(), false);
    auto slot = static_cast<size_t>(index);
    // s.status.alreadyread is written only when the cached value changes. A first visit clears it
    // if it was 1, and a revisit sets it if it was 0.
    if (!read[slot]) {
        read[slot] = true;
        if (alreadyReadCache == 1) {
            alreadyReadCache = 0;
            variables.setInt("s.status.alreadyread", 0);
        }
    } else if (alreadyReadCache == 0) {
        alreadyReadCache = 1;
        variables.setInt("s.status.alreadyread", 1);
    }
}

// Runs one block of the Run state; false when the frame ends.
bool CVelmora::stepRun(bool& stopped)
{
    // Blocks queued in caret.pending run before the script list resumes.
    if (!caret.pending.empty()) {
        CScriptBlock block = std::move(caret.pending.front());
        caret.pending.pop_front();
        runTag(block, false);
    } else {
        const CScriptBlockList* blocks = blocksOf(caret.file);
        // An index from a save, `tag` or "\vindex" may lie outside the list: past the end.
        if (!blocks || caret.index < 0 || static_cast<size_t>(caret.index) >= blocks->size()) {
            // When returnFromCall answers true, the script ends. Otherwise the loop looks again,
            // at the position it returned to.
            if (returnFromCall()) {
                endScript();
                return false;
            }
            return true;
        }
        const CScriptBlock& next = (*blocks)[static_cast<size_t>(caret.index)];
        // The alreadyread tag itself is neither checked nor marked.
        if (readRecording && next.getName() != "alreadyread") {
            // Command skip stops at an unread block unless skipUnread is set. If stopping moved
            // the caret, this block is neither marked nor run, and the loop looks at the new
            // position.
            if (!isRead(caret.file, caret.index) && commandSkip && !skipUnread) {
                std::string file = caret.file;
                int32_t index = caret.index;
                setCommandSkip(false, false);
                if (caret.file != file || caret.index != index)
                    return true;
            }
            markRead(caret.index);
        }
        // runTag gets a copy, so the list entry keeps its parsed form.
        CScriptBlock block = next;
        // Advanced before running, so a jump inside runTag sets the next position by itself.
        ++caret.index;
        runTag(block, false);
    }
    if (caret.status == End)
        return false;
    // Any status other than Run stops the loop after this step, unless a debug skip is running.
    if (caret.status != Run)
        stopped = true;
    return true;
}

void CVelmora::endScript()
{
    // A script that is still loading is not ended.
    if (caret.status == Loading)
        return;
    caret.previousStatus = caret.status;
    caret.status = End;
    modules.touch->setClickWaitShown(false);
    modules.saveData->snapshot("", true);
}

// ClickWait, Stop and Wait; false when the frame ends.
bool CVelmora::stepWaiting(bool& stopped)
{
    if (debugSkipTarget != 0) {
        // A debug skip ends at its target index or at a Stop, and the frame ends with it. A Wait
        // on the way is cut short.
        if (caret.index >= debugSkipTarget || caret.status == Stop) {
            endDebugSkip();
            return false;
        }
        if (caret.status == Wait) {
            setStatus(Run);
            return true;
        }
    }
    // `exec` asks for its feature from the wait it starts: served in the next frame, not
    // only once the script reaches its next stop.
    const bool requested
        = rightClickRequested || rightClickLeaveRequested || hideRequested || backlogRequested;
    // A plain Wait serves the interactive features only when something asked for them.
    if (caret.status != Wait || requested) {
        int served = serveInteractive(stopped);
        if (served == SERVE_END_FRAME)
            return false;
        if (served == SERVE_REPEAT)
            return true;
    }
    if (caret.status == ClickWait)
        stepClickWait();
    if (caret.status == Run)
        return true;
    // A timed wait runs on once the deadline has passed. In auto mode, it also waits for every
    // sync sound channel to fall silent.
    if (caret.waitUntil != 0 && hasPassed(caret.waitUntil, now) && !(autoMode && isSyncSePlaying())) {
        setStatus(Run);
        return true;
    }
    if (waitConditionMet()) {
        setStatus(Run);
        return true;
    }
    stopped = true;
    return true;
}

void CVelmora::stepClickWait()
{
    IStageModule& stage = *modules.stage;
    // An advance on an unfinished message only completes the text. The next advance, with the
    // message complete, returns to Run.
    if (keyConfig->isDecide(ROLE_ADVANCE) || isSkipping()) {
        if (stage.isMessageComplete()) {
            // s.clickskip is set only when the caret is also waiting on something.
            if (caret.anyWait())
                variables.setInt("s.clickskip", 1);
            setStatus(Run);
            return;
        }
        stage.completeMessage();
        variables.setInt("s.clickskip", 1);
    }
    // The click glyph is shown only once no wait remains and the message is complete. Auto mode
    // sets its deadline once, while waitUntil is still 0.
    if (!caret.anyWait() && stage.isMessageComplete()) {
        stage.showClickGlyph();
        if (caret.waitUntil == 0 && autoMode)
            caret.waitUntil = deadlineAfter(now, variables.getInt("s.automodewait"));
    }
}

bool CVelmora::isSyncSePlaying()
{
    for (const std::string& channel : syncSe) {
        int32_t id = 0;
        if (modules.sound->findChannel(channel, id) && modules.sound->isChannelPlaying(id))
            return true;
    }
    return false;
}

bool CVelmora::waitConditionMet()
{
    IStageModule& stage = *modules.stage;
    if (caret.waitTextTween && stage.isMessageComplete())
        return true;
    if (caret.waitTextClearTween && stage.isMessageClearFinished())
        return true;
    if (caret.waitSound && !modules.sound->isChannelPlaying(caret.waitSoundId))
        return true;
    return caret.waitVideo && !stage.isVideoLayerPlaying(caret.waitVideoLayer);
}

int CVelmora::serveInteractive(bool& stopped)
{
    // Each key whose edge or push fires runs its event block. A false answer ends the frame.
    for (auto& [key, block] : keyDownTable)
        if (input.isDownEdge(key) && !runEventBlock(CScriptBlock(block)))
            return SERVE_END_FRAME;
    for (auto& [key, block] : keyPushTable)
        if (input.isPush(key) && !runEventBlock(CScriptBlock(block)))
            return SERVE_END_FRAME;
    if (int direction = modules.touch->screenDirection(); direction != previousScreenDirection) {
        variables.setInt("s.status.screendirection", direction);
        // The previous direction is stored before it is overwritten, so the event block can read
        // both values.
        variables.setInt("s.status.screendirectionprevious", previousScreenDirection);
        previousScreenDirection = direction;
        // Unlike the key blocks, a false answer here repeats the loop instead of ending the frame.
        if (!runEventBlock(systemEvents[EVENT_DIRECTION_CHANGE]))
            return SERVE_REPEAT;
    }
    if (serveRightClick())
        return SERVE_REPEAT;
    // Hide and backlog are not served while the right-click screen is open.
    if (!rightClickMode && (serveHide(stopped) || serveBacklog(stopped)))
        return SERVE_REPEAT;
    if (keyConfig->isDecide(ROLE_AUTOMODE)) {
        setAutoMode(true, false);
        stopped = true;
        return SERVE_REPEAT;
    }
    if (keyConfig->isDecide(ROLE_COMMANDSKIP_ON)) {
        setCommandSkip(true, false);
        stopped = true;
        return SERVE_REPEAT;
    }
    if (debugMode != 0 && input.isDownEdge(KEY_F5))
        reloadScripts(true);
    return SERVE_CONTINUE;
}

// True when the position changed and the loop must look again.
bool CVelmora::serveRightClick()
{
    if (!rightClickMode) {
        if (!rightClickRequested && !(rightClickEnabled && keyConfig->isDecide(ROLE_RCLICK_OPEN)))
            return false;
        rightClickRequested = false;
        // Repeating without a call would see the same key again in this frame, forever.
        if (caret.file == rightClickFile || callTo(rightClickFile, ""))
            return false;
        rightClickMode = true;
        rightClickDepth = 0;
        return true;
    }
    if (!rightClickLeaveRequested && !keyConfig->isDecide(ROLE_RCLICK_CLOSE))
        return false;
    rightClickLeaveRequested = false;
    // Unwinds the calls made inside the right-click screen. It stops early when returnFromCall
    // answers true.
    while (rightClickDepth > 0 && !returnFromCall()) { }
    // A true result means *leave could not be reached. The error is logged and the loop does not
    // repeat.
    if (jumpTo("leave", rightClickFile)) {
        log(LOG_ERROR, "%s: *leave (%s)", engineText(kMsgPlaceNotFound).c_str(), rightClickFile.c_str());
        return false;
    }
    return true;
}

bool CVelmora::serveHide(bool& stopped)
{
    if (!hideRequested && !(hideEnabled && keyConfig->isDecide(ROLE_HIDE)))
        return false;
    hideRequested = false;
    setStatus(Hide);
    modules.stage->pauseAnimations();
    showMessageWindow(false, hideSet);
    modules.stage->removeClickGlyph();
    stopped = true;
    return true;
}

bool CVelmora::serveBacklog(bool& stopped)
{
    if (!backlogRequested && !(backlogEnabled && keyConfig->isDecide(ROLE_BACKLOG_OPEN)))
        return false;
    backlogRequested = false;
    stopped = true;
    // If the backlog does not open, the frame still stops and the status stays as it was.
    if (!modules.stage->openBacklog(backlogLayer))
        return true;
    setStatus(Backlog);
    modules.stage->pauseAnimations();
    showMessageWindow(false, backlogSet);
    modules.stage->removeClickGlyph();
    return true;
}

// TransWait, Hide, Backlog, Video, Http, Dialog and idle; true when the loop may go on
// (only when the status changed during a debug skip).
bool CVelmora::stepOtherStatus()
{
    IStageModule& stage = *modules.stage;
    STATUS before = caret.status;
    switch (before) {
    case TransWait:
        if (keyConfig->isDecide(ROLE_ADVANCE) || isSkipping()) {
            stage.finishTransition();
            variables.setInt("s.clickskip", 1);
        }
        break;
    case Hide:
        if (keyConfig->isDecide(ROLE_HIDE_END)) {
            restoreStatus();
            stage.resumeAnimations();
            showMessageWindow(true, hideSet);
        }
        break;
    case Backlog: {
        bool close = keyConfig->isDecide(ROLE_BACKLOG_CLOSE);
        if (!close)
            close = stage.updateBacklog(
                keyConfig->isDecide(ROLE_BACKLOG_PREVIOUS), keyConfig->isDecide(ROLE_BACKLOG_NEXT));
        if (close) {
            restoreStatus();
            stage.resumeAnimations();
            showMessageWindow(true, backlogSet);
            stage.closeBacklog();
        }
        break;
    }
    case Video: {
        IVideoModule& video = *modules.video;
        int mode = video.skipMode();
        // A video that ended by itself restores the status. Skip mode 1 answers the advance role
        // or skipping, and mode 2 answers the right-click role.
        if (!video.isPlaying()) {
            restoreStatus();
        } else if ((mode == 1 && (keyConfig->isDecide(ROLE_ADVANCE) || isSkipping()))
            || (mode == 2 && keyConfig->isDecide(ROLE_RCLICK_OPEN))) {
            video.stop();
            restoreStatus();
            variables.setInt("s.clickskip", 1);
        }
        break;
    }
    case Http:
        // A nonzero s.http.cancel cancels the request before its result is checked.
        if (variables.getInt("s.http.cancel") != 0) {
            modules.http->cancel();
            restoreStatus();
        } else if (modules.http->isFinished()) {
            restoreStatus();
        }
        break;
    default:
        break;
    }
    // Outside a debug skip, the answer is always false, so these statuses end the frame.
    return debugSkipTarget != 0 && caret.status != before;
}

void CVelmora::endDebugSkip()
{
    // Cleared first, so the state loop stops treating the run as a skip before the stage round
    // trip and the hook.
    debugSkipTarget = 0;
    modules.saveData->roundTripStage();
    callLuaHook("onDebugSkipOut", "[Lua] luaOnDebugSkipOut %s: %s");
}

void CVelmora::reloadScripts(bool showDialog)
{
    // Every loaded script is dropped. The scripts on the call stack and the current one are loaded
    // again, so the returns and the current position still find their lists.
    scripts.clear();
    // A file that fails to load again is logged; the others still reload.
    for (CCaret& saved : callStack)
        if (!saved.file.empty())
            (void)loadScript(saved.file);
    if (!caret.file.empty())
        (void)loadScript(caret.file);
    if (showDialog)
        modules.dialog->messageBox(engineText(kMsgDebugTitle), engineText(kMsgDebugReload));
}

} // namespace velmora
