// The layer tags that bind actions: lyevent, the seton/delon layer-event families,
// setonpush/delonpush, setonsoundfinish and the interpreter-event slots.
#include "base/number.h"
#include "script/velmora.h"
#include "stage/layer_tags_common.h"

#include <array>
#include <string_view>

namespace velmora {
namespace layer_tags {
namespace {

// Position in the array is the event type number: registerLayerEventPair turns type 0 into the
// tags setonclick and delonclick.
constexpr std::array<const char*, ILayer::EVENT_TYPE_COUNT> kEventNames
    = { "click", "rollover", "rollout", "dragin", "drag", "dragout" };

// The seton tags store an action that names its file: a label alone means "in this script".
CScriptBlock bindingTag(CVelmora& velmora, const CScriptBlock& tag)
{
    CScriptBlock binding = tag;
    // Only a label without a file gets the caret's current file. A tag that already names a file,
    // or names no label, is copied unchanged.
    if (binding.hasParam("label") && !binding.hasParam("file"))
        binding.setParam("file", velmora.getCaret().file);
    return binding;
}

std::shared_ptr<ILayer> findEventLayer(CStage& stage, const std::string& id)
{
    // Null when the id finds nothing, or finds a display object that is not an ILayer. Every
    // caller then returns without a message.
    return std::dynamic_pointer_cast<ILayer>(findTarget(stage, id));
}

// Only click and rollover can be non-penetrating: the others always reach every layer.
bool penetrates(int type, const CScriptBlock& tag)
{
    if (type != ILayer::EVENT_CLICK && type != ILayer::EVENT_ROLLOVER)
        return true;
    return isOn(tag, "penetration");
}

void bindEvent(CVelmora& velmora, ILayer& layer, int type, const CScriptBlock& binding)
{
    // Penetration is decided once, here, from the binding's own parameter. Changing it later needs
    // a new binding.
    const bool force = penetrates(type, binding);
    CVelmora* interpreter = &velmora;
    // The closure owns its copy of the binding and holds a raw pointer to the interpreter, so the
    // interpreter must outlive the layer's handler.
    layer.setEventHandler(type, [interpreter, type, force, binding] {
        interpreter->onLayerEvent(static_cast<CVelmora::LAYER_EVENT>(type), force, binding);
    });
}

void lyeventTag(CStage& stage, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    const std::string& id = tag.getParam("id");
    std::shared_ptr<ILayer> layer = findEventLayer(stage, id);
    // An unknown type name gives a negative value. That, like a missing layer, makes the tag do
    // nothing and report nothing.
    const int type = ILayer::eventTypeFromName(tag.getParam("type"));
    if (!layer || type < 0)
        return;
    const std::string& mode = tag.getParam("mode");
    CStageLog& log = stage.getStageLog();
    // The enable branch must find the earlier disable record, whose mode is "disable", so it
    // matches with this copy and not with the enable tag itself.
    CScriptBlock disableRecord = tag;
    disableRecord.setParam("mode", "disable");
    // init binds the tag as written, without bindingTag's added file. It first forgets any logged
    // record of the same type, so a replay binds it only once. A mode other than the four named
    // does nothing.
    if (mode == "init") {
        bindEvent(velmora, *layer, type, tag);
        if (!replay) {
            log.forget(id, tag, { "type" });
            log.append(id, tag);
        }
    } else if (mode == "reset") {
        layer->setEventHandler(type, {});
        if (!replay)
            log.forget(id, tag, { "type" });
    } else if (mode == "enable" || mode == "disable") {
        layer->setEventEnabled(type, mode == "enable");
        if (replay)
            return;
        if (mode == "disable")
            log.merge(id, tag, { "type", "mode" });
        else
            log.forget(id, disableRecord, { "type", "mode" });
    }
}

void registerLayerEventPair(CVelmora& velmora, CStage& stage, int type)
{
    const std::string name = kEventNames[std::size_t(type)];
    // The stage is captured by reference, so it must outlive the interpreter's tag table.
    velmora.registerTag("seton" + name, [&stage, type](CVelmora& velmora, CScriptBlock& tag, bool replay) {
        std::shared_ptr<ILayer> layer = findEventLayer(stage, tag.getParam("id"));
        if (!layer)
            return;
        CScriptBlock binding = bindingTag(velmora, tag);
        bindEvent(velmora, *layer, type, binding);
        // The log keeps the binding with its file filled in, so a replay on load jumps to the same
        // script wherever the caret then is.
        if (!replay)
            stage.getStageLog().append(tag.getParam("id"), binding);
    });
    velmora.registerTag("delon" + name, [&stage, type](CVelmora&, CScriptBlock& tag, bool replay) {
        std::shared_ptr<ILayer> layer = findEventLayer(stage, tag.getParam("id"));
        if (!layer)
            return;
        layer->setEventHandler(type, {});
        if (!replay)
            stage.getStageLog().append(tag.getParam("id"), tag);
    });
}

void setonpushTag(CVelmora& velmora, CScriptBlock& tag, bool)
{
    const int key = atoi32(tag.getParam("key"));
    // keyrepeat picks the table. Writing table[key] replaces an earlier handler for that key in
    // that table only, so a key can sit in both tables until delonpush erases it from both.
    // Neither tag writes to the stage log.
    auto& table = isOn(tag, "keyrepeat") ? velmora.keyPushHandlers() : velmora.keyDownHandlers();
    table[key] = bindingTag(velmora, tag);
}

void delonpushTag(CVelmora& velmora, CScriptBlock& tag, bool)
{
    const int key = atoi32(tag.getParam("key"));
    velmora.keyPushHandlers().erase(key);
    velmora.keyDownHandlers().erase(key);
}

// Ordered by the SYSTEM_EVENT values: registerSystemEventPair turns index 0 into setonautomodein
// and delonautomodein.
constexpr std::array<std::string_view, CVelmora::SYSTEM_EVENT_COUNT> kSystemEventNames
    = { "automodein", "automodeout", "commandskipin", "commandskipout", "controlskipin", "controlskipout",
          "hidein", "hideout", "backlogin", "backlogout", "windowbutton", "dirchg" };

void registerSystemEventPair(CVelmora& velmora, int which)
{
    const std::string name(kSystemEventNames[std::size_t(which)]);
    const auto slot = static_cast<CVelmora::SYSTEM_EVENT>(which);
    velmora.registerTag("seton" + name, [slot](CVelmora& velmora, CScriptBlock& tag, bool) {
        // Each slot holds one action. A second seton replaces the first, and delon leaves an empty
        // block.
        velmora.systemEvent(slot) = bindingTag(velmora, tag);
    });
    velmora.registerTag("delon" + name,
        [slot](CVelmora& velmora, CScriptBlock&, bool) { velmora.systemEvent(slot) = CScriptBlock(); });
}

// The sound channels have no finish handlers in this build: the tags are accepted and
// say so, rather than failing as unknown tags.
void soundFinishTag(CVelmora& velmora, CScriptBlock& tag, bool)
{
    velmora.logTag(LOG_NOTE, tag, "%s", "sound finish handlers are not available in this build");
}

} // namespace

void registerLayerEventTags(CVelmora& velmora, CStage& stage)
{
    registerBoundTag(velmora, stage, "lyevent", lyeventTag);
    for (int type = 0; type < ILayer::EVENT_TYPE_COUNT; ++type)
        registerLayerEventPair(velmora, stage, type);
    velmora.registerTag("setonpush", setonpushTag);
    velmora.registerTag("delonpush", delonpushTag);
    for (int which = 0; which < CVelmora::SYSTEM_EVENT_COUNT; ++which)
        registerSystemEventPair(velmora, which);
    velmora.registerTag("setonsoundfinish", soundFinishTag);
    velmora.registerTag("delonsoundfinish", soundFinishTag);
}

} // namespace layer_tags
} // namespace velmora
