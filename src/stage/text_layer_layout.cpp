// CTextLayer layout: blocks and words, ruby spreading, kinsoku line breaking, indents, alignment.
#include "base/log.h"
#include "stage/text_layer.h"

#include <algorithm>

namespace velmora {

namespace {

// Byte limits on one block built by nextBlockLength: a run of word parts may reach 1023 bytes, an
// ASCII word 1022 letters.
constexpr std::size_t kMaxWordPartsBlock = 1023;
constexpr std::size_t kMaxAsciiWord = 1022;

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Each character after the previous one plus a gap; the first one gap from 0.
void placeRow(const std::vector<CTextLayer::CharPtr>& row, float y, float gap)
{
    float x = gap;
    for (const CTextLayer::CharPtr& c : row) {
        c->setLeft(x);
        c->setTop(y);
        // advance already holds the glyph width plus kerning. With advances of 20 and a gap of 5,
        // lefts fall at 5, 30 and 55.
        x += c->advance + gap;
    }
}

} // namespace

// ---- print and blocks

std::int32_t CTextLayer::print(std::string_view text, std::string& rest)
{
    // Returns charCount_ when everything is printed. On a negative result, rest receives the text
    // from the failed block onward, and the blocks before it stay on the layer.
    rest.clear();
    while (!text.empty()) {
        const std::size_t length = nextBlockLength(text);
        const std::int32_t result = addBlock(text.substr(0, length), {});
        if (result < 0) {
            rest.assign(text);
            return result;
        }
        text.remove_prefix(length);
    }
    return charCount_;
}

// Any unprinted remainder is dropped.
std::int32_t CTextLayer::printAll(std::string_view text)
{
    std::string rest;
    return print(text, rest);
}

std::size_t CTextLayer::nextBlockLength(std::string_view text) const
{
    const std::size_t first = characterLength(text, encoding_);
    // With word parts defined, a block is a run of characters that are all in wordParts_. A first
    // character outside the set forms a block alone; the first character counts even if it passes
    // the byte limit.
    if (!wordParts_.empty()) {
        if (!wordParts_.count(std::string(text.substr(0, first))))
            return first;
        std::size_t length = first;
        while (length < text.size()) {
            const std::size_t next = characterLength(text.substr(length), encoding_);
            if (length + next > kMaxWordPartsBlock)
                break;
            if (!wordParts_.count(std::string(text.substr(length, next))))
                break;
            length += next;
        }
        return length;
    }
    // Without word parts, only ASCII letters join up. For example, "Hello world" splits into
    // "Hello", " ", "world".
    if (first > 1 || !isAsciiLetter(text[0]))
        return first;
    std::size_t length = 1;
    while (length < text.size() && length < kMaxAsciiWord && isAsciiLetter(text[length]))
        ++length;
    return length;
}

std::int32_t CTextLayer::addBlock(std::string_view text, std::string_view ruby)
{
    // An explicit line break always starts a new line, even when the current one is empty.
    if (text == "\n") {
        newLine(false);
        return charCount_;
    }
    // createBlock advances charCount_ through fillChar and clears lineBroken_, so both are saved
    // here to be restored on failure.
    const std::int32_t before = charCount_;
    const bool wasBroken = lineBroken_;
    const BlockPtr block = createBlock(text, ruby);
    std::int32_t failure = 0;
    // A block wider than the whole text area fits on no line, so it fails before any placing.
    if (block->width > font_.width)
        failure = PRINT_TOO_WIDE;
    else if (placeBlock(block))
        failure = PRINT_OVERFLOW;
    if (failure != 0) {
        // Nothing of this block is on the layer: its numbers and the line state are unused.
        charCount_ = before;
        lineBroken_ = wasBroken;
        return failure;
    }
    // Indents open or close only once the block has really been placed.
    openOrCloseIndent(*block);
    return charCount_;
}

void CTextLayer::openOrCloseIndent(const COneBlock& block)
{
    if (block.kinsoku & KINSOKU_INDENT_OPEN) {
        // indentMode_ 0 lets an opener open an indent anywhere. Otherwise the current line may
        // hold at most indentMode_ characters; for example, 1 admits only an opener that starts a
        // line.
        const bool beyondRange = indentMode_ != 0 && indentMode_ < line().charCount;
        // While an indent is open, a further opener adds another only when indentNest_ is set.
        const bool nestedWithoutNest = !indentClosers_.empty() && !indentNest_;
        if (beyondRange || nestedWithoutNest)
            return;
        // The position is the line width after the opener, so wrapped lines start just after it.
        // The matching closer is remembered for setBlockFlags.
        indentPositions_.push_back(line().width);
        indentClosers_.push_back(indentPairs_[block.text]);
    } else if ((block.kinsoku & KINSOKU_INDENT_CLOSE) && !indentClosers_.empty()) {
        // Positions and closers are parallel stacks and are always popped together.
        indentClosers_.pop_back();
        indentPositions_.pop_back();
    }
}

CTextLayer::LinePtr CTextLayer::createLine()
{
    auto line = std::make_shared<COneLine>();
    // A new line starts at the font's line height, so an empty line still takes space.
    line->height = font_.getLineHeight();
    return line;
}

CTextLayer::BlockPtr CTextLayer::createBlock(std::string_view text, std::string_view ruby)
{
    auto block = std::make_shared<COneBlock>();
    block->text.assign(text);
    block->style = font_.style;
    // firstChar is taken before fillRow numbers characters and lastChar after it. A block that
    // gets no characters therefore ends with lastChar below firstChar. Ruby characters take
    // numbers too.
    block->firstChar = charCount_;
    const std::vector<std::string_view> characters = splitCharacters(text, encoding_);
    // Only single-character blocks get kinsoku and indent flags; a multi-character word never
    // does.
    if (characters.size() == 1)
        setBlockFlags(*block, characters);
    // Cleared after the flags are set, so only the first block after an explicit break escapes
    // kinsoku.
    lineBroken_ = false;

    float textWidth = 0.0f;
    float rubyWidth = 0.0f;
    // selectFont returns true on failure, and then the row stays empty with width 0.
    if (!selectFont(font_.face, font_.size))
        fillRow(characters, false, block->chars, textWidth);
    const std::vector<std::string_view> rubyCharacters = splitCharacters(ruby, encoding_);
    if (!rubyCharacters.empty() && !selectFont(font_.rubyFace, font_.rubySize))
        fillRow(rubyCharacters, true, block->rubyChars, rubyWidth);
    block->lastChar = charCount_ - 1;

    spreadBlock(*block, textWidth, rubyWidth);
    block->height = font_.getLineHeight();
    return block;
}

void CTextLayer::setBlockFlags(COneBlock& block, const std::vector<std::string_view>& characters)
{
    const std::string character(characters[0]);
    // An explicit new line is the author's choice: no rule moves its first character.
    if (!lineBroken_) {
        if (headProhibited_.count(character))
            block.kinsoku |= KINSOKU_HEAD;
        if (footProhibited_.count(character))
            block.kinsoku |= KINSOKU_FOOT;
    }
    // A character that is both an opener and the expected closer counts as an opener.
    if (indentPairs_.count(character))
        block.kinsoku |= KINSOKU_INDENT_OPEN;
    else if (!indentClosers_.empty() && indentClosers_.back() == character)
        block.kinsoku |= KINSOKU_INDENT_CLOSE;
}

void CTextLayer::fillRow(
    const std::vector<std::string_view>& characters, bool isRuby, std::vector<CharPtr>& row, float& width)
{
    for (std::string_view character : characters) {
        CharPtr c = createChar(fontRenderer_->getCharCode(character), isRuby);
        // Without a font renderer createChar gives null, and the character adds neither a glyph
        // nor width.
        if (!c)
            continue;
        width += c->advance;
        row.push_back(std::move(c));
    }
}

// The narrower row is spread evenly under or over the wider one.
void CTextLayer::spreadBlock(COneBlock& block, float textWidth, float rubyWidth) const
{
    // The last character's trailing kerning is left out of the comparison. Example: 3 text
    // advances of 20 with kerning 2 give 58, and 8 ruby advances of 11 with kerning 1 give 87. The
    // block takes width 88 and textGap (87-58)/4 = 7.25, putting text lefts at 7.25, 34.5 and
    // 61.75.
    const float text = block.chars.empty() ? 0.0f : textWidth - font_.kerning;
    const float ruby = block.rubyChars.empty() ? 0.0f : rubyWidth - font_.rubyKerning;
    float textGap = 0.0f;
    float rubyGap = 0.0f;
    if (text < ruby) {
        block.width = rubyWidth;
        textGap = (ruby - text) / float(block.chars.size() + 1);
    } else {
        block.width = textWidth;
        if (text > ruby)
            rubyGap = (text - ruby) / float(block.rubyChars.size() + 1);
    }
    placeRow(block.chars, font_.getTextTop(), textGap);
    placeRow(block.rubyChars, font_.spaceTop, rubyGap);
}

bool CTextLayer::selectFont(const std::string& face, std::uint8_t size)
{
    // True means failure, so without a renderer no characters are made.
    if (!fontRenderer_)
        return true;
    const std::uint32_t style = font_.style;
    const bool bold = style & CFontProperty::STYLE_BOLD;
    const bool italic = style & CFontProperty::STYLE_ITALIC;
    const bool underline = style & CFontProperty::STYLE_UNDERLINE;
    const bool strikeout = style & CFontProperty::STYLE_STRIKEOUT;
    const std::uint8_t bits = (bold ? CFontRenderer::STYLE_BOLD : 0)
        | (italic ? CFontRenderer::STYLE_ITALIC : 0) | (underline ? CFontRenderer::STYLE_UNDERLINE : 0)
        | (strikeout ? CFontRenderer::STYLE_STRIKEOUT : 0);
    const std::uint8_t selectedBits = fontRenderer_->getStyle() & 0x0F;
    // Asking the back-ends again costs a file lookup per character; only a change asks.
    if (fontFailed_ || fontRenderer_->getFaceName() != face || fontRenderer_->getSize() != size
        || selectedBits != bits) {
        // setFont returns true on failure, and fontFailed_ keeps that so the next block retries.
        fontFailed_ = fontRenderer_->setFont(face, size, bold, italic, underline, strikeout);
        // Retried for every block while it fails; one line per face is enough in the log.
        if (fontFailed_ && face != loggedFailure_)
            logMessage(2, "text layer: no font \"%s\" at size %d", face.c_str(), int(size));
        // Cleared on success, so a later failure of the same face is logged again.
        loggedFailure_ = fontFailed_ ? face : std::string();
    }
    // Shadow and outline are not part of the comparison above, so they are set on every call.
    fontRenderer_->setEffects(style & CFontProperty::STYLE_SHADOW, style & CFontProperty::STYLE_OUTLINE);
    return fontFailed_;
}

CTextLayer::CharPtr CTextLayer::createChar(std::uint32_t code, bool isRuby)
{
    if (!fontRenderer_)
        return nullptr;
    auto c = std::make_shared<COneChar>();
    fillChar(*c, code, isRuby);
    return c;
}

void CTextLayer::fillChar(COneChar& c, std::uint32_t code, bool isRuby)
{
    c.code = code;
    // Every character takes a number, ruby and blank glyphs included.
    c.number = charCount_++;
    const CFontRenderer::CClippedSurface glyph
        = fontRenderer_->getGlyphImage(code, font_.color, font_.shadowColor, font_.outlineColor);
    const float width = glyph.isEmpty() ? 0.0f : glyph.rect.getWidth();
    const float height = glyph.isEmpty() ? 0.0f : glyph.rect.getHeight();
    // An empty glyph still advances by the kerning.
    c.advance = width + (isRuby ? font_.rubyKerning : font_.kerning);
    // The anchor sits at the glyph centre, so scale and rotation act about its middle.
    c.setAnchorX(width / 2.0f);
    c.setAnchorY(height / 2.0f);
    c.setAlpha(font_.alpha);
    c.setXScale(font_.xScale);
    c.setYScale(font_.yScale);
    c.setRotate(font_.rotate);
    // Characters without an image are skipped by the text tweens.
    if (!glyph.isEmpty() && renderer_) {
        c.image = renderer_->createLayer();
        if (c.image) {
            c.image->setSurface(glyph.surface);
            c.image->setClip(glyph.rect);
            c.image->setLayerMode(font_.layerMode);
        }
    }
}

// ---- placing blocks on lines

bool CTextLayer::placeBlock(const BlockPtr& block)
{
    return placeOnLines(block);
}

// Returns true when there is no room below for the block, which addBlock reports as overflow.
bool CTextLayer::placeOnLines(const BlockPtr& block)
{
    if (line().width + block->width > font_.width)
        return placeWithBreak(block);
    if (wouldOverflowBelow(lineTop_, block->height))
        return true;
    // The kinsoku move applies only from the second line on, and only while the line holds no text
    // blocks; spacers do not count.
    if (currentLine_ > 0 && (block->kinsoku & KINSOKU_HEAD) && line().isEmpty()) {
        bool overflow = false;
        if (placeAtLineStart(block, overflow))
            return overflow;
    }
    // Normal placing clears the push-back mark, so a later head-prohibited block may hang again.
    pushedBack_ = false;
    appendBlock(line(), block);
    return false;
}

bool CTextLayer::wouldOverflowBelow(float top, float height) const
{
    // Example: height 100, top 80 and block 24 give 104, which overflows; a sum of exactly 100
    // fits.
    return font_.height < top + height;
}

bool CTextLayer::placeWithBreak(const BlockPtr& block)
{
    COneLine& current = line();
    std::vector<BlockPtr> aside;
    // Trailing foot-prohibited blocks, such as an opening bracket, go down with the new block, but
    // one text block always stays. Inserting at the front keeps their order.
    while (current.textBlockCount() >= 2 && (current.blocks.back()->kinsoku & KINSOKU_FOOT))
        aside.insert(aside.begin(), takeLastBlock(current));
    if (!aside.empty() && !fitsBelow(current, aside, *block)) {
        // The opener stays where it was: on a full page it would be destroyed with the new
        // line, although it was printed and the rest starts after it.
        for (const BlockPtr& b : aside)
            appendBlock(current, b);
        return true;
    }
    breakLine();
    if (!indentPositions_.empty()) {
        // The indent carries over only if the new block fits after it. Otherwise that indent level
        // is closed and the line starts at 0.
        if (font_.width >= indentPositions_.back() + block->width) {
            addIndentSpacer(indentPositions_.back());
        } else {
            indentPositions_.pop_back();
            indentClosers_.pop_back();
        }
    }
    // Set-aside blocks go first, so the original order holds. fitsBelow has already checked their
    // height.
    for (const BlockPtr& b : aside)
        placeOnLines(b);
    return placeOnLines(block);
}

bool CTextLayer::fitsBelow(
    const COneLine& current, const std::vector<BlockPtr>& aside, const COneBlock& block) const
{
    float height = block.height;
    for (const BlockPtr& b : aside)
        height = std::max(height, b->height);
    // The new line's top is this line's top plus its tallest text block, and the tallest of the
    // moving blocks must fit under it.
    return !wouldOverflowBelow(lineTop_ + current.blockHeight(font_.getLineHeight()), height);
}

// A head-prohibited block at the start of a line: hung on the previous line, or the
// previous line's last block comes down with it. False = the normal placing applies.
bool CTextLayer::placeAtLineStart(const BlockPtr& block, bool& overflow)
{
    COneLine& previous = *lines_[currentLine_ - 1];
    // Hanging may push the previous line past the text width. That line is finished again, so its
    // alignment includes the hung block.
    if (font_.hung && !pushedBack_ && !previous.blocks.empty()) {
        appendBlock(previous, block);
        finishLine(previous);
        overflow = false;
        return true;
    }
    // With fewer than two blocks on the previous line, nothing is pulled down.
    if (previous.blocks.size() < 2)
        return false;
    if (wouldOverflowBelow(lineTop_, previous.blocks.back()->height))
        return false;
    // Set before the pulled block is placed: if that block is itself head-prohibited, it is not
    // hung back onto the line it came from.
    pushedBack_ = true;
    placeOnLines(takeLastBlock(previous));
    // The previous line lost a block, so its width and alignment are redone.
    finishLine(previous);
    overflow = placeOnLines(block);
    return true;
}

void CTextLayer::appendBlock(COneLine& target, const BlockPtr& block)
{
    target.blocks.push_back(block);
    target.width += block->width;
    // charCount counts only text characters, not ruby. takeLastBlock undoes exactly these sums.
    target.charCount += std::int32_t(block->chars.size());
    laidOut_ = false;
}

CTextLayer::BlockPtr CTextLayer::takeLastBlock(COneLine& target)
{
    BlockPtr block = target.blocks.back();
    target.blocks.pop_back();
    target.width -= block->width;
    target.charCount -= std::int32_t(block->chars.size());
    laidOut_ = false;
    return block;
}

void CTextLayer::newLine(bool onlyIfNotEmpty)
{
    // Spacers do not count, so a line holding only an indent spacer counts as empty.
    if (onlyIfNotEmpty && line().isEmpty())
        return;
    // Marks the break as explicit, so the next block skips kinsoku.
    lineBroken_ = true;
    laidOut_ = false;
    breakLine();
    if (!indentPositions_.empty())
        addIndentSpacer(indentPositions_.back());
}

void CTextLayer::breakLine()
{
    // Finishing sets the line's height from its blocks, so it must come before lineTop_ moves by
    // that height.
    finishLine(line());
    lineTop_ += line().height;
    lines_.push_back(createLine());
    currentLine_ = lines_.size() - 1;
}

void CTextLayer::addIndentSpacer(float width)
{
    auto spacer = std::make_shared<COneBlock>();
    spacer->spacer = true;
    spacer->width = width;
    spacer->firstChar = charCount_;
    // lastChar one below firstChar marks an empty character range.
    spacer->lastChar = charCount_ - 1;
    appendBlock(line(), spacer);
}

// ---- finishing lines and the whole text

void CTextLayer::finishLine(COneLine& target)
{
    target.height = target.blockHeight(font_.getLineHeight());
    const float free = font_.width - target.width;
    float gap = 0.0f;
    float x = 0.0f;
    // Example: width 300 and line width 260 leave free 40, so centring starts at 20. Equalize with
    // 4 blocks spreads 40/3 between them. With one block it stays left-aligned.
    if (font_.align == CFontProperty::ALIGN_CENTER)
        x = free / 2.0f;
    else if (font_.align == CFontProperty::ALIGN_RIGHT)
        x = free;
    else if (font_.align == CFontProperty::ALIGN_EQUALIZE && target.blocks.size() >= 2)
        gap = free / float(target.blocks.size() - 1);
    for (const BlockPtr& block : target.blocks) {
        block->setLeft(x);
        // Blocks stand on the line's bottom edge.
        block->setTop(target.height - block->height);
        x += block->width + gap;
    }
    if (font_.vertical)
        target.setRotate(90.0f);
    laidOut_ = false;
}

void CTextLayer::layout()
{
    if (laidOut_)
        return;
    // A current line without blocks keeps the height it was created with.
    if (!line().blocks.empty())
        finishLine(line());
    float y = 0.0f;
    float widest = 0.0f;
    for (const LinePtr& l : lines_) {
        l->setLeft(font_.left);
        l->setTop(font_.top + y);
        y += l->height;
        widest = std::max(widest, l->width);
    }
    // With centring, the Y anchor is half the total height. The X anchor follows the alignment:
    // for a right-aligned widest line of 200 in width 300, it is 300-100 = 200.
    if (font_.anchorCenter) {
        font_.entireAnchorY = y / 2.0f;
        if (font_.align == CFontProperty::ALIGN_LEFT)
            font_.entireAnchorX = widest / 2.0f;
        else if (font_.align == CFontProperty::ALIGN_RIGHT)
            font_.entireAnchorX = font_.width - widest / 2.0f;
        else
            font_.entireAnchorX = font_.width / 2.0f;
    }
    for (const LinePtr& l : lines_)
        applyEntireProperties(*l);
    laidOut_ = true;
}

// The entire-properties turn and scale the whole text about one anchor, so each line
// takes them about that anchor seen from its own position.
void CTextLayer::applyEntireProperties(COneLine& target) const
{
    target.setAlpha(font_.entireAlpha);
    target.setXScale(font_.entireXScale);
    target.setYScale(font_.entireYScale);
    target.setRotate(font_.entireRotate + (font_.vertical ? 90.0f : 0.0f));
    target.setAnchorX(font_.entireAnchorX - (target.getLeft() - font_.left));
    target.setAnchorY(font_.entireAnchorY - (target.getTop() - font_.top));
}

float CTextLayer::getTextWidth() const
{
    float widest = 0.0f;
    // Lines after currentLine_ are not measured, and the index also stays inside lines_.
    for (std::size_t i = 0; i <= currentLine_ && i < lines_.size(); ++i)
        widest = std::max(widest, lines_[i]->width);
    return widest;
}

float CTextLayer::getTextHeight() const
{
    // The current line's height is taken from its blocks, not from the height set when it is
    // finished.
    return lineTop_ + lines_[currentLine_]->blockHeight(font_.getLineHeight());
}

// ---- the click-wait glyph

void CTextLayer::attachGlyph(DisplayObjectPtr object)
{
    // The glyph is removed from every line first, including lines still being cleared, so only one
    // place holds it. A null object only detaches.
    detachGlyph(lines_);
    detachGlyph(clearingLines_);
    if (!object)
        return;
    COneLine& current = line();
    if (current.blocks.empty()) {
        object->setLeft(0.0f);
        object->setTop(0.0f);
        current.attached = std::move(object);
        return;
    }
    // With hanging on, the glyph may hang past the edge like a closing mark.
    const float needed = font_.hung ? current.width : current.width + object->getWidth();
    // The glyph goes after the last block if it fits; otherwise it goes below the first block, at
    // that block's height.
    if (font_.width >= needed) {
        COneBlock& last = *current.blocks.back();
        object->setLeft(last.width);
        object->setTop(0.0f);
        last.attached = std::move(object);
    } else {
        COneBlock& first = *current.blocks.front();
        object->setLeft(0.0f);
        object->setTop(first.height);
        first.attached = std::move(object);
    }
}

void CTextLayer::detachGlyph(const std::vector<LinePtr>& lines)
{
    for (const LinePtr& l : lines) {
        l->attached.reset();
        for (const BlockPtr& b : l->blocks)
            b->attached.reset();
    }
}

// ---- lines

bool CTextLayer::COneLine::isEmpty() const
{
    return textBlockCount() == 0;
}

std::size_t CTextLayer::COneLine::textBlockCount() const
{
    std::size_t count = 0;
    for (const BlockPtr& b : blocks)
        if (!b->spacer)
            ++count;
    return count;
}

float CTextLayer::COneLine::blockHeight(float emptyHeight) const
{
    float height = 0.0f;
    bool any = false;
    for (const BlockPtr& b : blocks) {
        if (b->spacer)
            continue;
        // Only non-spacer blocks count, and emptyHeight is used when none is found.
        height = any ? std::max(height, b->height) : b->height;
        any = true;
    }
    return any ? height : emptyHeight;
}

} // namespace velmora
