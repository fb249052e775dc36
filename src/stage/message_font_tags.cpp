// The font and line-rule tags: fontdefault, fontinit, font, /font, prohibit, indent, wordparts.
#include "base/number.h"
#include "stage/message_tag_support.h"

namespace velmora {
namespace {

// Changes only the state's default font. No layer font changes and nothing goes into the page log,
// so the new default takes effect at the next fontinit or when a layer name is first adopted.
void fontDefaultTag(CStageModule& module, CVelmora&, CScriptBlock& tag, bool)
{
    module.getMessageState().defaultFont.applyParams(tag);
}

void fontInitTag(CStageModule& module, CVelmora&, CScriptBlock& tag, bool replay)
{
    // Resets the current layer's font to the default and replaces its stack with a one-entry stack
    // of that default. A /font right after this finds fewer than two entries and pops nothing.
    CMessageState& state = module.getMessageState();
    if (auto layer = module.currentTextLayer())
        layer->setFont(state.defaultFont);
    state.currentFontStack() = CMessageState::FontStack { state.defaultFont };
    recordTag(state, tag, replay);
}

void fontTag(CStageModule& module, CVelmora&, CScriptBlock& tag, bool replay)
{
    CMessageState& state = module.getMessageState();
    std::shared_ptr<CTextLayer> layer = module.currentTextLayer();
    CMessageState::FontStack& stack = state.currentFontStack();
    // With a layer, the params apply on top of the font the layer actually has. Without one, they
    // apply to the stack top, or to the default font if the stack is empty.
    CFontProperty font = layer ? layer->getFont() : stack.empty() ? state.defaultFont : stack.back();
    font.applyParams(tag);
    if (layer)
        layer->setFont(font);
    // A stack value of "0" overwrites the top instead of pushing: [D, A] becomes [D, A'], and a
    // /font then returns to D. On an empty stack it pushes anyway; with [D] it gives [D'], after
    // which /font has nothing to pop.
    if (!stack.empty() && tag.hasParam("stack") && tag.getParam("stack") == "0")
        stack.back() = font;
    else
        stack.push_back(font);
    recordTag(state, tag, replay);
}

void fontCloseTag(CStageModule& module, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    CMessageState& state = module.getMessageState();
    CMessageState::FontStack& stack = state.currentFontStack();
    // The bottom font is the layer's base: it is never popped.
    if (stack.size() < 2) {
        velmora.logTag(LOG_TRACE, tag, "%s", kMsgNoFontPair);
        return;
    }
    // The layer takes the new top, so [D, A, B] becomes [D, A] and the layer switches to A.
    stack.pop_back();
    if (auto layer = module.currentTextLayer())
        layer->setFont(stack.back());
    recordTag(state, tag, replay);
}

// The record the next page starts from, and the page log entry.
void recordLineRule(
    CMessageState& state, std::map<std::string, CScriptBlock>& pending, const CScriptBlock& tag, bool replay)
{
    // While replaying, neither the page log nor the pending page-start entry changes.
    if (replay)
        return;
    recordTag(state, tag, replay);
    // Keyed by layer name, so only the latest line-rule tag per layer is kept; startNewPage later
    // moves it to the page-start record.
    pending[state.messageLayerName] = tag;
}

void prohibitTag(CStageModule& module, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    CMessageState& state = module.getMessageState();
    // Both head and foot are split into character sets using the game's encoding.
    if (auto layer = module.currentTextLayer())
        layer->setProhibit(characterSet(tag.getParam("head"), velmora.getEncoding()),
            characterSet(tag.getParam("foot"), velmora.getEncoding()));
    recordLineRule(state, state.records.pendingProhibit, tag, replay);
}

// Characters two by two: opener, closer; a repeated opener takes the later closer and an
// unpaired last character is ignored.
std::map<std::string, std::string> indentPairs(const std::string& value, std::int32_t encoding)
{
    std::vector<std::string_view> characters = CTextLayer::splitCharacters(value, encoding);
    std::map<std::string, std::string> pairs;
    // The i + 1 bound stops before an unpaired character: five characters A B C D E give A→B and
    // C→D, and E is dropped.
    for (std::size_t i = 0; i + 1 < characters.size(); i += 2)
        pairs[std::string(characters[i])] = std::string(characters[i + 1]);
    return pairs;
}

void indentTag(CStageModule& module, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    CMessageState& state = module.getMessageState();
    if (auto layer = module.currentTextLayer())
        layer->setIndent(indentPairs(tag.getParam("pair"), velmora.getEncoding()),
            atoi32(tag.getParam("range")), isFlagOn(tag, "nest"));
    recordLineRule(state, state.records.pendingIndent, tag, replay);
}

void wordPartsTag(CStageModule& module, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    CMessageState& state = module.getMessageState();
    if (auto layer = module.currentTextLayer())
        layer->setWordParts(characterSet(tag.getParam("parts"), velmora.getEncoding()));
    // indent and wordparts share one page-start record: the later tag replaces the earlier.
    recordLineRule(state, state.records.pendingIndent, tag, replay);
}

} // namespace

// Each handler is bound to this module, so its tags act on the module's message state and current
// layer.
void registerMessageFontTags(CVelmora& velmora, CStageModule& module)
{
    registerBoundTag(velmora, module, "fontdefault", fontDefaultTag);
    registerBoundTag(velmora, module, "fontinit", fontInitTag);
    registerBoundTag(velmora, module, "font", fontTag);
    registerBoundTag(velmora, module, "/font", fontCloseTag);
    registerBoundTag(velmora, module, "prohibit", prohibitTag);
    registerBoundTag(velmora, module, "indent", indentTag);
    registerBoundTag(velmora, module, "wordparts", wordPartsTag);
}

} // namespace velmora
