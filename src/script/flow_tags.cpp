// Flow-control tags: "\vgoto", tag, jump, call, return, exit, @, stop, wait, macroadd, macrodel.
#include "base/number.h"
#include "script/escaped_split.h"
#include "script/frame_clock.h"
#include "script/velmora.h"
#include "script/velmora_messages.h"

namespace velmora {
namespace {

void reportBadPlace(CVelmora& velmora, const CScriptBlock& block)
{
    velmora.logTag(LOG_ERROR, block, "%s", velmora.engineText(kMsgPlaceNotFound).c_str());
}

void gotoTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    // The target comes from the kIndexParam parameter through atoi32; this tag only moves the
    // caret and checks nothing.
    velmora.getCaret().index = atoi32(block.getParam(kIndexParam));
}

void tagTag(CVelmora& velmora, CScriptBlock& block, bool replay)
{
    const std::string& data = block.getParam("data");
    std::vector<std::string> pieces = splitEscaped(data, velmora.getEncoding());
    // splitEscaped of "" still yields one piece, so the empty check is needed; an even count would
    // leave a key without a value. Example: "wait,time,500" gives three pieces and runs wait with
    // time=500.
    if (data.empty() || pieces.size() % 2 == 0) {
        velmora.logTag(LOG_ERROR, block, "%s", velmora.engineText(kMsgBadParameter).c_str());
        return;
    }
    CScriptBlock built(pieces[0], {}, 0);
    for (size_t i = 1; i + 1 < pieces.size(); i += 2)
        built.setParam(pieces[i], pieces[i + 1]);
    // The built tag runs with this tag's replay flag.
    velmora.runTag(built, replay);
}

void jumpTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    // A true result from jumpTo is reported as a place not found.
    if (velmora.jumpTo(block.getParam("label"), block.getParam("file")))
        reportBadPlace(velmora, block);
}

void callTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    // The depth is checked first, so callTo is not attempted when the stack is full.
    if (velmora.isCallStackFull()) {
        velmora.logTag(LOG_ERROR, block, "the call stack is full (%zu calls deep)", CVelmora::MAX_CALL_DEPTH);
        return;
    }
    if (velmora.callTo(block.getParam("file"), block.getParam("label")))
        reportBadPlace(velmora, block);
}

void returnTag(CVelmora& velmora, CScriptBlock&, bool)
{
    // A true result from returnFromCall ends the script.
    if (velmora.returnFromCall())
        velmora.setStatus(CVelmora::End);
}

void exitTag(CVelmora& velmora, CScriptBlock&, bool)
{
    velmora.setStatus(CVelmora::End);
}

void clickWaitTag(CVelmora& velmora, CScriptBlock&, bool)
{
    // Text tweens are started before the wait, with the skipping flag passed on.
    velmora.getModules().stage->startTextTweens(velmora.isSkipping());
    velmora.setStatus(CVelmora::ClickWait);
}

void stopTag(CVelmora& velmora, CScriptBlock&, bool)
{
    velmora.getModules().stage->startTextTweens(velmora.isSkipping());
    velmora.setStatus(CVelmora::Stop);
    // Auto mode is also turned off when stop is set to end it.
    if (velmora.getStopByStop())
        velmora.setAutoMode(false, false);
}

// Sets the wait flags of `wait`; false when the tag does not wait at all.
bool armWait(CVelmora& velmora, const CScriptBlock& block)
{
    CVelmora::CCaret& caret = velmora.getCaret();
    ISoundModule& sound = *velmora.getModules().sound;
    // With se, an unknown channel means no wait at all; without time the wait lasts as long as the
    // sound on that channel.
    if (block.hasParam("se")) {
        int32_t id = 0;
        if (!sound.findChannel(block.getParam("se"), id))
            return false;
        if (!block.hasParam("time")) {
            caret.waitSound = true;
            caret.waitSoundChannel = block.getParam("se");
            caret.waitSoundId = id;
            return true;
        }
        uint32_t start = sound.channelStartTime(id);
        // A channel start time of 0 gives no wait; otherwise the deadline counts time milliseconds
        // from when the channel started, not from now.
        if (start == 0)
            return false;
        caret.waitTime = true;
        caret.waitUntil = deadlineAfter(start, atoi32(block.getParam("time")));
        return true;
    }
    if (block.hasParam("video")) {
        caret.waitVideo = true;
        caret.waitVideoLayer = block.getParam("video");
        return true;
    }
    IStageModule& stage = *velmora.getModules().stage;
    // scenario 1 waits for the text tweens, 2 for the text-clear tween, and any other value for
    // time milliseconds from now.
    switch (atoi32(block.getParam("scenario"))) {
    case 1:
        caret.waitTextTween = true;
        stage.startTextTweens(velmora.isSkipping());
        break;
    case 2:
        caret.waitTextClearTween = true;
        break;
    default:
        caret.waitTime = true;
        caret.waitUntil = deadlineAfter(velmora.getNow(), atoi32(block.getParam("time")));
        stage.startTextTweens(velmora.isSkipping());
        break;
    }
    return true;
}

void waitTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    int32_t input = atoi32(block.getParam("input"));
    // input=2 skips the wait entirely while skipping; input=1 sets ClickWait instead of Wait.
    if (input == 2 && velmora.isSkipping())
        return;
    if (!armWait(velmora, block))
        return;
    velmora.setStatus(input == 1 ? CVelmora::ClickWait : CVelmora::Wait);
}

void macroAddTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    velmora.getMacroFiles().add(block.getParam("file"));
}

void macroDelTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    velmora.getMacroFiles().remove(block.getParam("file"));
}

} // namespace

void registerFlowTags(CVelmora& velmora)
{
    // Every handler takes the engine, the block and the replay flag; only tag uses replay, passing
    // it on.
    velmora.registerTag(std::string(kGotoTag), gotoTag);
    velmora.registerTag("tag", tagTag);
    velmora.registerTag("jump", jumpTag);
    velmora.registerTag("call", callTag);
    velmora.registerTag("return", returnTag);
    velmora.registerTag("exit", exitTag);
    velmora.registerTag("@", clickWaitTag);
    velmora.registerTag("stop", stopTag);
    velmora.registerTag("wait", waitTag);
    velmora.registerTag("macroadd", macroAddTag);
    velmora.registerTag("macrodel", macroDelTag);
}

} // namespace velmora
