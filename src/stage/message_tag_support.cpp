// Helpers the message tag files share: the state, the current text layer, recording, characters.
#include "stage/message_tag_support.h"

#include "stage/stage.h"
#include "stage/stage_module.h"

namespace velmora {

std::shared_ptr<CLinkableTextLayer> currentLinkableLayer(CStageModule& module)
{
    return std::dynamic_pointer_cast<CLinkableTextLayer>(module.currentTextLayer());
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
