// CMessageState: the current message layer, its fonts, tween descriptions, ruby and page records.
#pragma once

#include "script/script_block.h"
#include "stage/click_glyph.h"
#include "stage/font_property.h"
#include "stage/text_layer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CMessageState {
public:
    using FontStack = std::vector<CFontProperty>; // back() is the font in effect
    using TweenList = CTextLayer::TweenInfoList;
    using TweenMap = std::map<std::string, TweenList>;
    using PageLog = std::vector<CScriptBlock>;

    // What the save data keeps per message layer name to rebuild the page on load.
    struct CPageRecords {
        std::map<std::string, PageLog> pageLogs;
        std::map<std::string, FontStack> pageStartFontStacks;
        std::map<std::string, CScriptBlock> pendingProhibit;
        std::map<std::string, CScriptBlock> pageStartProhibit;
        std::map<std::string, CScriptBlock> pendingIndent;
        std::map<std::string, CScriptBlock> pageStartIndent;

        void clear() { *this = CPageRecords(); }
    };

    // One finished page as `rp` hands it to the backlog.
    struct CPage {
        const std::string& layerName;
        const FontStack& startFonts;
        const PageLog& records;
        bool includeFont;
        std::string annotation;
        std::shared_ptr<CTextLayer> layer;
    };
    // The backlog installs this to receive every page `rp` sends it.
    using PageSink = std::function<void(const CPage&)>;

    // Engine reset; default faces in the game's encoding.
    void reset(std::int32_t encoding);

    // Appends the tag to the current layer's page log (callers skip it while replaying).
    void record(const CScriptBlock& tag) { records.pageLogs[messageLayerName].push_back(tag); }
    // The current layer's font stack (created empty for an unknown name).
    FontStack& currentFontStack() { return fontStacks[messageLayerName]; }
    // First use of a name: its stack and page-start stack hold only defaultFont. True when
    // the name was new.
    bool adoptLayerName(const std::string& name);
    // rp's bookkeeping: empty the page log, the page-start records take the current ones.
    void startNewPage();
    void addPage(const CPage& page) const
    {
        if (pageSink)
            pageSink(page);
    }

    // The description list a scetween `type` names, or null ("in", "out", "show", "hide"
    // of the current layer, and the backlog's four lists).
    TweenList* findTweenList(const std::string& type);
    // A name without a list has an empty one.
    static const TweenList& listOf(const TweenMap& map, const std::string& name);

    std::string messageLayerName;
    std::vector<std::string> messageLayerStack;
    CFontProperty defaultFont;
    std::map<std::string, FontStack> fontStacks;
    TweenMap inTweens;
    TweenMap outTweens;
    TweenMap showTweens;
    TweenMap hideTweens;
    const TweenList emptyTweens {};
    // "backlog_down_in", "backlog_down_out", "backlog_up_in", "backlog_up_out".
    TweenMap backlogTweens;
    bool rubyOpen = false;
    std::string rubyBase;
    std::string rubyText;
    // The tag that opened the ruby, and where its group starts in its layer's page log: an
    // overflowing /ruby takes the whole group to the next page, so this page's log drops it.
    CScriptBlock rubyOpening;
    std::string rubyLogLayer;
    std::size_t rubyLogStart = 0;
    bool backlogOnPage = true;
    bool backlogIncludeFont = true;
    // The glyph tag's settings per message layer name (an entry with the defaults on first use).
    std::map<std::string, CGlyphInfo> glyphInfos;
    CPageRecords records;
    PageSink pageSink;
};

} // namespace velmora
