// Conversion of script parameter texts into display properties.
#include "stage/display_properties.h"

#include "base/number.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

namespace {

using Params = CScriptBlock::Params;

// Returns a pointer into params, usable only while params lives, or nullptr when the key is
// absent.
const std::string* findParam(const Params& params, std::string_view key)
{
    auto it = params.find(key);
    return it == params.end() ? nullptr : &it->second;
}

// Leading numeric text as the C library reads it; 0 when there is none.
double toDecimal(const std::string& text)
{
    // Example: "12.5px" gives 12.5 and "abc" gives 0, so a malformed number sets the property to 0
    // rather than leaving it as it is.
    return std::strtod(text.c_str(), nullptr);
}

// Script flags are on unless written exactly "0".
bool toFlag(const std::string& text)
{
    // Example: "false" and "00" both count as on.
    return text != "0";
}

std::optional<TRectF> toClip(const std::string& text)
{
    // Splits on every comma without trimming; each piece then goes through toDecimal.
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Example: "0,0,640,480" gives a rect of those four values, while "0,0,640" or "0,0,640,480,1"
    // gives nullopt and the clip is kept.
    if (parts.size() != 4)
        return std::nullopt;
    return TRectF(static_cast<float>(toDecimal(parts[0])), static_cast<float>(toDecimal(parts[1])),
        static_cast<float>(toDecimal(parts[2])), static_cast<float>(toDecimal(parts[3])));
}

// Only these four names are accepted; a number such as "1" yields nullopt, so layermode cannot be
// set numerically here.
std::optional<std::int32_t> toLayerMode(const std::string& text)
{
    if (text == "normal")
        return IDisplayObject::LAYER_MODE_NORMAL;
    if (text == "add")
        return IDisplayObject::LAYER_MODE_ADD;
    if (text == "screen")
        return IDisplayObject::LAYER_MODE_SCREEN;
    if (text == "multiply")
        return IDisplayObject::LAYER_MODE_MULTIPLY;
    return std::nullopt;
}

// convert runs only for a present key, so an absent parameter never touches the object.
template <typename Convert, typename Apply>
void withParam(const Params& params, std::string_view key, Convert convert, Apply apply)
{
    if (const std::string* value = findParam(params, key))
        apply(convert(*value));
}

float asFloat(double v)
{
    return static_cast<float>(v);
}

void applyPlacement(IDisplayObject& o, const Params& p)
{
    withParam(p, "left", toDecimal, [&](double v) { o.setLeft(asFloat(v)); });
    withParam(p, "top", toDecimal, [&](double v) { o.setTop(asFloat(v)); });
    // Script alpha is 0..255: 255 gives 1.0 and 128 about 0.502.
    withParam(p, "alpha", toDecimal, [&](double v) { o.setAlpha(asFloat(v / 255.0)); });
    withParam(p, "anchorx", toDecimal, [&](double v) { o.setAnchorX(asFloat(v)); });
    withParam(p, "anchory", toDecimal, [&](double v) { o.setAnchorY(asFloat(v)); });
    withParam(p, "rotate", toDecimal, [&](double v) { o.setRotate(asFloat(v)); });
    // Percent: 150 gives 1.5; 0 or a negative value reaches traverse, which then skips the whole
    // subtree.
    withParam(p, "xscale", toDecimal, [&](double v) { o.setXScale(asFloat(v / 100.0)); });
    withParam(p, "yscale", toDecimal, [&](double v) { o.setYScale(asFloat(v / 100.0)); });
    withParam(p, "reversex", toFlag, [&](bool v) { o.setReverseX(v); });
    withParam(p, "reversey", toFlag, [&](bool v) { o.setReverseY(v); });
}

void applyAppearance(IDisplayObject& o, const Params& p)
{
    withParam(p, "clip", toClip, [&](const std::optional<TRectF>& v) {
        if (v)
            o.setClip(*v);
    });
    withParam(p, "layermode", toLayerMode, [&](std::optional<std::int32_t> v) {
        if (v)
            o.setLayerMode(*v);
    });
    withParam(p, "negative", toFlag, [&](bool v) { o.setNegative(v); });
    withParam(p, "grayscale", toFlag, [&](bool v) { o.setGrayscale(v); });
    withParam(
        p, "colormultiply", [](const std::string& s) { return strtoul32(s, 16); },
        [&](std::uint32_t v) { o.setColorMultiply(v); });
    withParam(p, "visible", toFlag, [&](bool v) { o.setVisible(v); });
}

} // namespace

// Placement goes before appearance; with CDisplayObject's setters a value equal to the current one
// is ignored, so repeating a tag adds no picture change.
void applyDisplayProperties(IDisplayObject& object, const Params& params)
{
    applyPlacement(object, params);
    applyAppearance(object, params);
}

void applyDisplayProperties(IDisplayObject& object, const CScriptBlock& tag)
{
    applyDisplayProperties(object, tag.getParams());
}

} // namespace velmora
