// The tags that pick the message layer (chgmsg, /chgmsg) and edit its tween descriptions (scetween).
#include "base/number.h"
#include "stage/easing.h"
#include "stage/message_tag_support.h"
#include "stage/message_tags.h"
#include "stage/stage.h"

#include <cstdlib>

namespace velmora {
namespace {

// Makes name current on the stage and in the state, then tells the script and the log.
void switchMessageLayer(CStageModule& module, CVelmora& velmora, CMessageState& state,
    const CScriptBlock& tag, const std::string& name, int layeredMode)
{
    // The state takes the name before adoptLayerName and the script variable read it.
    state.messageLayerName = name;
    {
        CStage& stage = module.getStage();
        stage.selectMessageLayer(name, layeredMode);
        // A layered value of "0" (mode -1) also erases the stage log kept under this name.
        if (layeredMode == -1)
            stage.getStageLog().logs().erase(name);
    }
    // Only a name seen for the first time sets its layer to the default font; a layer returned to
    // keeps whatever font it had.
    if (state.adoptLayerName(name))
        if (auto layer = module.currentTextLayer())
            layer->setFont(state.defaultFont);
    velmora.getVariables().setString("s.current_message_layer", name);
    velmora.logTag(LOG_TRACE, tag, kMsgLayerChanged, name.c_str());
    // The click glyph is removed on every switch, whether by chgmsg or /chgmsg.
    module.removeClickGlyph();
}

// No layered param gives 0, "0" gives -1, and any other value gives 1.
int layeredModeOf(const CScriptBlock& tag)
{
    if (!tag.hasParam("layered"))
        return 0;
    return tag.getParam("layered") == "0" ? -1 : 1;
}

void chgmsgTag(CStageModule& module, CVelmora& velmora, CScriptBlock& tag, bool)
{
    CMessageState& state = module.getMessageState();
    // Any stack value other than "0" pushes the layer being left, so /chgmsg can return to it.
    if (tag.getParam("stack") != "0")
        state.messageLayerStack.push_back(state.messageLayerName);
    // Without an id, the name is the var library's next random number written in decimal.
    const std::string name = tag.hasParam("id")
        ? tag.getParam("id")
        : std::to_string(velmora.getModules().varLibrary->nextRandom());
    switchMessageLayer(module, velmora, state, tag, name, layeredModeOf(tag));
}

void chgmsgCloseTag(CStageModule& module, CVelmora& velmora, CScriptBlock& tag, bool)
{
    CMessageState& state = module.getMessageState();
    // Nothing to return to: it only logs, and the layer stays current.
    if (state.messageLayerStack.empty()) {
        velmora.logTag(LOG_TRACE, tag, kMsgNoChgmsgPair, state.messageLayerName.c_str());
        return;
    }
    // Copied before pop_back destroys the element; a return never passes a layered mode.
    const std::string name = state.messageLayerStack.back();
    state.messageLayerStack.pop_back();
    switchMessageLayer(module, velmora, state, tag, name, 0);
}

struct KindName {
    const char* name;
    std::int32_t kind;
};

// readKind matches the part of param after any "entire" prefix against these names.
constexpr KindName kKinds[] = {
    { "left", CTextLayer::CTweenInfo::KIND_LEFT },
    { "top", CTextLayer::CTweenInfo::KIND_TOP },
    { "alpha", CTextLayer::CTweenInfo::KIND_ALPHA },
    { "xscale", CTextLayer::CTweenInfo::KIND_XSCALE },
    { "yscale", CTextLayer::CTweenInfo::KIND_YSCALE },
    { "rotate", CTextLayer::CTweenInfo::KIND_ROTATE },
};

void readKind(const std::string& param, CTextLayer::CTweenInfo& info)
{
    // rfind at position 0 is a prefix test, and substr(6) strips it: "entirealpha" gives alpha
    // with entire set, while "entirefoo" gives KIND_NONE with entire cleared.
    const bool entire = param.rfind("entire", 0) == 0;
    const std::string property = entire ? param.substr(6) : param;
    for (const KindName& kind : kKinds) {
        if (property == kind.name) {
            info.kind = kind.kind;
            info.entire = entire;
            return;
        }
    }
    info.kind = CTextLayer::CTweenInfo::KIND_NONE;
    info.entire = false;
}

// "none" is 0; a name outside the table is kept apart as 31 (it animates linearly).
std::int32_t readEase(const std::string& name)
{
    if (name == "none")
        return EASE_NONE;
    // easeIndexFromName answers EASE_NONE for unknown names, so remapping those to EASE_COUNT
    // leaves the literal "none" as the only way to get EASE_NONE.
    const std::int32_t ease = easeIndexFromName(name);
    return ease == EASE_NONE ? EASE_COUNT : ease;
}

float readDiff(const std::string& text, std::int32_t kind)
{
    // atof yields 0 for non-numeric text. Alpha is given on a 0–255 scale (255 → 1.0) and scales
    // in percent (50 → 0.5); other kinds pass through unchanged.
    const float diff = static_cast<float>(std::atof(text.c_str()));
    if (kind == CTextLayer::CTweenInfo::KIND_ALPHA)
        return diff / 255.0f;
    if (kind == CTextLayer::CTweenInfo::KIND_XSCALE || kind == CTextLayer::CTweenInfo::KIND_YSCALE)
        return diff / 100.0f;
    return diff;
}

bool isIncomingType(const std::string& type)
{
    // Every other type, including "out", "hide" and an empty type, counts as outgoing.
    return type == "in" || type == "show" || type == "backlog_down_in" || type == "backlog_up_in";
}

void scetweenTag(CStageModule& module, CVelmora&, CScriptBlock& tag, bool)
{
    CMessageState& state = module.getMessageState();
    const std::string& mode = tag.getParam("mode");
    // A type findTweenList does not know yields null, and the tag then does nothing.
    CMessageState::TweenList* list = state.findTweenList(tag.getParam("type"));
    // init empties the list; add appends one parsed description; any other mode is ignored.
    if (mode == "init") {
        if (list)
            list->clear();
    } else if (mode == "add" && list) {
        list->push_back(parseTweenInfo(tag));
    }
}

} // namespace

CTextLayer::CTweenInfo parseTweenInfo(const CScriptBlock& tag)
{
    CTextLayer::CTweenInfo info;
    // The kind is read first because readDiff scales the diff according to it.
    readKind(tag.getParam("param"), info);
    info.ease = readEase(tag.getParam("ease"));
    info.diff = readDiff(tag.getParam("diff"), info.kind);
    info.delay = atoi32(tag.getParam("delay"));
    // time wins when both time and msec are present.
    info.time = atoi32(tag.getParam(tag.hasParam("time") ? "time" : "msec"));
    info.randomDelay = isFlagOn(tag, "randomdelay");
    info.yoyo = 0;
    info.outgoing = !isIncomingType(tag.getParam("type"));
    return info;
}

void registerMessageLayerTags(CVelmora& velmora, CStageModule& module)
{
    registerBoundTag(velmora, module, "chgmsg", chgmsgTag);
    registerBoundTag(velmora, module, "/chgmsg", chgmsgCloseTag);
    registerBoundTag(velmora, module, "scetween", scetweenTag);
}

} // namespace velmora
