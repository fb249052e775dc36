// CBackLog: storing pages, rebuilding one page from its tags, the page view and the save form.
#include "stage/backlog.h"

#include "stage/stage.h"

#include <algorithm>
#include <any>
#include <memory>

namespace velmora {
namespace {

bool isOn(const CScriptBlock& tag, const char* key)
{
    return tag.hasParam(key) && tag.getParam(key) != "0";
}

// `font` with stack "0" replaces the top on screen instead of pushing; the rebuilt page and
// the count of fonts a page needs must do the same, or a later /font pops the wrong one.
bool replacesTop(const CScriptBlock& tag)
{
    return tag.hasParam("stack") && tag.getParam("stack") == "0";
}

bool isFontTag(const std::string& name)
{
    return name == "font" || name == "/font" || name == "fontinit";
}

// How many fonts below the page's own the page closes with /font.
std::size_t fontsNeeded(const CBackLog::PageLog& log)
{
    std::size_t open = 0;
    std::size_t needed = 0;
    for (const CScriptBlock& tag : log) {
        if (tag.getName() == "font" && !replacesTop(tag)) {
            ++open;
        } else if (tag.getName() == "/font") {
            if (open > 0)
                --open;
            else
                ++needed;
        }
    }
    return needed;
}

bool holdsPrint(const CBackLog::PageLog& log)
{
    return std::any_of(
        log.begin(), log.end(), [](const CScriptBlock& tag) { return tag.getName() == "print"; });
}

// The bounds of the laid-out text in the layer's parent coordinates.
TRectF textBounds(CTextLayer& layer)
{
    OutlineList outline;
    layer.appendOutline(outline, CMatrix2D(), true);
    if (outline.empty())
        return TRectF();
    float left = outline[0][0].getX(), right = left, top = outline[0][0].getY(), bottom = top;
    for (const Outline& polygon : outline)
        for (const TPointF& p : polygon) {
            left = std::min(left, p.getX());
            right = std::max(right, p.getX());
            top = std::min(top, p.getY());
            bottom = std::max(bottom, p.getY());
        }
    CMatrix2D local;
    layer.applyLocalTransform(local);
    const TPointF corners[4] = { local.transformPoint(left, top), local.transformPoint(right, top),
        local.transformPoint(right, bottom), local.transformPoint(left, bottom) };
    TRectF box(corners[0].getX(), corners[0].getY(), 1.0f, 1.0f);
    for (const TPointF& p : corners) {
        if (p.getX() < box.getLeft())
            box.setLeft(p.getX());
        if (p.getX() > box.getRight())
            box.setRight(p.getX());
        if (p.getY() < box.getTop())
            box.setTop(p.getY());
        if (p.getY() > box.getBottom())
            box.setBottom(p.getY());
    }
    return box;
}

// The working state of one page rebuild. The page log is only read: every change goes to
// this copy of the font stack, so nothing the loop reads is ever changed or freed under it.
class CPageBuilder {
public:
    CPageBuilder(const CBackLog::FontStack& fonts, bool atTop, CTextLayer& layer,
        const CBackLog::VoicePlayer& voicePlayer)
        : fonts_(fonts)
        , atTop_(atTop)
        , layer_(layer)
        , linkable_(dynamic_cast<CLinkableTextLayer*>(&layer))
        , voicePlayer_(voicePlayer)
    {
        if (atTop_)
            for (CFontProperty& font : fonts_)
                font.top = 0.0f;
        if (!fonts_.empty())
            layer_.setFont(fonts_.back());
    }

    void run(const CBackLog::PageLog& log)
    {
        for (const CScriptBlock& tag : log)
            replay(tag);
        finish();
    }

private:
    void replay(const CScriptBlock& tag)
    {
        const std::string& name = tag.getName();
        if (name == "print")
            print(tag.getParam("data"));
        else if (name == "rt")
            layer_.newLine(isOn(tag, "omitblankline"));
        else if (name == "font")
            openFont(tag);
        else if (name == "/font")
            popFont();
        else if (name == "ruby")
            openRuby(tag);
        else if (name == "/ruby")
            closeRuby();
        else if (name == "voice")
            openVoice(tag);
        else if (name == "/voice")
            closeVoice();
    }

    void print(const std::string& data)
    {
        if (rubyOpen_)
            rubyBase_ += data;
        else
            layer_.printAll(data);
    }

    CFontProperty fontWith(const CScriptBlock& tag) const
    {
        CFontProperty font = layer_.getFont();
        font.applyParams(tag);
        if (atTop_)
            font.top = 0.0f;
        return font;
    }

    void openFont(const CScriptBlock& tag)
    {
        const CFontProperty font = fontWith(tag);
        if (!fonts_.empty() && replacesTop(tag))
            fonts_.back() = font;
        else
            fonts_.push_back(font);
        const bool excluded = tag.hasParam("exclude_backlog") && !tag.getParam("exclude_backlog").empty()
            && tag.getParam("exclude_backlog") != "0";
        if (!excluded)
            layer_.setFont(font);
    }

    void popFont()
    {
        if (fonts_.size() < 2)
            return;
        fonts_.pop_back();
        layer_.setFont(fonts_.back());
    }

    void openRuby(const CScriptBlock& tag)
    {
        if (rubyOpen_)
            return;
        rubyOpen_ = true;
        rubyBase_.clear();
        rubyText_ = tag.getParam("text");
    }

    void closeRuby()
    {
        if (!rubyOpen_)
            return;
        rubyOpen_ = false;
        layer_.addBlock(rubyBase_, rubyText_);
    }

    void openVoice(const CScriptBlock& tag)
    {
        const CFontProperty font = fontWith(tag);
        layer_.setFont(font);
        fonts_.push_back(font);
        ++openVoices_;
        if (!linkable_)
            return;
        // The action keeps copies only: the page and this builder are long gone when it runs.
        linkable_->beginLink([play = voicePlayer_, voice = tag](CLinkableTextLayer& owner) {
            if (play)
                play(voice);
            owner.enableLinks();
        });
    }

    // A /voice without its voice (one the script skipped) must not pop a font that a
    // font tag opened.
    void closeVoice()
    {
        if (openVoices_ == 0)
            return;
        --openVoices_;
        if (linkable_)
            linkable_->endLink();
        popFont();
    }

    // A voice without its end, or a ruby without its close, must not reach past the page:
    // the link ends here and the collected base is shown with its ruby.
    void finish()
    {
        if (rubyOpen_)
            closeRuby();
        if (linkable_ && linkable_->isLinkOpen())
            linkable_->endLink();
        layer_.finishTextTweensAndRelayout();
    }

    CBackLog::FontStack fonts_;
    bool atTop_;
    CTextLayer& layer_;
    CLinkableTextLayer* linkable_;
    const CBackLog::VoicePlayer& voicePlayer_;
    std::size_t openVoices_ = 0;
    bool rubyOpen_ = false;
    std::string rubyBase_;
    std::string rubyText_;
};

} // namespace

// ---- CPage

void CBackLog::CPage::serialize(CSerializer& serializer) const
{
    serializer.serialize(0, left);
    serializer.serialize(1, top);
    serializer.serialize(2, right);
    serializer.serialize(3, bottom);
    serializer.serialize(4, annotation);
}

void CBackLog::CPage::deserialize(CSerializer& serializer)
{
    serializer.deserialize(0, left);
    serializer.deserialize(1, top);
    serializer.deserialize(2, right);
    serializer.deserialize(3, bottom);
    serializer.deserialize(4, annotation);
}

// ---- storing

CBackLog::CBackLog(CStage& stage, CMessageState::TweenMap& tweens, VoicePlayer voicePlayer)
    : stage_(stage)
    , tweens_(tweens)
    , voicePlayer_(std::move(voicePlayer))
{
}

CBackLog::~CBackLog() = default;

void CBackLog::setPageTemplate(const std::shared_ptr<CTextLayer>& layer)
{
    pageTemplate_ = layer ? std::dynamic_pointer_cast<CLinkableTextLayer>(layer->clone(true)) : nullptr;
    if (pageTemplate_)
        pageTemplate_->clear();
}

void CBackLog::addPage(const FontStack& pageStartFontStack, const PageLog& pageLog, bool includeFont,
    const std::string& annotation, const std::shared_ptr<CTextLayer>& textLayer)
{
    if (!holdsPrint(pageLog))
        return;
    if (pages_.size() >= kMaxPages) {
        // A page shown in a view keeps its place: the view's indexes move with the queue.
        releaseCache(0);
        pages_.pop_front();
        pageFontStacks_.pop_front();
        pageLogs_.pop_front();
        if (displayedMin_ > 0)
            --displayedMin_;
        if (displayedMax_ > 0)
            --displayedMax_;
    }
    CPage page;
    if (textLayer) {
        const TRectF box = textBounds(*textLayer);
        page.left = box.getLeft();
        page.top = box.getTop();
        page.right = box.getRight();
        page.bottom = box.getBottom();
    }
    page.annotation = annotation;
    pages_.push_back(std::move(page));
    FontStack& fonts = pageFontStacks_.emplace_back();
    PageLog& log = pageLogs_.emplace_back();
    if (includeFont) {
        log = pageLog;
        const std::size_t count = std::min(fontsNeeded(pageLog) + 1, pageStartFontStack.size());
        fonts.assign(pageStartFontStack.end() - static_cast<std::ptrdiff_t>(count), pageStartFontStack.end());
    } else {
        for (const CScriptBlock& tag : pageLog)
            if (!isFontTag(tag.getName()))
                log.push_back(tag);
    }
    if (!annotation.empty())
        for (CScriptBlock& tag : log)
            if (tag.getName() == "print")
                tag.setParam("annotation", annotation);
}

void CBackLog::clearPages()
{
    pages_.clear();
    pageFontStacks_.clear();
    pageLogs_.clear();
    if (!viewLayer_) {
        displayedMin_ = displayedMax_ = -1;
        scrollMax_ = 0.0f;
    }
}

void CBackLog::reset()
{
    viewLayer_.reset();
    releaseAllCaches();
    clearPages();
    displayedMin_ = displayedMax_ = -1;
    scrollMax_ = 0.0f;
    marginTop_ = marginMiddle_ = marginBottom_ = 0.0f;
    CDisplayObject::setTop(0.0f);
}

void CBackLog::renderPage(const FontStack& fontStack, const PageLog& pageLog, bool atTop, CTextLayer& layer)
{
    CPageBuilder(fontStack, atTop, layer, voicePlayer_).run(pageLog);
}

// ---- the page view

const CBackLog::TweenList& CBackLog::tweens(const char* type) const
{
    return CMessageState::listOf(tweens_, type);
}

bool CBackLog::openPageView(const TextLayerPtr& layer)
{
    if (!layer || pages_.empty())
        return true;
    viewLayer_ = layer;
    // Text left on the viewing layer (a game printing into it) is not part of the page.
    viewLayer_->clearText(TweenList());
    displayedMin_ = static_cast<std::int32_t>(pages_.size()) - 1;
    renderPage(pageFontStacks_.back(), pageLogs_.back(), false, *viewLayer_);
    viewLayer_->startTextTweens(tweens("backlog_down_in"), true);
    return false;
}

void CBackLog::showPage(std::int32_t index, const TweenList& outgoing, const TweenList& incoming)
{
    viewLayer_->clearText(outgoing);
    displayedMin_ = index;
    const std::size_t i = static_cast<std::size_t>(index);
    renderPage(pageFontStacks_[i], pageLogs_[i], false, *viewLayer_);
    viewLayer_->startTextTweens(incoming, true);
}

bool CBackLog::turnPage(bool previous, bool next)
{
    if (!viewLayer_)
        return true;
    // Pages cleared while the view was open: nothing is left to show.
    if (pages_.empty())
        return true;
    displayedMin_ = std::clamp<std::int32_t>(displayedMin_, 0, static_cast<std::int32_t>(pages_.size()) - 1);
    if (previous) {
        if (displayedMin_ > 0)
            showPage(displayedMin_ - 1, tweens("backlog_down_out"), tweens("backlog_down_in"));
        return false;
    }
    if (next) {
        if (displayedMin_ + 1 >= static_cast<std::int32_t>(pages_.size()))
            return true;
        showPage(displayedMin_ + 1, tweens("backlog_up_out"), tweens("backlog_up_in"));
    }
    return false;
}

void CBackLog::closeView()
{
    if (viewLayer_) {
        viewLayer_->clearText(tweens("backlog_up_out"));
        viewLayer_.reset();
        displayedMin_ = -1;
        return;
    }
    releaseAllCaches();
    displayedMin_ = displayedMax_ = -1;
    scrollMax_ = 0.0f;
}

// ---- the save form

namespace {

// Descriptions go through the process-wide serializer extensions as type-erased values: a
// shared description each way, the form the save data's extension writes and reads.
void writeTweens(CSerializer& serializer, std::uint32_t key, const CTextLayer::TweenInfoList& list)
{
    serializer.serialize(key, static_cast<std::uint32_t>(list.size()));
    for (const CTextLayer::CTweenInfo& info : list)
        serializer.serialize(0, std::any(std::make_shared<CTextLayer::CTweenInfo>(info)));
}

void readTweens(CSerializer& serializer, std::uint32_t key, CTextLayer::TweenInfoList& list)
{
    std::uint32_t count = 0;
    serializer.deserialize(key, count);
    list.clear();
    // Each description takes at least a scope record; a count beyond the data is damage.
    const std::uint32_t limit = serializer.getStream().getRemaining();
    for (std::uint32_t i = 0; i < count && i < limit && !serializer.isDamaged(); ++i) {
        std::any target;
        serializer.deserialize(0, target);
        const auto* info = std::any_cast<std::shared_ptr<CTextLayer::CTweenInfo>>(&target);
        list.push_back(info && *info ? **info : CTextLayer::CTweenInfo {});
    }
}

constexpr const char* kTweenTypes[4]
    = { "backlog_down_in", "backlog_down_out", "backlog_up_in", "backlog_up_out" };

} // namespace

void CBackLog::serialize(CSerializer& serializer) const
{
    serializer.serialize(7, pages_);
    serializer.serialize(1, pageFontStacks_);
    serializer.serialize(2, pageLogs_);
    for (std::uint32_t i = 0; i < 4; ++i)
        writeTweens(serializer, 3 + i, tweens(kTweenTypes[i]));
}

void CBackLog::deserialize(CSerializer& serializer)
{
    closeView();
    releaseAllCaches();
    displayedMin_ = displayedMax_ = -1;
    scrollMax_ = 0.0f;
    clearPages();
    serializer.deserialize(7, pages_);
    serializer.deserialize(1, pageFontStacks_);
    serializer.deserialize(2, pageLogs_);
    for (std::uint32_t i = 0; i < 4; ++i) {
        TweenList list;
        readTweens(serializer, 3 + i, list);
        if (list.empty())
            tweens_.erase(kTweenTypes[i]);
        else
            tweens_[kTweenTypes[i]] = std::move(list);
    }
    // The three queues describe the same pages: damaged data must not leave them uneven.
    std::size_t count = std::min({ pages_.size(), pageFontStacks_.size(), pageLogs_.size() });
    pages_.resize(count);
    pageFontStacks_.resize(count);
    pageLogs_.resize(count);
    while (pages_.size() > kMaxPages) {
        pages_.pop_front();
        pageFontStacks_.pop_front();
        pageLogs_.pop_front();
    }
    for (CPage& page : pages_)
        page.cache.reset();
}

} // namespace velmora
