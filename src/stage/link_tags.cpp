// The link tags (link, /link, linkreset, linkenable, linkdisable) and glyph.
#include "base/number.h"
#include "stage/message_tag_support.h"

namespace velmora {
namespace {

// The stored action names its file when it names a label, as the seton tags' actions do:
// a link with only a handler runs the handler where the script stands instead of jumping
// back to the top of the file.
CScriptBlock actionTag(CVelmora& velmora, const CScriptBlock& tag)
{
    CScriptBlock action = tag;
    if (action.hasParam("label") && !action.hasParam("file"))
        action.setParam("file", velmora.getCaret().file);
    return action;
}

void linkTag(CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    CMessageState* state = messageState(velmora);
    if (!state)
        return;
    const CScriptBlock action = actionTag(velmora, tag);
    if (std::shared_ptr<CLinkableTextLayer> layer = currentLinkableLayer(velmora)) {
        CVelmora* interpreter = &velmora;
        layer->beginLink([interpreter, action](CLinkableTextLayer&) { interpreter->runEventBlock(action); });
    }
    // Recorded with its file, so a page rebuilt elsewhere still jumps to the same place.
    recordTag(*state, action, replay);
}

void linkCloseTag(CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    CMessageState* state = messageState(velmora);
    if (!state)
        return;
    if (std::shared_ptr<CLinkableTextLayer> layer = currentLinkableLayer(velmora))
        layer->endLink();
    recordTag(*state, tag, replay);
}

void linkEnableTag(CVelmora& velmora, CScriptBlock&, bool)
{
    if (std::shared_ptr<CLinkableTextLayer> layer = currentLinkableLayer(velmora))
        layer->enableLinks();
}

void linkDisableTag(CVelmora& velmora, CScriptBlock&, bool)
{
    if (std::shared_ptr<CLinkableTextLayer> layer = currentLinkableLayer(velmora))
        layer->disableLinks();
}

void glyphTag(CVelmora& velmora, CScriptBlock& tag, bool)
{
    CMessageState* state = messageState(velmora);
    if (!state)
        return;
    CGlyphInfo& info = state->glyphInfos[state->messageLayerName];
    info.hasLayer = tag.hasParam("layer");
    info.layer = info.hasLayer ? tag.getParam("layer") : std::string();
    if (tag.hasParam("left"))
        info.x = atoi32(tag.getParam("left"));
    if (tag.hasParam("top"))
        info.y = atoi32(tag.getParam("top"));
    if (!tag.hasParam("rplayer")) {
        info.hasRpLayer = info.hasLayer;
        info.rpLayer = info.layer;
        info.rpX = info.x;
        info.rpY = info.y;
    } else {
        info.hasRpLayer = true;
        info.rpLayer = tag.getParam("rplayer");
        if (tag.hasParam("rpleft"))
            info.rpX = atoi32(tag.getParam("rpleft"));
        if (tag.hasParam("rptop"))
            info.rpY = atoi32(tag.getParam("rptop"));
    }
    if (tag.hasParam("homing"))
        info.homing = tag.getParam("homing") != "0";
}

} // namespace

void registerLinkTags(CVelmora& velmora)
{
    velmora.registerTag("link", linkTag);
    velmora.registerTag("/link", linkCloseTag);
    velmora.registerTag("linkenable", linkEnableTag);
    velmora.registerTag("linkreset", linkEnableTag);
    velmora.registerTag("linkdisable", linkDisableTag);
    velmora.registerTag("glyph", glyphTag);
}

} // namespace velmora
