// Reading-mode tags: automode, skip, alreadyread.
#include "script/mode_tags.h"

#include "script/escaped_split.h"
#include "script/velmora.h"

namespace velmora {
namespace {

// These tags' flags are on when absent.
bool flagOf(const CScriptBlock& block, const char* name)
{
    // Absent means on, and so does any value except exactly "0". For example, `[skip]` with no
    // allow enables skipping, and `allow=no` does too.
    return block.getFlagOrOn(name);
}

void automodeTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    // The indicator edited belongs to the message layer that is current when the tag runs. The
    // indicators of other layers keep their settings.
    CVelmora::CIconInfo& icon
        = velmora.autoModeIndicators()[velmora.getModules().stage->currentMessageLayer()];
    icon.enabled = block.hasParam("layer");
    if (icon.enabled)
        icon.layer = block.getParam("layer");
    if (block.hasParam("stopbyclick"))
        velmora.setStopByClick(flagOf(block, "stopbyclick"));
    if (block.hasParam("stopbystop"))
        velmora.setStopByStop(flagOf(block, "stopbystop"));
    if (block.hasParam("syncse"))
        velmora.syncSeChannels() = splitEscaped(block.getParam("syncse"), velmora.getEncoding(), ',', '\0');
    // The options above are applied before this check. With allow=0, a running auto mode is
    // stopped, the click-wait display is hidden through the touch module, and auto mode is
    // forbidden.
    if (!flagOf(block, "allow")) {
        velmora.setAutoMode(false, false);
        velmora.getModules().touch->setClickWaitShown(false);
        velmora.setAutoModeAllowed(false);
        return;
    }
    velmora.setAutoModeAllowed(true);
}

void skipTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    velmora.setSkipAllowed(flagOf(block, "allow"));
    // unread is changed only when it is given. Otherwise the earlier skip-unread setting stays.
    if (block.hasParam("unread"))
        velmora.setSkipUnread(flagOf(block, "unread"));
}

void alreadyreadTag(CVelmora& velmora, CScriptBlock& block, bool)
{
    // An absent mode turns read recording on. Only mode=0 turns it off.
    velmora.setReadRecording(flagOf(block, "mode"));
}

} // namespace

void registerModeTags(CVelmora& velmora)
{
    velmora.registerTag("automode", automodeTag);
    velmora.registerTag("skip", skipTag);
    velmora.registerTag("alreadyread", alreadyreadTag);
}

} // namespace velmora
