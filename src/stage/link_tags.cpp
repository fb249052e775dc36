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

void linkTag(CStageModule& module, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    CMessageState& state = module.getMessageState();
    const CScriptBlock action = actionTag(velmora, tag);
    if (std::shared_ptr<CLinkableTextLayer> layer = currentLinkableLayer(module)) {
        CVelmora* interpreter = &velmora;
        layer->beginLink([interpreter, action](CLinkableTextLayer&) { interpreter->runEventBlock(action); });
    }
    // Recorded with its file, so a page rebuilt elsewhere still jumps to the same place.
    recordTag(state, action, replay);
}

void linkCloseTag(CStageModule& module, CVelmora&, CScriptBlock& tag, bool replay)
{
    CMessageState& state = module.getMessageState();
    if (std::shared_ptr<CLinkableTextLayer> layer = currentLinkableLayer(module))
        layer->endLink();
    recordTag(state, tag, replay);
}

void linkEnableTag(CStageModule& module, CVelmora&, CScriptBlock&, bool)
{
    if (std::shared_ptr<CLinkableTextLayer> layer = currentLinkableLayer(module))
        layer->enableLinks();
}

void linkDisableTag(CStageModule& module, CVelmora&, CScriptBlock&, bool)
{
    if (std::shared_ptr<CLinkableTextLayer> layer = currentLinkableLayer(module))
        layer->disableLinks();
}

void glyphTag(CStageModule& module, CVelmora&, CScriptBlock& tag, bool)
{
    CMessageState& state = module.getMessageState();
    CGlyphInfo& info = state.glyphInfos[state.messageLayerName];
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

void registerLinkTags(CVelmora& velmora, CStageModule& module)
{
    registerBoundTag(velmora, module, "link", linkTag);
    registerBoundTag(velmora, module, "/link", linkCloseTag);
    registerBoundTag(velmora, module, "linkenable", linkEnableTag);
    registerBoundTag(velmora, module, "linkreset", linkEnableTag);
    registerBoundTag(velmora, module, "linkdisable", linkDisableTag);
    registerBoundTag(velmora, module, "glyph", glyphTag);
}

} // namespace velmora
