// The text tags: print, rt, rp, scein, sceout, ruby, /ruby, with overflow and the page log.
#include "stage/message_tags.h"

#include "stage/message_tag_support.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace velmora {
namespace {

CScriptBlock printBlock(const CScriptBlock& source, std::string data)
{
    return CScriptBlock("print", { { "data", std::move(data) } }, source.getLine(), source.getFile());
}

// An overflowing page inserts the click wait and the page end itself; then `next` runs.
void queuePageBreak(CVelmora& velmora, const CScriptBlock& source, std::vector<CScriptBlock> next)
{
    std::deque<CScriptBlock>& pending = velmora.getCaret().pending;
    pending.emplace_back("@", CScriptBlock::Params {}, source.getLine(), source.getFile());
    pending.emplace_back("rp", CScriptBlock::Params {}, source.getLine(), source.getFile());
    for (CScriptBlock& block : next)
        pending.push_back(std::move(block));
}

// Nothing fits even on an empty page (a block taller than the area): a new page would
// overflow again, and while skipping the click waits pass at once, so the frame would
// never end. Such a block is dropped like one too wide for a line.
bool neverFits(const CTextLayer& layer, bool printedSomething)
{
    return !printedSomething && layer.getCharCount() == 0 && layer.getCurrentLine() == 0;
}

// A block too wide for any line: what came before it stays printed and in the page log, so
// the backlog and a loaded save show the same text as the screen.
void printTooWide(CVelmora& velmora, CMessageState& state, const CScriptBlock& tag,
    const std::string& printed, const std::string& rest, bool replay)
{
    velmora.logTag(LOG_NOTE, tag, kMsgBlockTooWide, rest.c_str());
    if (!printed.empty())
        recordTag(state, printBlock(tag, printed), replay);
}

void printOverflowed(CVelmora& velmora, CMessageState& state, const CScriptBlock& tag,
    const std::string& printed, const std::string& rest, bool replay)
{
    velmora.logTag(LOG_NOTE, tag, kMsgLayerOverflowed, rest.c_str());
    velmora.getVariables().setInt("s.overflowed", 1);
    queuePageBreak(velmora, tag, { printBlock(tag, rest) });
    recordTag(state, printBlock(tag, printed), replay);
}

void printTag(CStageModule& module, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    CMessageState& state = module.getMessageState();
    const std::string& data = tag.getParam("data");
    if (state.rubyOpen) {
        state.rubyBase += data;
        recordTag(state, tag, replay);
        return;
    }
    std::shared_ptr<CTextLayer> layer = module.currentTextLayer();
    if (velmora.isDebugSkipping() || !layer) {
        recordTag(state, tag, replay);
        return;
    }
    std::string rest;
    const std::int32_t result = layer->print(data, rest);
    if (result >= 0)
        return recordTag(state, tag, replay);
    const std::string printed = data.substr(0, data.size() - std::min(rest.size(), data.size()));
    if (result == CTextLayer::PRINT_OVERFLOW && !neverFits(*layer, !printed.empty()))
        printOverflowed(velmora, state, tag, printed, rest, replay);
    else
        printTooWide(velmora, state, tag, printed, rest, replay);
}

void rtTag(CStageModule& module, CVelmora&, CScriptBlock& tag, bool replay)
{
    CMessageState& state = module.getMessageState();
    if (auto layer = module.currentTextLayer())
        layer->newLine(isFlagOn(tag, "omitblankline"));
    recordTag(state, tag, replay);
}

void sendPageToBacklog(CVelmora& velmora, CMessageState& state, const std::shared_ptr<CTextLayer>& layer)
{
    const std::string& name = state.messageLayerName;
    state.addPage(
        CMessageState::CPage { name, state.records.pageStartFontStacks[name], state.records.pageLogs[name],
            state.backlogIncludeFont, velmora.getVariables().getString("s.backlog.annotation"), layer });
}

void rpTag(CStageModule& module, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    CMessageState& state = module.getMessageState();
    std::shared_ptr<CTextLayer> layer = module.currentTextLayer();
    if (!replay) {
        const bool backlog = tag.hasParam("backlog") ? tag.getParam("backlog") != "0" : state.backlogOnPage;
        if (backlog)
            sendPageToBacklog(velmora, state, layer);
        state.startNewPage();
    }
    if (!layer)
        return;
    if (velmora.isSkipping())
        layer->clear();
    else
        layer->clearText(CMessageState::listOf(state.outTweens, state.messageLayerName));
}

void animateWholePage(CStageModule& module, CVelmora&, CScriptBlock& tag, bool replay, bool show)
{
    CMessageState& state = module.getMessageState();
    if (auto layer = module.currentTextLayer()) {
        layer->finishTextTweensAndRelayout();
        const CMessageState::TweenMap& map = show ? state.showTweens : state.hideTweens;
        layer->startTextTweens(CMessageState::listOf(map, state.messageLayerName), false);
    }
    recordTag(state, tag, replay);
}

void sceinTag(CStageModule& module, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    animateWholePage(module, velmora, tag, replay, true);
}

void sceoutTag(CStageModule& module, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    animateWholePage(module, velmora, tag, replay, false);
}

void rubyTag(CStageModule& module, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    CMessageState& state = module.getMessageState();
    if (state.rubyOpen) {
        velmora.logTag(LOG_ERROR, tag, "%s", kMsgRubyNested);
    } else {
        state.rubyOpen = true;
        state.rubyBase.clear();
        state.rubyText = tag.getParam("text");
        state.rubyOpening = tag;
        state.rubyLogLayer = state.messageLayerName;
        state.rubyLogStart = state.records.pageLogs[state.messageLayerName].size();
    }
    recordTag(state, tag, replay);
}

void closeRuby(CMessageState& state)
{
    state.rubyOpen = false;
    state.rubyBase.clear();
    state.rubyText.clear();
}

// The group was recorded on this page but shows on the next: it leaves this page's log.
void dropRubyGroupFromLog(CMessageState& state)
{
    auto it = state.records.pageLogs.find(state.rubyLogLayer);
    if (it == state.records.pageLogs.end() || state.rubyLogLayer != state.messageLayerName)
        return;
    if (state.rubyLogStart < it->second.size())
        it->second.erase(
            it->second.begin() + static_cast<std::ptrdiff_t>(state.rubyLogStart), it->second.end());
}

// The whole group goes to the next page (its ruby, its base and the closing tag), so that
// page's log holds it complete and a loaded save or the backlog shows the ruby again.
void rubyOverflowed(CVelmora& velmora, CMessageState& state, const CScriptBlock& tag)
{
    velmora.logTag(LOG_NOTE, tag, kMsgLayerOverflowed, state.rubyBase.c_str());
    velmora.getVariables().setInt("s.overflowed", 1);
    std::vector<CScriptBlock> group;
    group.push_back(state.rubyOpening);
    if (!state.rubyBase.empty())
        group.push_back(printBlock(tag, state.rubyBase));
    group.push_back(tag);
    queuePageBreak(velmora, tag, std::move(group));
    dropRubyGroupFromLog(state);
    closeRuby(state);
}

void rubyCloseTag(CStageModule& module, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    CMessageState& state = module.getMessageState();
    if (!state.rubyOpen) {
        velmora.logTag(LOG_ERROR, tag, "%s", kMsgNoRubyPair);
        return;
    }
    std::shared_ptr<CTextLayer> layer = module.currentTextLayer();
    const std::int32_t result
        = layer && !velmora.isDebugSkipping() ? layer->addBlock(state.rubyBase, state.rubyText) : 0;
    if (result == CTextLayer::PRINT_OVERFLOW && !neverFits(*layer, false))
        return rubyOverflowed(velmora, state, tag);
    if (result < 0) {
        velmora.logTag(LOG_NOTE, tag, kMsgBlockTooWide, state.rubyBase.c_str());
        closeRuby(state);
        return;
    }
    closeRuby(state);
    recordTag(state, tag, replay);
}

} // namespace

void registerMessageTags(CVelmora& velmora, CStageModule& module)
{
    registerBoundTag(velmora, module, "print", printTag);
    registerBoundTag(velmora, module, "rt", rtTag);
    registerBoundTag(velmora, module, "rp", rpTag);
    registerBoundTag(velmora, module, "scein", sceinTag);
    registerBoundTag(velmora, module, "sceout", sceoutTag);
    registerBoundTag(velmora, module, "ruby", rubyTag);
    registerBoundTag(velmora, module, "/ruby", rubyCloseTag);
    registerMessageFontTags(velmora, module);
    registerMessageLayerTags(velmora, module);
    registerMessageQueries(velmora, module);
    registerLinkTags(velmora, module);
    registerWidgetTags(velmora, module.getStage());
}

} // namespace velmora
