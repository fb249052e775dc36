// CTextLayer: message text broken into lines of blocks of glyphs, with kinsoku, ruby and reveal tweens.
// CHANGED: COneBlock and COneChar have no x / y fields: their offsets are their own left / top.
#pragma once

#include "render/font_renderer.h"
#include "render/renderer.h"
#include "stage/display_object.h"
#include "stage/font_property.h"
#include "stage/layer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class CTextLayer : public CDisplayObject {
public:
    // One reveal, clearing, showing or hiding description (built by scetween).
    struct CTweenInfo {
        enum KIND : std::int32_t {
            KIND_LEFT = 0,
            KIND_TOP = 1,
            KIND_ALPHA = 2,
            KIND_XSCALE = 3,
            KIND_YSCALE = 4,
            KIND_ROTATE = 5,
            KIND_NONE = 6,
        };
        std::int32_t kind = KIND_NONE;
        bool entire = false; // one tween per block instead of per character
        std::int32_t ease = 0; // 0..30, 31 = unknown name (linear)
        float diff = 0.0f; // in the property's stored unit
        std::int32_t time = 0; // duration, ms
        std::int32_t delay = 0; // ms per reveal order number
        bool randomDelay = false;
        std::int32_t yoyo = 0;
        bool outgoing = false; // false: from current + diff back to current

        bool operator==(const CTweenInfo& other) const = default;
    };
    using TweenInfoList = std::vector<CTweenInfo>;

    // Block flags of the line-breaking rules.
    enum KINSOKU : std::uint32_t {
        KINSOKU_HEAD = 1, // must not start a line
        KINSOKU_FOOT = 2, // must not end a line
        KINSOKU_INDENT_OPEN = 4,
        KINSOKU_INDENT_CLOSE = 8,
    };
    // print / addBlock results beside the character count.
    enum PRINT_RESULT : std::int32_t { PRINT_TOO_WIDE = -1, PRINT_OVERFLOW = -2 };

    class COneLine;
    class COneBlock;
    class COneChar;
    using LinePtr = std::shared_ptr<COneLine>;
    using BlockPtr = std::shared_ptr<COneBlock>;
    using CharPtr = std::shared_ptr<COneChar>;

    // Reveal order numbers of the blocks at or after revealedFrom (collectRevealOrder).
    struct CRevealOrder {
        std::vector<BlockPtr> blocks; // the new blocks, in text order
        std::vector<float> textOrder; // per text character of those blocks, in order
        std::vector<float> rubyOrder; // per ruby character of those blocks, in order
        std::vector<float> blockOrder; // per new block
    };

    // The font renderer is this layer's own (its back-ends keep the current face).
    CTextLayer(RendererPtr renderer, std::shared_ptr<CFontRenderer> fontRenderer);
    ~CTextLayer() override;

    DisplayObjectPtr clone(bool copyState) const override;
    void process(const CMatrix2D& parentMatrix, float parentAlpha, const LayerPointer& pointer) override;
    void render(const CMatrix2D& parentMatrix, float parentAlpha) override;
    void onProcess(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags,
        const LayerPointer& pointer) override;
    void onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags) override;
    void clearChangeFlags() override;
    // The lines as drawn (hanging marks and the entire transform included), not the area.
    void extendBounds(TRectF& rect, const CMatrix2D& matrix, bool matrixIsFinal) override;
    void appendOutline(OutlineList& polygons, const CMatrix2D& matrix, bool matrixIsFinal) override;
    // The text area.
    float getWidth() const override { return font_.width; }
    float getHeight() const override { return font_.height; }

    // ---- the Part's operations
    // Largest width among the lines up to the current one.
    float getTextWidth() const;
    // lineTop + the current line's height.
    float getTextHeight() const;
    std::int32_t getEncoding() const { return encoding_; }
    // Also tells the font renderer and resets the prohibited sets.
    void setEncoding(std::int32_t encoding);
    // Characters (one string each); an empty set is replaced by its default.
    void setProhibit(const std::set<std::string>& head, const std::set<std::string>& foot);
    void resetProhibit();
    // pairs: opener -> closer; mode: the `range` option (0 = any); nest: indents may nest.
    void setIndent(const std::map<std::string, std::string>& pairs, std::int32_t mode, bool nest);
    void setWordParts(const std::set<std::string>& parts);
    // True = the area overflowed (the block was destroyed). Called once per new block:
    // the line breaking moves blocks already placed without calling it again.
    virtual bool placeBlock(const BlockPtr& block);
    // charCount, or PRINT_TOO_WIDE / PRINT_OVERFLOW with rest = the unprinted remainder
    // (everything before it stays printed: text.substr(0, text.size() - rest.size())).
    std::int32_t print(std::string_view text, std::string& rest);
    std::int32_t printAll(std::string_view text);
    // "\n" starts a new line; otherwise one block with its ruby. Same results as print.
    std::int32_t addBlock(std::string_view text, std::string_view ruby);
    void newLine(bool onlyIfNotEmpty);
    // The click-wait glyph holder after the end of the text; null detaches it.
    void attachGlyph(DisplayObjectPtr object);
    // Empty descriptions: the text goes at once; otherwise it animates out first.
    virtual void clearText(const TweenInfoList& clearTweens);
    void clear();
    void startTextTweens(const TweenInfoList& tweens, bool onlyNew);
    void finishTextTweens();
    void finishTextTweensAndRelayout();
    bool isTextTweenDone() const;
    bool isClearTweenDone() const;
    LinePtr createLine();
    BlockPtr createBlock(std::string_view text, std::string_view ruby);
    // With the font renderer's current face; numbered from charCount. Null without a renderer.
    virtual CharPtr createChar(std::uint32_t code, bool isRuby);
    virtual void layout();
    CRevealOrder collectRevealOrder() const;

    // ---- settings and state
    const CFontProperty& getFont() const { return font_; }
    // Also clears laidOut (the area may have moved).
    void setFont(const CFontProperty& font);
    const std::set<std::string>& getHeadProhibited() const { return headProhibited_; }
    const std::set<std::string>& getFootProhibited() const { return footProhibited_; }
    const std::map<std::string, std::string>& getIndentPairs() const { return indentPairs_; }
    std::int32_t getIndentMode() const { return indentMode_; }
    bool getIndentNest() const { return indentNest_; }
    const std::set<std::string>& getWordParts() const { return wordParts_; }
    const std::vector<LinePtr>& getLines() const { return lines_; }
    const std::vector<LinePtr>& getClearingLines() const { return clearingLines_; }
    std::size_t getCurrentLine() const { return currentLine_; }
    float getLineTop() const { return lineTop_; }
    std::int32_t getCharCount() const { return charCount_; }
    std::int32_t getRevealedFrom() const { return revealedFrom_; }
    bool isLaidOut() const { return laidOut_; }
    const std::set<std::int32_t>& getTextTweens() const { return textTweens_; }
    const std::shared_ptr<CFontRenderer>& getFontRenderer() const { return fontRenderer_; }
    const RendererPtr& getRenderer() const { return renderer_; }

    // The characters of a byte string in an encoding: a lead byte with its trail bytes;
    // a truncated character at the end is kept as it is, never read past.
    // Bytes of the first character of text (0 for "").
    static std::size_t characterLength(std::string_view text, std::int32_t encoding);
    static std::vector<std::string_view> splitCharacters(std::string_view text, std::int32_t encoding);
    static std::set<std::string> defaultHeadProhibited(std::int32_t encoding);
    static std::set<std::string> defaultFootProhibited(std::int32_t encoding);

protected:
    // clone(true) of a derived layer: everything this class keeps goes into copy.
    void copyTextState(CTextLayer& copy) const;
    // Numbers the character, measures its glyph and gives it its image (createChar's work).
    void fillChar(COneChar& c, std::uint32_t code, bool isRuby);

private:
    COneLine& line() { return *lines_[currentLine_]; }
    bool placeOnLines(const BlockPtr& block);
    std::size_t nextBlockLength(std::string_view text) const;
    // Error flag; the font renderer is only re-selected when face, size or style differ.
    bool selectFont(const std::string& face, std::uint8_t size);
    void fillRow(const std::vector<std::string_view>& characters, bool isRuby, std::vector<CharPtr>& row,
        float& width);
    void spreadBlock(COneBlock& block, float textWidth, float rubyWidth) const;
    void setBlockFlags(COneBlock& block, const std::vector<std::string_view>& characters);
    void appendBlock(COneLine& target, const BlockPtr& block);
    BlockPtr takeLastBlock(COneLine& target);
    void finishLine(COneLine& target);
    // Ends the current line and opens the next one.
    void breakLine();
    void addIndentSpacer(float width);
    bool placeWithBreak(const BlockPtr& block);
    bool placeAtLineStart(const BlockPtr& block, bool& overflow);
    bool wouldOverflowBelow(float top, float height) const;
    bool fitsBelow(const COneLine& current, const std::vector<BlockPtr>& aside, const COneBlock& block) const;
    void openOrCloseIndent(const COneBlock& block);
    void applyEntireProperties(COneLine& target) const;
    void detachGlyph(const std::vector<LinePtr>& lines);
    void startTweens(const TweenInfoList& tweens, const CRevealOrder& order, std::set<std::int32_t>& ids);
    void resetText();

    RendererPtr renderer_;
    std::shared_ptr<CFontRenderer> fontRenderer_;
    CFontProperty font_;
    std::int32_t encoding_ = 0;
    std::set<std::string> headProhibited_;
    std::set<std::string> footProhibited_;
    std::map<std::string, std::string> indentPairs_;
    std::int32_t indentMode_ = 0;
    bool indentNest_ = false;
    std::set<std::string> wordParts_;
    std::vector<std::string> indentClosers_;
    std::vector<float> indentPositions_;
    std::size_t currentLine_ = 0;
    float lineTop_ = 0.0f;
    std::vector<LinePtr> lines_;
    std::vector<LinePtr> clearingLines_;
    std::set<std::int32_t> textTweens_;
    std::set<std::int32_t> clearTweens_;
    bool laidOut_ = false;
    bool lineBroken_ = false;
    bool pushedBack_ = false;
    std::int32_t charCount_ = 0;
    std::int32_t revealedFrom_ = 0;
    bool fontFailed_ = true; // the renderer's face is not the one last asked for
    std::string loggedFailure_;
    std::uint32_t shuffleSeed_ = 0x5EED;
};

// A line: blocks aligned at its bottom, and the attached click-wait glyph when it is empty.
class CTextLayer::COneLine : public CDisplayObject {
public:
    DisplayObjectPtr clone(bool copyState) const override;
    void onProcess(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags,
        const LayerPointer& pointer) override;
    void onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags) override;
    void clearChangeFlags() override;
    float getWidth() const override { return width; }
    float getHeight() const override { return height; }

    // No blocks, or only the indent spacer.
    bool isEmpty() const;
    std::size_t textBlockCount() const;
    // Largest height of its text blocks; emptyHeight when it has none.
    float blockHeight(float emptyHeight) const;

    std::vector<BlockPtr> blocks;
    float width = 0.0f; // sum of the block widths
    float height = 0.0f; // largest block height
    std::int32_t charCount = 0;
    DisplayObjectPtr attached;
};

// A block: an unbreakable run of characters with its ruby.
class CTextLayer::COneBlock : public CDisplayObject {
public:
    DisplayObjectPtr clone(bool copyState) const override;
    void onProcess(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags,
        const LayerPointer& pointer) override;
    void onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags) override;
    void clearChangeFlags() override;
    float getWidth() const override { return width; }
    float getHeight() const override { return height; }

    // Left and top are its x offset within the line and its y offset (line height - block
    // height, so blocks align at the bottom of the line).
    std::string text; // the bytes it was made from
    std::vector<CharPtr> chars;
    std::vector<CharPtr> rubyChars;
    float width = 0.0f;
    float height = 0.0f;
    std::uint32_t style = 0;
    std::uint32_t kinsoku = 0; // KINSOKU flags
    std::int32_t firstChar = 0;
    std::int32_t lastChar = -1; // firstChar - 1 for a block without characters
    bool spacer = false; // the indent's empty block at a line start
    DisplayObjectPtr attached;
};

// One glyph: an image layer showing an atlas rectangle, anchored at its centre.
class CTextLayer::COneChar : public CDisplayObject {
public:
    DisplayObjectPtr clone(bool copyState) const override;
    void onProcess(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags,
        const LayerPointer& pointer) override;
    void onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags) override;
    void clearChangeFlags() override;
    float getWidth() const override { return advance; }

    // clone(true) of a derived character: the fields below and the display state.
    void copyCharState(const COneChar& other);

    // Left and top are its offsets inside the block; alpha, scales and rotate start as the
    // font's per-character values and are what the reveal tweens animate.
    std::uint32_t code = 0;
    std::int32_t number = 0; // charCount at creation
    float advance = 0.0f; // glyph width + kerning (text) or rubyKerning (ruby)
    std::shared_ptr<ILayer> image; // null when the glyph has no image (a space)
};

} // namespace velmora
