// CTextLayer: construction, settings, the drawing passes and copies of message text.
#include "stage/text_layer.h"

#include "stage/tween_table.h"

namespace velmora {

// Picks the encoding from the font renderer when there is one, converts the font's default faces
// to it, fills the prohibited sets from it and opens one empty line, so that currentLine_ = 0
// already indexes a real line.
CTextLayer::CTextLayer(RendererPtr renderer, std::shared_ptr<CFontRenderer> fontRenderer)
    : renderer_(std::move(renderer))
    , fontRenderer_(std::move(fontRenderer))
{
    encoding_ = fontRenderer_ ? fontRenderer_->getEncoding() : CFont::defaultEncoding();
    font_.convertDefaultFaces(encoding_);
    // Must follow the encoding assignment: resetProhibit reads encoding_ to choose the default
    // sets.
    resetProhibit();
    // line() indexes lines_[currentLine_] without a check, so the layer is never left with no
    // line.
    lines_.push_back(createLine());
}

CTextLayer::~CTextLayer() = default;

// ---- settings

void CTextLayer::setEncoding(std::int32_t encoding)
{
    encoding_ = encoding;
    // The font renderer keeps its own encoding, so both sides are changed together.
    if (fontRenderer_)
        fontRenderer_->setEncoding(encoding);
    // Marks the renderer's face as stale, so the next font selection re-selects it even when face,
    // size and style are unchanged.
    fontFailed_ = true;
    font_.convertDefaultFaces(encoding);
    // Runs after encoding_ is set, so the defaults come from the new encoding and any custom
    // prohibited sets are dropped.
    resetProhibit();
}

void CTextLayer::setProhibit(const std::set<std::string>& head, const std::set<std::string>& foot)
{
    // An empty argument means the default for the current encoding, so an empty prohibited set
    // can't be set this way; setProhibit({}, {}) is exactly resetProhibit.
    headProhibited_ = head.empty() ? defaultHeadProhibited(encoding_) : head;
    footProhibited_ = foot.empty() ? defaultFootProhibited(encoding_) : foot;
}

void CTextLayer::resetProhibit()
{
    setProhibit({}, {});
}

void CTextLayer::setIndent(const std::map<std::string, std::string>& pairs, std::int32_t mode, bool nest)
{
    indentPairs_ = pairs;
    indentMode_ = mode;
    indentNest_ = nest;
}

void CTextLayer::setWordParts(const std::set<std::string>& parts)
{
    wordParts_ = parts;
}

void CTextLayer::setFont(const CFontProperty& font)
{
    font_ = font;
    // The next layout() recomputes positions; process, render, extendBounds and appendOutline each
    // call layout() first, so the new font takes effect on the next pass.
    laidOut_ = false;
}

// ---- drawing

void CTextLayer::process(const CMatrix2D& parentMatrix, float parentAlpha, const LayerPointer& pointer)
{
    // Layout runs before the base pass so the lines already have their positions when onProcess
    // walks them.
    layout();
    CDisplayObject::process(parentMatrix, parentAlpha, pointer);
}

void CTextLayer::render(const CMatrix2D& parentMatrix, float parentAlpha)
{
    layout();
    CDisplayObject::render(parentMatrix, parentAlpha);
}

void CTextLayer::onProcess(
    const CMatrix2D& worldMatrix, float alpha, std::uint32_t, const LayerPointer& pointer)
{
    // Lines still animating out are visited before the current text, so during a clear both sets
    // are processed and the new text draws over the old.
    for (const LinePtr& l : clearingLines_)
        l->process(worldMatrix, alpha, pointer);
    for (const LinePtr& l : lines_)
        l->process(worldMatrix, alpha, pointer);
}

void CTextLayer::onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t)
{
    // Only drawing is skipped: onProcess still walks the lines, so pointer handling continues
    // while the text is hidden.
    if (!font_.visible)
        return;
    for (const LinePtr& l : clearingLines_)
        l->render(worldMatrix, alpha);
    for (const LinePtr& l : lines_)
        l->render(worldMatrix, alpha);
}

void CTextLayer::clearChangeFlags()
{
    CDisplayObject::clearChangeFlags();
    // Flags are cleared down the same tree the passes walk: lines, blocks, characters and their
    // images.
    for (const LinePtr& l : clearingLines_)
        l->clearChangeFlags();
    for (const LinePtr& l : lines_)
        l->clearChangeFlags();
}

void CTextLayer::extendBounds(TRectF& rect, const CMatrix2D& matrix, bool matrixIsFinal)
{
    layout();
    // Every line is measured against the one matrix outlineMatrix returns for this layer, each
    // with matrixIsFinal false.
    const CMatrix2D m = outlineMatrix(matrix, matrixIsFinal);
    for (const LinePtr& l : clearingLines_)
        l->extendBounds(rect, m, false);
    for (const LinePtr& l : lines_)
        l->extendBounds(rect, m, false);
}

void CTextLayer::appendOutline(OutlineList& polygons, const CMatrix2D& matrix, bool matrixIsFinal)
{
    layout();
    const CMatrix2D m = outlineMatrix(matrix, matrixIsFinal);
    for (const LinePtr& l : clearingLines_)
        l->appendOutline(polygons, m, false);
    for (const LinePtr& l : lines_)
        l->appendOutline(polygons, m, false);
}

void CTextLayer::COneLine::onProcess(
    const CMatrix2D& worldMatrix, float alpha, std::uint32_t, const LayerPointer& pointer)
{
    for (const BlockPtr& b : blocks)
        b->process(worldMatrix, alpha, pointer);
    // The click-wait glyph holder is visited after the blocks, so it draws on top of the line.
    if (attached)
        attached->process(worldMatrix, alpha, pointer);
}

void CTextLayer::COneLine::onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t)
{
    for (const BlockPtr& b : blocks)
        b->render(worldMatrix, alpha);
    if (attached)
        attached->render(worldMatrix, alpha);
}

void CTextLayer::COneLine::clearChangeFlags()
{
    CDisplayObject::clearChangeFlags();
    for (const BlockPtr& b : blocks)
        b->clearChangeFlags();
    if (attached)
        attached->clearChangeFlags();
}

void CTextLayer::COneBlock::onProcess(
    const CMatrix2D& worldMatrix, float alpha, std::uint32_t, const LayerPointer& pointer)
{
    for (const CharPtr& c : chars)
        c->process(worldMatrix, alpha, pointer);
    // Ruby characters come after the text characters, so ruby draws over the text beneath it.
    for (const CharPtr& c : rubyChars)
        c->process(worldMatrix, alpha, pointer);
    if (attached)
        attached->process(worldMatrix, alpha, pointer);
}

void CTextLayer::COneBlock::onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t)
{
    for (const CharPtr& c : chars)
        c->render(worldMatrix, alpha);
    for (const CharPtr& c : rubyChars)
        c->render(worldMatrix, alpha);
    if (attached)
        attached->render(worldMatrix, alpha);
}

void CTextLayer::COneBlock::clearChangeFlags()
{
    CDisplayObject::clearChangeFlags();
    for (const CharPtr& c : chars)
        c->clearChangeFlags();
    for (const CharPtr& c : rubyChars)
        c->clearChangeFlags();
    if (attached)
        attached->clearChangeFlags();
}

void CTextLayer::COneChar::onProcess(
    const CMatrix2D& worldMatrix, float alpha, std::uint32_t, const LayerPointer& pointer)
{
    // A character without an image, such as a space, still takes its advance but draws nothing.
    if (image)
        image->process(worldMatrix, alpha, pointer);
}

void CTextLayer::COneChar::onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t)
{
    if (image)
        image->render(worldMatrix, alpha);
}

void CTextLayer::COneChar::clearChangeFlags()
{
    CDisplayObject::clearChangeFlags();
    if (image)
        image->clearChangeFlags();
}

// ---- copies

DisplayObjectPtr CTextLayer::clone(bool copyState) const
{
    // Both copies share the same renderer and font renderer objects; clone(false) returns a fresh
    // layer with one empty line and default settings.
    auto copy = std::make_shared<CTextLayer>(renderer_, fontRenderer_);
    if (copyState)
        copyTextState(*copy);
    return copy;
}

void CTextLayer::copyTextState(CTextLayer& copy) const
{
    // The copy shows the text as it ends: running reveal tweens animate the original's
    // characters and would leave the copy's half drawn.
    for (std::int32_t id : textTweens_)
        finishTween(id);
    copy.copyDisplayState(*this);
    copy.font_ = font_;
    copy.encoding_ = encoding_;
    copy.headProhibited_ = headProhibited_;
    copy.footProhibited_ = footProhibited_;
    copy.indentPairs_ = indentPairs_;
    copy.indentMode_ = indentMode_;
    copy.indentNest_ = indentNest_;
    copy.wordParts_ = wordParts_;
    copy.indentClosers_ = indentClosers_;
    copy.indentPositions_ = indentPositions_;
    copy.currentLine_ = currentLine_;
    copy.lineTop_ = lineTop_;
    // The copy's constructor opened one line; it is dropped so the copied lines match the original
    // one to one and currentLine_ keeps indexing the same line.
    copy.lines_.clear();
    for (const LinePtr& l : lines_)
        copy.lines_.push_back(std::dynamic_pointer_cast<COneLine>(l->clone(true)));
    copy.lineBroken_ = lineBroken_;
    copy.pushedBack_ = pushedBack_;
    copy.charCount_ = charCount_;
    // Clearing lines, the tween id sets and laidOut_ are not copied, so the copy has no running
    // tweens and lays itself out on its first pass.
    copy.revealedFrom_ = revealedFrom_;
}

DisplayObjectPtr CTextLayer::COneLine::clone(bool copyState) const
{
    auto copy = std::make_shared<COneLine>();
    // Without state the line is empty; with state, the attached glyph holder is still not copied.
    if (!copyState)
        return copy;
    copy->copyDisplayState(*this);
    for (const BlockPtr& b : blocks)
        copy->blocks.push_back(std::dynamic_pointer_cast<COneBlock>(b->clone(true)));
    copy->width = width;
    copy->height = height;
    copy->charCount = charCount;
    return copy;
}

namespace {

// Deep-copies a row of characters, keeping its order and size; each clone is cast back to
// COneChar.
std::vector<CTextLayer::CharPtr> cloneRow(const std::vector<CTextLayer::CharPtr>& row)
{
    std::vector<CTextLayer::CharPtr> out;
    out.reserve(row.size());
    for (const CTextLayer::CharPtr& c : row)
        out.push_back(std::dynamic_pointer_cast<CTextLayer::COneChar>(c->clone(true)));
    return out;
}

} // namespace

DisplayObjectPtr CTextLayer::COneBlock::clone(bool copyState) const
{
    auto copy = std::make_shared<COneBlock>();
    // The block's attached holder is not carried over, whichever copyState is.
    if (!copyState)
        return copy;
    copy->copyDisplayState(*this);
    copy->text = text;
    copy->chars = cloneRow(chars);
    copy->rubyChars = cloneRow(rubyChars);
    copy->width = width;
    copy->height = height;
    copy->style = style;
    copy->kinsoku = kinsoku;
    copy->firstChar = firstChar;
    copy->lastChar = lastChar;
    copy->spacer = spacer;
    return copy;
}

DisplayObjectPtr CTextLayer::COneChar::clone(bool copyState) const
{
    auto copy = std::make_shared<COneChar>();
    if (copyState)
        copy->copyCharState(*this);
    return copy;
}

// Derived characters call this from their own clone so the base fields and display state are
// copied the same way.
void CTextLayer::COneChar::copyCharState(const COneChar& other)
{
    copyDisplayState(other);
    code = other.code;
    number = other.number;
    advance = other.advance;
    // The image is cloned rather than shared, so tweening the copy's glyph leaves the original's
    // alone; a null image stays null.
    image = other.image ? std::dynamic_pointer_cast<ILayer>(other.image->clone(true)) : nullptr;
}

} // namespace velmora
