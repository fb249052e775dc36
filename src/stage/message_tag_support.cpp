// Helpers the message tag files share: the state, the current text layer, recording, characters.
#include "stage/message_tag_support.h"

#include "stage/stage.h"

namespace velmora {

CMessageState* messageState(CVelmora& velmora) { return velmora.getModules().stage->getMessageState(); }

std::shared_ptr<CTextLayer> currentTextLayer(CVelmora& velmora) {
  CStage* stage = velmora.getModules().stage->getStage();
  return stage ? std::dynamic_pointer_cast<CTextLayer>(stage->getCurrentTextLayer()) : nullptr;
}

std::shared_ptr<CLinkableTextLayer> currentLinkableLayer(CVelmora& velmora) {
  return std::dynamic_pointer_cast<CLinkableTextLayer>(currentTextLayer(velmora));
}

void recordTag(CMessageState& state, const CScriptBlock& tag, bool replay) {
  if (!replay) state.record(tag);
}

std::set<std::string> characterSet(const std::string& value, std::int32_t encoding) {
  std::set<std::string> characters;
  for (std::string_view character : CTextLayer::splitCharacters(value, encoding))
    characters.emplace(character);
  return characters;
}

}  // namespace velmora
