// CBackLog: the pages already read, kept as their tags and fonts and rebuilt on demand in a
// page view (a message layer turned page by page) or a scroll view (a display object).
#pragma once

#include "script/script_block.h"
#include "stage/display_object.h"
#include "stage/font_property.h"
#include "stage/linkable_text_layer.h"
#include "stage/message_state.h"
#include "storage/serializer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CStage;

class CBackLog : public CDisplayObject, public ISerializable {
public:
    using FontStack = CMessageState::FontStack;
    using PageLog = CMessageState::PageLog;
    using TweenList = CTextLayer::TweenInfoList;
    using TextLayerPtr = std::shared_ptr<CLinkableTextLayer>;
    // Plays a recorded voice tag again without recording it anywhere.
    using VoicePlayer = std::function<void(const CScriptBlock& voice)>;

    // More than this many pages and the oldest goes.
    static constexpr std::size_t kMaxPages = 101;

    class CPage : public ISerializable {
    public:
        // Keys: 0 left, 1 top, 2 right, 3 bottom, 4 annotation.
        void serialize(CSerializer& serializer) const override;
        void deserialize(CSerializer& serializer) override;

        // The laid-out text as stored, in the coordinates of the message layer's parent.
        float left = 0.0f;
        float top = 0.0f;
        float right = 0.0f;
        float bottom = 0.0f;
        // Inside the scroll view.
        float displayLeft = 0.0f;
        float displayTop = 0.0f;
        float displayRight = 0.0f;
        float displayBottom = 0.0f;
        std::string annotation;
        TextLayerPtr cache; // the scroll view's copy showing this page, while displayed
        float offset = 0.0f;
    };

    // tweens: the four page-turning lists by their scetween type ("backlog_down_in", ...),
    // which the message state keeps so scetween edits them in one place.
    CBackLog(CStage& stage, CMessageState::TweenMap& tweens, VoicePlayer voicePlayer);
    ~CBackLog() override;

    // The layer the scroll view copies for each page (kept as a clone with its state).
    void setPageTemplate(const std::shared_ptr<CTextLayer>& layer);

    void addPage(const FontStack& pageStartFontStack, const PageLog& pageLog, bool includeFont,
        const std::string& annotation, const std::shared_ptr<CTextLayer>& textLayer);
    // True = refused (no layer, or no page stored).
    bool openPageView(const TextLayerPtr& layer);
    // True = the backlog closed itself (the player paged past the newest page).
    bool turnPage(bool previous, bool next);
    void closeView();
    // True = refused (no page stored).
    bool prepareBind();
    void renderPage(const FontStack& fontStack, const PageLog& pageLog, bool atTop, CTextLayer& layer);
    void clearPages();
    // Engine reset: no view, no page, no margins.
    void reset();

    std::size_t getPageCount() const { return pages_.size(); }
    const CPage& getPage(std::size_t index) const { return pages_[index]; }
    const FontStack& getPageFontStack(std::size_t index) const { return pageFontStacks_[index]; }
    const PageLog& getPageLog(std::size_t index) const { return pageLogs_[index]; }
    std::int32_t getDisplayedMin() const { return displayedMin_; }
    std::int32_t getDisplayedMax() const { return displayedMax_; }
    float getScrollMax() const { return scrollMax_; }
    bool isPageViewOpen() const { return viewLayer_ != nullptr; }
    void setMarginTop(float v) { marginTop_ = v; }
    void setMarginMiddle(float v) { marginMiddle_ = v; }
    void setMarginBottom(float v) { marginBottom_ = v; }

    // ---- the scroll view as a display object
    DisplayObjectPtr clone(bool copyState) const override;
    // Clamped into [scrollMax, 0]; nothing moves while the content fits the view.
    void setTop(float y) override;
    void onProcess(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags,
        const LayerPointer& pointer) override;
    void onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags) override;
    void clearChangeFlags() override;

    // Keys: 7 pages, 1 font stacks, 2 page logs, 3-6 the page-turning lists.
    void serialize(CSerializer& serializer) const override;
    // Replaces everything that is saved; the views are closed first.
    void deserialize(CSerializer& serializer) override;

private:
    const TweenList& tweens(const char* type) const;
    void showPage(std::int32_t index, const TweenList& outgoing, const TweenList& incoming);
    // The scroll view's visible area in this object's coordinates.
    TRectF visibleArea() const;
    void layOutPages();
    bool isVisible(std::size_t index, const TRectF& area) const;
    void makeCache(std::size_t index);
    void releaseCache(std::size_t index) { pages_[index].cache.reset(); }
    void keepVisibleRange(const TRectF& area);
    void releaseAllCaches();

    CStage& stage_;
    CMessageState::TweenMap& tweens_;
    VoicePlayer voicePlayer_;
    TextLayerPtr pageTemplate_;
    std::deque<CPage> pages_;
    std::deque<FontStack> pageFontStacks_;
    std::deque<PageLog> pageLogs_;
    float marginTop_ = 0.0f;
    float marginMiddle_ = 0.0f;
    float marginBottom_ = 0.0f;
    std::int32_t displayedMin_ = -1;
    std::int32_t displayedMax_ = -1;
    float scrollMax_ = 0.0f;
    TextLayerPtr viewLayer_;
};

} // namespace velmora
