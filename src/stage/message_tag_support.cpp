// Helpers the message tag files share: the state, the current text layer, recording, characters.
#include "stage/message_tag_support.h"

#include "stage/stage.h"
#include "stage/stage_module.h"

namespace velmora {

namespace {

CStageModule* stageModuleOf(CVelmora& velmora)
{
    return dynamic_cast<CStageModule*>(velmora.getModules().stage.get());
}

} // namespace

CMessageState* messageState(CVelmora& velmora)
{
    CStageModule* module = stageModuleOf(velmora);
    return module ? &module->getMessageState() : nullptr;
}

CStage* messageStage(CVelmora& velmora)
{
    CStageModule* module = stageModuleOf(velmora);
    return module ? &module->getStage() : nullptr;
}

std::shared_ptr<CTextLayer> currentTextLayer(CVelmora& velmora)
{
    CStage* stage = messageStage(velmora);
    return stage ? std::dynamic_pointer_cast<CTextLayer>(stage->getCurrentTextLayer()) : nullptr;
}

std::shared_ptr<CLinkableTextLayer> currentLinkableLayer(CVelmora& velmora)
{
    return std::dynamic_pointer_cast<CLinkableTextLayer>(currentTextLayer(velmora));
}

void recordTag(CMessageState& state, const CScriptBlock& tag, bool replay)
{
    if (!replay)
        state.record(tag);
}

std::set<std::string> characterSet(const std::string& value, std::int32_t encoding)
{
    std::set<std::string> characters;
    for (std::string_view character : CTextLayer::splitCharacters(value, encoding))
        characters.emplace(character);
    return characters;
}

} // namespace velmora
