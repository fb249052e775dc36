// CBackLog's scroll view: every page one below the other, only the visible ones built.
#include "stage/backlog.h"
#include "stage/stage.h"

#include <algorithm>

namespace velmora {

// Returns true, meaning refused, only when no page is stored. Otherwise it drops every cached page
// layer, sets both displayed indices to -1 and closes the page view, so the next onProcess finds
// both indices negative and lays all pages out afresh.
bool CBackLog::prepareBind()
{
    if (pages_.empty())
        return true;
    releaseAllCaches();
    displayedMin_ = displayedMax_ = -1;
    scrollMax_ = 0.0f;
    viewLayer_.reset();
    return false;
}

DisplayObjectPtr CBackLog::clone(bool copyState) const
{
    // The backlog is one object per interpreter; a copy of its layer shows nothing of it.
    return CDisplayObject::clone(copyState);
}

// scrollMax_ is min(0, area height - content height), so it is zero or negative. For example, an
// area 600 high and content 1000 high give -400, so setTop(-500) becomes -400 and setTop(50)
// becomes 0.
void CBackLog::setTop(float y)
{
    if (scrollMax_ >= 0.0f)
        return;
    CDisplayObject::setTop(std::clamp(y, scrollMax_, 0.0f));
}

// The renderer's size, less the stage matrix's translation on each side, is mapped back through
// the inverse of this object's world matrix. For example, a 1280x720 renderer with tx 40 and ty 0
// gives x 40..1239. Without a renderer, or with no positive size, the result is an empty rect.
TRectF CBackLog::visibleArea() const
{
    const RendererPtr& renderer = stage_.getRenderer();
    if (!renderer)
        return TRectF();
    const CMatrix2D& stageMatrix = stage_.getStageMatrix();
    const float offsetX = stageMatrix.getTx();
    const float offsetY = stageMatrix.getTy();
    const float width = static_cast<float>(renderer->getWidth()) - 2.0f * offsetX;
    const float height = static_cast<float>(renderer->getHeight()) - 2.0f * offsetY;
    if (width <= 0.0f || height <= 0.0f)
        return TRectF();
    // This pass's matrix: the top may have just moved.
    CMatrix2D world = getParentMatrix();
    applyLocalTransform(world);
    const CMatrix2D inverse = world.inverse();
    const TPointF corners[4]
        = { inverse.transformPoint(offsetX, offsetY), inverse.transformPoint(offsetX + width - 1.0f, offsetY),
              inverse.transformPoint(offsetX + width - 1.0f, offsetY + height - 1.0f),
              inverse.transformPoint(offsetX, offsetY + height - 1.0f) };
    // The rect starts at the first corner, and the loop widens it to the bounding box of all four,
    // so a rotated or flipped matrix still yields an upright area.
    TRectF area(corners[0].getX(), corners[0].getY(), 1.0f, 1.0f);
    for (const TPointF& p : corners) {
        if (p.getX() < area.getLeft())
            area.setLeft(p.getX());
        if (p.getX() > area.getRight())
            area.setRight(p.getX());
        if (p.getY() < area.getTop())
            area.setTop(p.getY());
        if (p.getY() > area.getBottom())
            area.setBottom(p.getY());
    }
    return area;
}

// Pages are stacked from marginTop_, each keeping its stored height and horizontal extent, with a
// gap of 1 + marginMiddle_. With marginTop 10, marginMiddle 5 and heights 100 and 50, the pages
// span 10..110 and 116..166, and content is 172 + marginBottom_. The pages must not be empty,
// which onProcess ensures.
void CBackLog::layOutPages()
{
    float y = marginTop_;
    for (CPage& page : pages_) {
        const float height = page.bottom - page.top;
        page.offset = y;
        page.displayLeft = page.left;
        page.displayRight = page.right;
        page.displayTop = y;
        page.displayBottom = y + height;
        y += height + 1.0f + marginMiddle_;
    }
    const float content = y + marginBottom_;
    // The range starts at the newest page, and its cache is built, so that keepVisibleRange grows
    // the range outward from it.
    displayedMin_ = displayedMax_ = static_cast<std::int32_t>(pages_.size()) - 1;
    makeCache(pages_.size() - 1);
    const TRectF area = visibleArea();
    scrollMax_ = std::min(0.0f, area.getHeight() - content);
    // Scrolling to scrollMax_ puts the newest page's bottom at the bottom of the view.
    setTop(scrollMax_);
}

// Touching edges count as visible.
bool CBackLog::isVisible(std::size_t index, const TRectF& area) const
{
    const CPage& page = pages_[index];
    return page.displayBottom >= area.getTop() && page.displayTop <= area.getBottom()
        && page.displayRight >= area.getLeft() && page.displayLeft <= area.getRight();
}

// Nothing happens if the page is already cached or no template is set. The clone keeps the
// template's state, loses its text, replays this page's font stack and tag log from the top, and
// is placed at the page's offset.
void CBackLog::makeCache(std::size_t index)
{
    CPage& page = pages_[index];
    if (page.cache || !pageTemplate_)
        return;
    auto copy = std::dynamic_pointer_cast<CLinkableTextLayer>(pageTemplate_->clone(true));
    if (!copy)
        return;
    copy->clear();
    renderPage(pageFontStacks_[index], pageLogs_[index], true, *copy);
    copy->setTop(page.offset);
    page.cache = std::move(copy);
}

void CBackLog::releaseAllCaches()
{
    for (CPage& page : pages_)
        page.cache.reset();
}

void CBackLog::keepVisibleRange(const TRectF& area)
{
    const auto last = static_cast<std::int32_t>(pages_.size()) - 1;
    // The clamps bring the range back inside 0..last when the page count has shrunk since the last
    // pass.
    displayedMin_ = std::clamp(displayedMin_, 0, last);
    displayedMax_ = std::clamp(displayedMax_, displayedMin_, last);
    auto visible = [&](std::int32_t i) { return isVisible(static_cast<std::size_t>(i), area); };
    auto release = [&](std::int32_t i) { releaseCache(static_cast<std::size_t>(i)); };
    // Each end is shrunk past invisible pages, whose caches are released, but at least one index
    // is always left.
    while (displayedMin_ < displayedMax_ && !visible(displayedMin_))
        release(displayedMin_++);
    while (displayedMax_ > displayedMin_ && !visible(displayedMax_))
        release(displayedMax_--);
    // Reached after a jump scroll, for example from range 7..9 to pages 3..5 being visible. The
    // scan finds 3, page 9's cache is released, the range restarts at 3..3 and then grows to 3..5.
    if (!visible(displayedMin_)) {
        std::int32_t first = 0;
        while (first <= last && !visible(first))
            ++first;
        if (first > last)
            return; // nothing meets the view (scrolled out by a script)
        release(displayedMin_);
        displayedMin_ = displayedMax_ = first;
    }
    makeCache(static_cast<std::size_t>(displayedMin_));
    while (displayedMin_ > 0 && visible(displayedMin_ - 1))
        makeCache(static_cast<std::size_t>(--displayedMin_));
    while (displayedMax_ < last && visible(displayedMax_ + 1))
        makeCache(static_cast<std::size_t>(++displayedMax_));
}

void CBackLog::onProcess(const CMatrix2D&, float alpha, std::uint32_t, const LayerPointer& pointer)
{
    // The page view draws into its message layer; this object is only the scroll view.
    if (viewLayer_ || pages_.empty())
        return;
    // Layout waits for the first pass after prepareBind, so margins set before that pass still
    // apply.
    if (displayedMin_ < 0 && displayedMax_ < 0)
        layOutPages();
    keepVisibleRange(visibleArea());
    if (displayedMin_ < 0)
        return;
    CMatrix2D world = getParentMatrix();
    applyLocalTransform(world);
    // Pinned: a link's action may clear or replace the pages while they are processed.
    std::vector<TextLayerPtr> caches;
    for (std::int32_t i = displayedMin_; i <= displayedMax_; ++i)
        if (const TextLayerPtr& cache = pages_[static_cast<std::size_t>(i)].cache)
            caches.push_back(cache);
    for (const TextLayerPtr& cache : caches)
        cache->process(world, alpha, pointer);
}

void CBackLog::onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t)
{
    if (viewLayer_ || displayedMin_ < 0)
        return;
    const auto last = static_cast<std::int32_t>(pages_.size()) - 1;
    // The bound on last keeps the loop inside the deque if pages were removed after the range was
    // set.
    for (std::int32_t i = displayedMin_; i <= displayedMax_ && i <= last; ++i)
        if (const TextLayerPtr& cache = pages_[static_cast<std::size_t>(i)].cache)
            cache->render(worldMatrix, alpha);
}

void CBackLog::clearChangeFlags()
{
    // The cached page layers are processed and rendered only from this object, so their flags are
    // reset here along with its own.
    CDisplayObject::clearChangeFlags();
    for (CPage& page : pages_)
        if (page.cache)
            page.cache->clearChangeFlags();
}

} // namespace velmora
