// CMessageState: engine reset, first use of a layer name, page bookkeeping, description lists.
#include "stage/message_state.h"

namespace velmora {

void CMessageState::reset(std::int32_t encoding)
{
    messageLayerName.clear();
    messageLayerStack.clear();
    defaultFont = CFontProperty();
    // A text layer made in a UTF-8 game carries UTF-8 face names; fontinit must hand out
    // the same ones, not Shift_JIS bytes no face is called by.
    defaultFont.convertDefaultFaces(encoding);
    fontStacks.clear();
    // "" and "backlog" get stacks up front, so adoptLayerName treats them as known and switching
    // to them never resets their layer's font.
    fontStacks[""] = FontStack { defaultFont };
    fontStacks["backlog"] = FontStack { defaultFont };
    inTweens.clear();
    outTweens.clear();
    showTweens.clear();
    hideTweens.clear();
    backlogTweens.clear();
    rubyOpen = false;
    rubyBase.clear();
    rubyText.clear();
    rubyOpening = CScriptBlock();
    rubyLogLayer.clear();
    rubyLogStart = 0;
    backlogOnPage = true;
    backlogIncludeFont = true;
    glyphInfos.clear();
    // pageSink is left alone, so a sink installed by the backlog survives the reset.
    records.clear();
}

bool CMessageState::adoptLayerName(const std::string& name)
{
    // Presence in fontStacks marks a name as known; an entry created earlier by currentFontStack
    // counts too.
    if (fontStacks.count(name) != 0)
        return false;
    fontStacks[name] = FontStack { defaultFont };
    // The page-start stack copies the new stack, so a page begun before any rp still has a base
    // font.
    records.pageStartFontStacks[name] = fontStacks[name];
    return true;
}

void CMessageState::startNewPage()
{
    const std::string& name = messageLayerName;
    records.pageLogs[name].clear();
    // Snapshots the live stack: [D, A] at rp means the next page is rebuilt with A in effect.
    records.pageStartFontStacks[name] = fontStacks[name];
    // A pending rule replaces the page-start one only when present; otherwise the previous
    // page-start rule carries over.
    if (auto it = records.pendingProhibit.find(name); it != records.pendingProhibit.end()) {
        records.pageStartProhibit[name] = it->second;
        records.pendingProhibit.erase(it);
    }
    if (auto it = records.pendingIndent.find(name); it != records.pendingIndent.end()) {
        records.pageStartIndent[name] = it->second;
        records.pendingIndent.erase(it);
    }
}

CMessageState::TweenList* CMessageState::findTweenList(const std::string& type)
{
    // in, out, show and hide are kept per current layer; the backlog lists below are keyed by type
    // and shared by all layers.
    if (type == "in")
        return &inTweens[messageLayerName];
    if (type == "out")
        return &outTweens[messageLayerName];
    if (type == "show")
        return &showTweens[messageLayerName];
    if (type == "hide")
        return &hideTweens[messageLayerName];
    if (type == "backlog_down_in" || type == "backlog_down_out" || type == "backlog_up_in"
        || type == "backlog_up_out")
        return &backlogTweens[type];
    return nullptr;
}

const CMessageState::TweenList& CMessageState::listOf(const TweenMap& map, const std::string& name)
{
    // A function-local static, so the reference returned for a missing name stays valid.
    static const TweenList empty;
    auto it = map.find(name);
    return it == map.end() ? empty : it->second;
}

} // namespace velmora
