// Script parameters to display properties: unit conversions, flags and malformed values.
#include "stage/display_properties.h"

#include <functional>
#include <gtest/gtest.h>

namespace velmora {
namespace {

// check runs on a fresh object after that single key/value pair has been applied.
struct PropertyCase {
    const char* key;
    const char* value;
    std::function<void(const IDisplayObject&)> check;
};

// alpha maps 0..255 onto 0..1, so 128/255 = 0.50196. Scales are percentages (150 gives 1.5), and
// rotation is reduced (370 gives 10). A trailing px is ignored, and unparsable text gives 0.
// Empty, "00" and "yes" all turn on reversey, negative and grayscale, while visible "0" hides the
// object. colormultiply reads hex with or without 0x.
TEST(DisplayProperties, EachKeyConvertsItsScriptUnits)
{
    const PropertyCase cases[] = {
        { "left", "12.5", [](auto& o) { EXPECT_FLOAT_EQ(o.getLeft(), 12.5f); } },
        { "top", "-7", [](auto& o) { EXPECT_FLOAT_EQ(o.getTop(), -7.0f); } },
        { "alpha", "128", [](auto& o) { EXPECT_NEAR(o.getAlpha(), 0.50196f, 1e-5); } },
        { "anchorx", "3px", [](auto& o) { EXPECT_FLOAT_EQ(o.getAnchorX(), 3.0f); } },
        { "anchory", "abc", [](auto& o) { EXPECT_FLOAT_EQ(o.getAnchorY(), 0.0f); } },
        { "rotate", "370", [](auto& o) { EXPECT_FLOAT_EQ(o.getRotate(), 10.0f); } },
        { "xscale", "150", [](auto& o) { EXPECT_FLOAT_EQ(o.getXScale(), 1.5f); } },
        { "yscale", "50", [](auto& o) { EXPECT_FLOAT_EQ(o.getYScale(), 0.5f); } },
        { "reversex", "1", [](auto& o) { EXPECT_TRUE(o.getReverseX()); } },
        { "reversey", "", [](auto& o) { EXPECT_TRUE(o.getReverseY()); } },
        { "negative", "00", [](auto& o) { EXPECT_TRUE(o.getNegative()); } },
        { "grayscale", "yes", [](auto& o) { EXPECT_TRUE(o.getGrayscale()); } },
        { "visible", "0", [](auto& o) { EXPECT_FALSE(o.getVisible()); } },
        { "clip", "1,2,30,40", [](auto& o) { EXPECT_EQ(o.getClip(), TRectF(1, 2, 30, 40)); } },
        { "layermode", "add", [](auto& o) { EXPECT_EQ(o.getLayerMode(), 1); } },
        { "layermode", "multiply", [](auto& o) { EXPECT_EQ(o.getLayerMode(), 2); } },
        { "layermode", "screen", [](auto& o) { EXPECT_EQ(o.getLayerMode(), 4); } },
        { "colormultiply", "0xFF8000", [](auto& o) { EXPECT_EQ(o.getColorMultiply(), 0xFF8000u); } },
        { "colormultiply", "80ff0000", [](auto& o) { EXPECT_EQ(o.getColorMultiply(), 0x80FF0000u); } },
    };
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        CDisplayObject o;
        applyDisplayProperties(o, CScriptBlock::Params { { c.key, c.value } });
        c.check(o);
    }
}

// A clip needs exactly four comma-separated numbers: three, five, empty or semicolon-separated
// values keep the earlier clip. Mode names are case-sensitive, so Normal is ignored while normal
// resets the mode to 0.
TEST(DisplayProperties, MalformedClipAndUnknownModeLeaveThePropertyAlone)
{
    const char* clips[] = { "1,2,3", "1,2,3,4,5", "", "1;2;3;4" };
    for (const char* clip : clips) {
        CDisplayObject o;
        o.setClip(TRectF(9, 9, 9, 9));
        applyDisplayProperties(o, CScriptBlock::Params { { "clip", clip } });
        EXPECT_EQ(o.getClip(), TRectF(9, 9, 9, 9)) << clip;
    }
    CDisplayObject o;
    o.setLayerMode(IDisplayObject::LAYER_MODE_ADD);
    applyDisplayProperties(o, CScriptBlock::Params { { "layermode", "Normal" } });
    EXPECT_EQ(o.getLayerMode(), 1);
    applyDisplayProperties(o, CScriptBlock::Params { { "layermode", "normal" } });
    EXPECT_EQ(o.getLayerMode(), 0);
}

// Unknown keys and id raise no change flag. A tag block is read through its parameters in the same
// way, and alpha 0 is stored as exactly 0.
TEST(DisplayProperties, AbsentKeysChangeNothingAndTagsAreReadToo)
{
    CDisplayObject o;
    o.setLeft(1);
    o.process(CMatrix2D(), 1, LayerPointer());
    o.render(CMatrix2D(), 1);
    o.clearChangeFlags();
    applyDisplayProperties(o, CScriptBlock("lyprop", { { "id", "a" }, { "unknown", "1" } }, 1));
    EXPECT_EQ(o.getChangeFlags(), 0u);
    EXPECT_FLOAT_EQ(o.getLeft(), 1.0f);

    applyDisplayProperties(o, CScriptBlock("lyprop", { { "id", "a" }, { "top", "4" }, { "alpha", "0" } }, 1));
    EXPECT_FLOAT_EQ(o.getTop(), 4.0f);
    EXPECT_EQ(o.getAlpha(), 0.0f);
}

} // namespace
} // namespace velmora
