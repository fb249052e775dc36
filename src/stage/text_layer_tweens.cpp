// CTextLayer text tweens: reveal order, per-character and per-block tweens, clearing.
#include "stage/layer_tween.h"
#include "stage/text_layer.h"
#include "stage/tween_table.h"

#include <algorithm>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

namespace velmora {

namespace {

using Info = CTextLayer::CTweenInfo;

bool isAnimated(std::int32_t kind)
{
    // Depends on the kinds from KIND_LEFT to KIND_ROTATE being declared in a row; other kinds get
    // no tween.
    return kind >= Info::KIND_LEFT && kind <= Info::KIND_ROTATE;
}

float propertyOf(const IDisplayObject& object, std::int32_t kind)
{
    switch (kind) {
    case Info::KIND_LEFT:
        return object.getLeft();
    case Info::KIND_TOP:
        return object.getTop();
    case Info::KIND_ALPHA:
        return object.getAlpha();
    case Info::KIND_XSCALE:
        return object.getXScale();
    case Info::KIND_YSCALE:
        return object.getYScale();
    default:
        // Every kind not matched above reads and writes rotation, here and in setProperty.
        return object.getRotate();
    }
}

void setProperty(IDisplayObject& object, std::int32_t kind, float value)
{
    switch (kind) {
    case Info::KIND_LEFT:
        object.setLeft(value);
        break;
    case Info::KIND_TOP:
        object.setTop(value);
        break;
    case Info::KIND_ALPHA:
        object.setAlpha(value);
        break;
    case Info::KIND_XSCALE:
        object.setXScale(value);
        break;
    case Info::KIND_YSCALE:
        object.setYScale(value);
        break;
    default:
        object.setRotate(value);
        break;
    }
}

// Script values reach here unchecked: a negative time must not become a tween of 49 days
// that holds the click wait forever.
std::uint32_t milliseconds(double value)
{
    // Fractions are truncated, so 12.9 gives 12. NaN fails the comparison and gives 0.
    return value > 0.0 ? std::uint32_t(value) : 0u;
}

std::int32_t startTween(const std::shared_ptr<IDisplayObject>& target, const Info& info, std::uint32_t delay)
{
    const std::int32_t kind = info.kind;
    const float current = propertyOf(*target, kind);
    const float moved = current + info.diff;
    // An incoming tween first jumps to current+diff, then returns to the laid-out value. For
    // example, top 100 with diff 30 runs from 130 to 100. An outgoing one runs from 100 to 130.
    const float from = info.outgoing ? current : moved;
    const float to = info.outgoing ? moved : current;
    if (!info.outgoing)
        setProperty(*target, kind, from);
    auto tween = std::make_unique<CLayerTween>(
        target, [kind](IDisplayObject& o, float v) { setProperty(o, kind, v); }, from, to,
        milliseconds(info.time), delay);
    tween->tween().setEase(info.ease);
    tween->tween().setYoyoCount(info.yoyo);
    return registerTween(std::move(tween));
}

template <typename T> void shuffle(std::vector<T>& values, boost::random::mt19937& generator)
{
    // A Fisher–Yates shuffle: each slot from the end swaps with a random slot at or before it.
    for (std::size_t i = values.size(); i > 1; --i) {
        boost::random::uniform_int_distribution<std::size_t> pick(0, i - 1);
        std::swap(values[i - 1], values[pick(generator)]);
    }
}

} // namespace

CTextLayer::CRevealOrder CTextLayer::collectRevealOrder() const
{
    CRevealOrder order;
    std::vector<float> everyBlock;
    float before = 0.0f;
    float next = 0.0f;
    for (const LinePtr& l : lines_) {
        for (const BlockPtr& b : l->blocks) {
            if (b->spacer)
                continue;
            // everyBlock holds the count of characters before each block across all lines. For
            // example, blocks of 2 and 3 characters give 0 and 2.
            everyBlock.push_back(before);
            before += float(b->chars.size());
            // Blocks revealed earlier are skipped, as are blocks without any numbered character.
            if (b->firstChar < revealedFrom_ || b->lastChar < b->firstChar)
                continue;
            order.blocks.push_back(b);
            const float first = next;
            for (std::size_t i = 0; i < b->chars.size(); ++i)
                order.textOrder.push_back(next++);
            const float step
                = b->rubyChars.empty() ? 0.0f : float(b->chars.size()) / float(b->rubyChars.size());
            for (std::size_t i = 0; i < b->rubyChars.size(); ++i)
                order.rubyOrder.push_back(first + float(i) * step);
        }
    }
    // New blocks take their numbers from the front of the whole text's sequence.
    order.blockOrder.assign(everyBlock.begin(),
        everyBlock.begin() + std::ptrdiff_t(std::min(everyBlock.size(), order.blocks.size())));
    return order;
}

void CTextLayer::startTweens(
    const TweenInfoList& tweens, const CRevealOrder& order, std::set<std::int32_t>& ids)
{
    CRevealOrder shuffled;
    // One shuffle per call is shared by every random-delay tween. The seed grows per call, so
    // successive pages differ.
    if (std::any_of(tweens.begin(), tweens.end(), [](const Info& i) { return i.randomDelay; })) {
        boost::random::mt19937 generator(shuffleSeed_++);
        shuffled = order;
        shuffle(shuffled.textOrder, generator);
        shuffle(shuffled.rubyOrder, generator);
        shuffle(shuffled.blockOrder, generator);
    }
    for (const Info& info : tweens) {
        if (!isAnimated(info.kind))
            continue;
        const CRevealOrder& numbers = info.randomDelay ? shuffled : order;
        const double step = info.delay;
        std::size_t text = 0;
        std::size_t ruby = 0;
        for (std::size_t i = 0; i < order.blocks.size(); ++i) {
            const COneBlock& block = *order.blocks[i];
            if (info.entire) {
                const float number = i < numbers.blockOrder.size() ? numbers.blockOrder[i] : 0.0f;
                // Each block's delay is the tween's delay times its number.
                ids.insert(startTween(order.blocks[i], info, milliseconds(step * number)));
                continue;
            }
            for (const CharPtr& c : block.chars) {
                // The text and ruby counters follow order.blocks, in the same order
                // collectRevealOrder filled the lists. Characters without an image still use up a
                // number.
                const float number = numbers.textOrder[text++];
                if (c->image)
                    ids.insert(startTween(c, info, milliseconds(step * number)));
            }
            for (const CharPtr& c : block.rubyChars) {
                const float number = numbers.rubyOrder[ruby++];
                ids.insert(startTween(c, info, milliseconds(std::int64_t(step * number))));
            }
        }
    }
}

void CTextLayer::startTextTweens(const TweenInfoList& tweens, bool onlyNew)
{
    // Layout comes first because startTween reads each object's current position as its target.
    layout();
    if (!onlyNew)
        revealedFrom_ = 0;
    // Ended ids are dropped so the set does not grow with every page.
    std::erase_if(textTweens_, [](std::int32_t id) { return !hasTween(id); });
    startTweens(tweens, collectRevealOrder(), textTweens_);
    // The next call with onlyNew reveals only characters printed after this point.
    revealedFrom_ = charCount_;
}

void CTextLayer::finishTextTweens()
{
    for (std::int32_t id : textTweens_)
        finishTween(id);
    textTweens_.clear();
}

void CTextLayer::finishTextTweensAndRelayout()
{
    finishTextTweens();
    // Forces the next layout() to set line positions and entire properties again.
    laidOut_ = false;
}

bool CTextLayer::isTextTweenDone() const
{
    return std::none_of(textTweens_.begin(), textTweens_.end(), [](std::int32_t id) { return hasTween(id); });
}

bool CTextLayer::isClearTweenDone() const
{
    return std::none_of(
        clearTweens_.begin(), clearTweens_.end(), [](std::int32_t id) { return hasTween(id); });
}

void CTextLayer::clearText(const TweenInfoList& clearTweens)
{
    // A fresh, empty page has nothing to clear.
    if (charCount_ == 0 && currentLine_ == 0)
        return;
    finishTextTweens();
    // Clear tweens of an earlier page are stopped, not finished.
    for (std::int32_t id : clearTweens_)
        stopTween(id);
    clearTweens_.clear();
    clearingLines_.clear();
    // The click-wait glyph belongs to the page being shown, not to the one leaving.
    detachGlyph(lines_);
    if (!clearTweens.empty()) {
        layout();
        revealedFrom_ = 0;
        startTweens(clearTweens, collectRevealOrder(), clearTweens_);
        // The old lines move to clearingLines_ so the clear tweens can run on them after resetText
        // starts the new page.
        clearingLines_ = std::move(lines_);
    }
    resetText();
}

void CTextLayer::clear()
{
    clearText({});
}

void CTextLayer::resetText()
{
    lines_.clear();
    // One empty line is always kept, so line() has a target. Text tweens are not cleared here.
    lines_.push_back(createLine());
    lineTop_ = 0.0f;
    currentLine_ = 0;
    charCount_ = 0;
    revealedFrom_ = 0;
    laidOut_ = false;
}

} // namespace velmora
