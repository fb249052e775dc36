// CFontProperty: parsing of the font keys, the text form and the save form.
#include "stage/font_property.h"

#include "base/number.h"
#include "script/script_block.h"
#include "storage/encoding.h"

#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <utility>

namespace velmora {

namespace {

using Words = std::pair<const char*, std::uint32_t>;

// Lookup is by exact word and the values are not in table order; wordOf falls back to the first
// entry, so a layerMode with no entry (3, say) is written as "normal".
constexpr Words kLayerModes[] = { { "normal", 0 }, { "add", 1 }, { "screen", 4 }, { "multiply", 2 } };
// Same lookup as the layer modes; an align outside 0..3 is written back as "left".
constexpr Words kAligns[] = { { "left", 0 }, { "center", 1 }, { "right", 2 }, { "equalize", 3 } };
// Written in this order; "outline_shadow" is only read (it is shadow plus outline).
constexpr Words kStyles[] = { { "single", 1 }, { "shadow", 2 }, { "outline", 4 }, { "bold", 8 },
    { "italic", 16 }, { "underline", 32 }, { "strikeout", 64 }, { "outline_shadow", 6 } };
// styleText walks only this many leading entries of kStyles, so the combined value 6 is never
// written: shadow plus outline comes out as "shadow,outline".
constexpr std::size_t kWrittenStyles = 7;

// strtod reads as much of a leading number as it can and ignores the rest, so "12px" gives 12 and
// text with no number gives 0.
float toDecimal(const std::string& text)
{
    return float(std::strtod(text.c_str(), nullptr));
}
// Any value atoi32 reads as non-zero counts as on, so "2" sets the flag just as "1" does.
bool toFlag(const std::string& text)
{
    return atoi32(text) != 0;
}

// Exact, case-sensitive comparison, first match wins; on a miss value is left untouched and false
// is returned, which lets callers keep their old setting.
template <std::size_t N> bool findWord(const Words (&table)[N], std::string_view word, std::uint32_t& value)
{
    for (const Words& entry : table)
        if (word == entry.first) {
            value = entry.second;
            return true;
        }
    return false;
}

// Reverse lookup by value, first entry wins; an unmatched value falls back to the table's first
// word rather than failing.
template <std::size_t N> const char* wordOf(const Words (&table)[N], std::uint32_t value)
{
    for (const Words& entry : table)
        if (entry.second == value)
            return entry.first;
    return table[0].first;
}

// Comma-separated words; unknown words add nothing.
std::uint32_t parseStyle(std::string_view text)
{
    // Each pass takes the text up to the next comma; when there is none, substr(0, npos) takes the
    // rest and the loop ends. Words are not trimmed, so "shadow, bold" keeps shadow but drops "
    // bold"; "shadow,bold" gives 2 | 8 = 10, and an empty string gives 0.
    std::uint32_t flags = 0;
    while (true) {
        const std::size_t comma = text.find(',');
        std::uint32_t bit = 0;
        if (findWord(kStyles, text.substr(0, comma), bit))
            flags |= bit;
        if (comma == std::string_view::npos)
            return flags;
        text.remove_prefix(comma + 1);
    }
}

// Bits above the seven written words are dropped, and a style of 0 gives an empty string; 10 gives
// "shadow,bold".
std::string styleText(std::uint32_t style)
{
    std::string out;
    for (std::size_t i = 0; i < kWrittenStyles; ++i) {
        if (!(style & kStyles[i].second))
            continue;
        if (!out.empty())
            out += ',';
        out += kStyles[i].first;
    }
    return out;
}

std::string floatText(double value)
{
    char buffer[40];
    // Nine significant digits are enough for a float to read back to the same value; 640 prints as
    // "640" and 0.5 as "0.5".
    std::snprintf(buffer, sizeof buffer, "%.*g", 9, value);
    return buffer;
}

std::string hexText(std::uint32_t value)
{
    char buffer[16];
    // Uppercase hex without padding: 0xFFFFFF gives "0xFFFFFF", 0 gives "0x0".
    std::snprintf(buffer, sizeof buffer, "0x%X", unsigned(value));
    return buffer;
}

// Every reader assigns only when its key is present, which is what lets applyParams leave absent
// keys alone.
class CParamReader {
public:
    explicit CParamReader(const CScriptBlock& tag)
        : tag_(tag)
    {
    }

    // The divisor turns script scale into stored scale: alpha 255 becomes 1.0, xscale 150 becomes
    // 1.5.
    void decimal(const char* key, float& target, float divisor = 1.0f) const
    {
        if (tag_.hasParam(key))
            target = toDecimal(tag_.getParam(key)) / divisor;
    }
    void flag(const char* key, bool& target) const
    {
        if (tag_.hasParam(key))
            target = toFlag(tag_.getParam(key));
    }
    void text(const char* key, std::string& target) const
    {
        if (tag_.hasParam(key))
            target = tag_.getParam(key);
    }
    // Sizes are kept in 8 bits: 300 is stored as 44.
    void byte(const char* key, std::uint8_t& target) const
    {
        if (tag_.hasParam(key))
            target = std::uint8_t(atoi32(tag_.getParam(key)));
    }
    void colour(const char* key, std::uint32_t& target) const
    {
        // Parsed as base 16, so "FF0000" becomes 0xFF0000.
        if (tag_.hasParam(key))
            target = strtoul32(tag_.getParam(key), 16);
    }
    // A present key with an unknown word leaves the target unchanged, unlike style, which is
    // replaced outright.
    template <std::size_t N> void word(const char* key, const Words (&table)[N], std::int32_t& target) const
    {
        std::uint32_t value = 0;
        if (tag_.hasParam(key) && findWord(table, tag_.getParam(key), value))
            target = std::int32_t(value);
    }

private:
    const CScriptBlock& tag_;
};

} // namespace

const std::string& CFontProperty::defaultFaceSjis()
{
    // Built once on first call; the returned reference stays valid for the rest of the program, so
    // callers may hold it.
    static const std::string face = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
    return face;
}

const std::string& CFontProperty::defaultFaceUtf8()
{
    // Converted once, on first call, from the Shift_JIS bytes, so both functions always name the
    // same face.
    static const std::string face = sjisToUtf8(defaultFaceSjis());
    return face;
}

// Each key writes only its own member, so the order of the reads does not change the result.
void CFontProperty::applyParams(const CScriptBlock& tag)
{
    const CParamReader read(tag);
    read.decimal("left", left);
    read.decimal("top", top);
    read.decimal("width", width);
    read.decimal("height", height);
    read.decimal("entireanchorx", entireAnchorX);
    read.decimal("entireanchory", entireAnchorY);
    read.flag("anchorcenter", anchorCenter);
    read.decimal("entirealpha", entireAlpha, 255.0f);
    read.decimal("entirexscale", entireXScale, 100.0f);
    read.decimal("entireyscale", entireYScale, 100.0f);
    read.decimal("entirerotate", entireRotate);
    read.word("layermode", kLayerModes, layerMode);
    read.flag("visible", visible);
    read.decimal("alpha", alpha, 255.0f);
    read.decimal("xscale", xScale, 100.0f);
    read.decimal("yscale", yScale, 100.0f);
    read.decimal("rotate", rotate);
    read.text("face", face);
    read.text("rubyface", rubyFace);
    read.byte("size", size);
    read.byte("rubysize", rubySize);
    read.decimal("spacetop", spaceTop);
    read.decimal("spacemiddle", spaceMiddle);
    read.decimal("spacebottom", spaceBottom);
    read.decimal("kerning", kerning);
    read.decimal("rubykerning", rubyKerning);
    read.colour("color", color);
    read.colour("shadowcolor", shadowColor);
    read.colour("outlinecolor", outlineColor);
    read.word("align", kAligns, align);
    // The whole flag set is replaced, not merged: style "bogus" clears every flag to 0.
    if (tag.hasParam("style"))
        style = parseStyle(tag.getParam("style"));
    read.flag("vertical", vertical);
    read.flag("hung", hung);
}

std::string CFontProperty::toText() const
{
    // The key order here differs from applyParams and serialize; only the key names tie the three
    // together.
    std::string out = "font";
    // Each call appends ",key,value", so the result is one flat comma-separated list after "font".
    const auto add = [&out](const char* key, const std::string& value) {
        out += ',';
        out += key;
        out += ',';
        out += value;
    };
    const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    add("left", floatText(left));
    add("top", floatText(top));
    add("width", floatText(width));
    add("height", floatText(height));
    // The fractions are scaled back to script units, so applyParams can read this text again:
    // entireAlpha 1.0 is written as 255, xScale 1.5 as 150.
    add("entirealpha", floatText(double(entireAlpha) * 255.0));
    add("entireanchorx", floatText(entireAnchorX));
    add("entireanchory", floatText(entireAnchorY));
    add("entirerotate", floatText(entireRotate));
    add("alpha", floatText(double(alpha) * 255.0));
    add("rotate", floatText(rotate));
    // std::to_string promotes the byte to an integer, so size 24 is written as "24", not as a
    // character.
    add("size", std::to_string(size));
    add("rubysize", std::to_string(rubySize));
    add("spacetop", floatText(spaceTop));
    add("spacemiddle", floatText(spaceMiddle));
    add("spacebottom", floatText(spaceBottom));
    add("kerning", floatText(kerning));
    add("rubykerning", floatText(rubyKerning));
    add("entirexscale", floatText(double(entireXScale) * 100.0));
    add("entireyscale", floatText(double(entireYScale) * 100.0));
    add("xscale", floatText(double(xScale) * 100.0));
    add("yscale", floatText(double(yScale) * 100.0));
    add("color", hexText(color));
    add("shadowcolor", hexText(shadowColor));
    add("outlinecolor", hexText(outlineColor));
    add("face", face);
    add("rubyface", rubyFace);
    add("anchorcenter", flag(anchorCenter));
    add("visible", flag(visible));
    add("vertical", flag(vertical));
    add("hung", flag(hung));
    add("layermode", wordOf(kLayerModes, std::uint32_t(layerMode)));
    add("align", wordOf(kAligns, std::uint32_t(align)));
    add("style", styleText(style));
    return out;
}

void CFontProperty::convertDefaultFaces(std::int32_t encoding)
{
    // Only faces still equal to the default Shift_JIS bytes are converted; a face the script set
    // itself is left as it is.
    if (encoding != 2)
        return;
    if (face == defaultFaceSjis())
        face = defaultFaceUtf8();
    if (rubyFace == defaultFaceSjis())
        rubyFace = defaultFaceUtf8();
}

float CFontProperty::getLineHeight() const
{
    // With the defaults (ruby 8, size 24, no spacing) and shadow plus outline: 8 + 0 + 0 + 24 + 0
    // + 2 + 4 = 38.
    float h = float(rubySize) + spaceTop + spaceMiddle + float(size) + spaceBottom;
    if (style & STYLE_SHADOW)
        h += 2.0f;
    if (style & STYLE_OUTLINE)
        h += 4.0f;
    return h;
}

float CFontProperty::getTextTop() const
{
    // Half of the shadow and outline room added by getLineHeight goes above the text: the same
    // example gives 8 + 1 + 2 = 11.
    float y = float(rubySize) + spaceTop + spaceMiddle;
    if (style & STYLE_SHADOW)
        y += 1.0f;
    if (style & STYLE_OUTLINE)
        y += 2.0f;
    return y;
}

namespace {

// References to every stored member in serialize key order; a member added to the class but not
// here is ignored by operator==.
auto membersOf(const CFontProperty& f)
{
    return std::tie(f.left, f.top, f.width, f.height, f.entireAnchorX, f.entireAnchorY, f.anchorCenter,
        f.entireAlpha, f.entireXScale, f.entireYScale, f.entireRotate, f.layerMode, f.visible, f.alpha,
        f.xScale, f.yScale, f.rotate, f.face, f.rubyFace, f.size, f.rubySize, f.spaceTop, f.spaceMiddle,
        f.spaceBottom, f.kerning, f.rubyKerning, f.color, f.shadowColor, f.outlineColor, f.align, f.style,
        f.vertical, f.hung);
}

} // namespace

bool CFontProperty::operator==(const CFontProperty& other) const
{
    // Tuple comparison goes member by member; floats are compared exactly, so values that differ
    // only by rounding are unequal.
    return membersOf(*this) == membersOf(other);
}

// Keys follow the storage order of the members, from 1.
void CFontProperty::serialize(CSerializer& s) const
{
    // Keys must stay the same here and in deserialize, since each value is read back by its
    // number.
    s.serialize(1, left);
    s.serialize(2, top);
    s.serialize(3, width);
    s.serialize(4, height);
    s.serialize(5, entireAnchorX);
    s.serialize(6, entireAnchorY);
    s.serialize(7, anchorCenter);
    s.serialize(8, entireAlpha);
    s.serialize(9, entireXScale);
    s.serialize(10, entireYScale);
    s.serialize(11, entireRotate);
    s.serialize(12, layerMode);
    s.serialize(13, visible);
    s.serialize(14, alpha);
    s.serialize(15, xScale);
    s.serialize(16, yScale);
    s.serialize(17, rotate);
    s.serialize(18, face);
    s.serialize(19, rubyFace);
    s.serialize(20, size);
    s.serialize(21, rubySize);
    s.serialize(22, spaceTop);
    s.serialize(23, spaceMiddle);
    s.serialize(24, spaceBottom);
    s.serialize(25, kerning);
    s.serialize(26, rubyKerning);
    s.serialize(27, color);
    s.serialize(28, shadowColor);
    s.serialize(29, outlineColor);
    s.serialize(30, align);
    s.serialize(31, style);
    s.serialize(32, vertical);
    s.serialize(33, hung);
}

void CFontProperty::deserialize(CSerializer& s)
{
    // Mirrors serialize key by key; a member added to one list needs the same key in the other.
    s.deserialize(1, left);
    s.deserialize(2, top);
    s.deserialize(3, width);
    s.deserialize(4, height);
    s.deserialize(5, entireAnchorX);
    s.deserialize(6, entireAnchorY);
    s.deserialize(7, anchorCenter);
    s.deserialize(8, entireAlpha);
    s.deserialize(9, entireXScale);
    s.deserialize(10, entireYScale);
    s.deserialize(11, entireRotate);
    s.deserialize(12, layerMode);
    s.deserialize(13, visible);
    s.deserialize(14, alpha);
    s.deserialize(15, xScale);
    s.deserialize(16, yScale);
    s.deserialize(17, rotate);
    s.deserialize(18, face);
    s.deserialize(19, rubyFace);
    s.deserialize(20, size);
    s.deserialize(21, rubySize);
    s.deserialize(22, spaceTop);
    s.deserialize(23, spaceMiddle);
    s.deserialize(24, spaceBottom);
    s.deserialize(25, kerning);
    s.deserialize(26, rubyKerning);
    s.deserialize(27, color);
    s.deserialize(28, shadowColor);
    s.deserialize(29, outlineColor);
    s.deserialize(30, align);
    s.deserialize(31, style);
    s.deserialize(32, vertical);
    s.deserialize(33, hung);
}

} // namespace velmora
