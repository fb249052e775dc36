// CFontProperty: the font keys of a tag, the text form and the save form.
#include "script/script_block.h"
#include "stage/font_property.h"
#include "storage/serializer.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Builds a tag named "font" with the given keys set in order, for applyParams to read as a script
// tag would supply it.
CScriptBlock fontTag(std::initializer_list<std::pair<const char*, const char*>> params)
{
    CScriptBlock tag;
    tag.setName("font");
    for (const auto& [key, value] : params)
        tag.setParam(key, value);
    return tag;
}

// The text form is the tag name followed by key,value pairs. Style comes last with an empty value
// by default, and both faces take defaultFaceSjis().
TEST(FontProperty, DefaultTextForm)
{
    EXPECT_EQ(CFontProperty().toText(),
        "font,left,0,top,0,width,640,height,480,entirealpha,255,entireanchorx,0,"
        "entireanchory,0,entirerotate,0,alpha,255,rotate,0,size,24,rubysize,8,spacetop,0,"
        "spacemiddle,0,spacebottom,0,kerning,0,rubykerning,0,entirexscale,100,"
        "entireyscale,100,xscale,100,yscale,100,color,0xFFFFFF,shadowcolor,0x0,"
        "outlinecolor,0x0,face,"
            + CFontProperty::defaultFaceSjis() + ",rubyface," + CFontProperty::defaultFaceSjis()
            + ",anchorcenter,1,visible,1,vertical,0,hung,1,layermode,normal,align,left,style,");
}

TEST(FontProperty, ConversionsOfTheKeys)
{
    CFontProperty font;
    // Worked conversions: alpha 51 is 51/255 = 0.2, scale 150 percent is 1.5, and size 300 becomes
    // 300 - 256 = 44. A colour is read as hex with or without 0x, vertical 2 counts as true, and
    // the layermode word screen maps to 4.
    font.applyParams(fontTag({ { "left", "12.5" }, { "entirealpha", "51" }, { "xscale", "150" },
        { "size", "300" }, { "rubysize", "12" }, { "color", "ff8000" }, { "shadowcolor", "0x123456" },
        { "align", "equalize" }, { "layermode", "screen" }, { "hung", "yes" }, { "vertical", "2" },
        { "face", "IPAGothic" }, { "kerning", "-1.5" } }));
    EXPECT_FLOAT_EQ(font.left, 12.5f);
    EXPECT_FLOAT_EQ(font.entireAlpha, 0.2f);
    EXPECT_FLOAT_EQ(font.xScale, 1.5f);
    EXPECT_EQ(font.size, 44) << "kept in 8 bits";
    EXPECT_EQ(font.rubySize, 12);
    EXPECT_EQ(font.color, 0xFF8000u);
    EXPECT_EQ(font.shadowColor, 0x123456u);
    EXPECT_EQ(font.align, CFontProperty::ALIGN_EQUALIZE);
    EXPECT_EQ(font.layerMode, 4);
    EXPECT_FALSE(font.hung) << "atoi(\"yes\") is 0";
    EXPECT_TRUE(font.vertical);
    EXPECT_EQ(font.face, "IPAGothic");
    EXPECT_FLOAT_EQ(font.kerning, -1.5f);
    EXPECT_FLOAT_EQ(font.top, 0.0f) << "absent keys keep their values";
}

// Style words replace the preset bold|shadow flags rather than adding to them. Words are listed in
// a fixed order, so outline_shadow sets 6 and prints "shadow,outline". Unknown words are dropped,
// so single,nonsense gives 1, and an empty value clears the flags to 0.
TEST(FontProperty, StyleWordsReplaceTheFlags)
{
    struct Case {
        const char* words;
        std::uint32_t flags;
        const char* text;
    };
    const Case cases[] = { { "bold", 8, "bold" }, { "outline_shadow", 6, "shadow,outline" },
        { "italic,underline,strikeout", 112, "italic,underline,strikeout" },
        { "single,nonsense", 1, "single" }, { "", 0, "" } };
    for (const Case& c : cases) {
        CFontProperty font;
        font.style = CFontProperty::STYLE_BOLD | CFontProperty::STYLE_SHADOW;
        font.applyParams(fontTag({ { "style", c.words } }));
        EXPECT_EQ(font.style, c.flags) << c.words;
        const std::string text = font.toText();
        // Style is the last key, so everything after the last ",style," (7 characters, skipped by
        // the +7) is the style words.
        EXPECT_EQ(text.substr(text.rfind(",style,") + 7), c.text) << c.words;
    }
}

// An unknown align word keeps the align set just before, and an unknown layermode word leaves
// layerMode at 0.
TEST(FontProperty, UnknownWordsLeaveModeAndAlign)
{
    CFontProperty font;
    font.align = CFontProperty::ALIGN_RIGHT;
    font.applyParams(fontTag({ { "align", "middle" }, { "layermode", "overlay" } }));
    EXPECT_EQ(font.align, CFontProperty::ALIGN_RIGHT);
    EXPECT_EQ(font.layerMode, 0);
}

// Floats are printed to nine significant digits, so 0.1f shows its float error as 0.100000001,
// while -90 prints without a fraction. Colours come out as 0x with uppercase hex, and mode and
// align come out as words.
TEST(FontProperty, TextFormWritesNineDigitsAndWords)
{
    CFontProperty font;
    font.applyParams(fontTag({ { "left", "0.1" }, { "align", "right" }, { "layermode", "add" },
        { "outlinecolor", "ABCDEF" }, { "entirerotate", "-90" } }));
    const std::string text = font.toText();
    EXPECT_NE(text.find(",left,0.100000001,"), std::string::npos) << text;
    EXPECT_NE(text.find(",entirerotate,-90,"), std::string::npos);
    EXPECT_NE(text.find(",outlinecolor,0xABCDEF,"), std::string::npos);
    EXPECT_NE(text.find(",layermode,add,align,right,"), std::string::npos);
}

// With 0 the default face stays in its Shift_JIS form. With 2 the default face becomes its UTF-8
// spelling, while the face that was set by hand is left as it is.
TEST(FontProperty, DefaultFacesBecomeUtf8OnlyForUtf8Scripts)
{
    CFontProperty font;
    font.convertDefaultFaces(0);
    EXPECT_EQ(font.face, CFontProperty::defaultFaceSjis());
    font.rubyFace = "IPAGothic";
    font.convertDefaultFaces(2);
    EXPECT_EQ(font.face, "ＭＳ ゴシック");
    EXPECT_EQ(font.rubyFace, "IPAGothic");
}

// Writes the property under key 7 and reads it back. The keys set here differ from the defaults so
// the equality check covers real values.
TEST(FontProperty, SaveFormRoundTrips)
{
    CFontProperty font;
    font.applyParams(fontTag({ { "left", "3" }, { "size", "30" }, { "face", "IPAGothic" },
        { "style", "bold,shadow" }, { "hung", "0" }, { "entireyscale", "50" } }));
    CSerializer writer;
    writer.serialize(7, font);
    CSerializer reader;
    // beginRead returns false on success, which the assert requires before reading.
    ASSERT_FALSE(reader.beginRead(CSerializer::LAYOUT_TRAILER, writer.finish()));
    CFontProperty back;
    reader.deserialize(7, back);
    EXPECT_FALSE(reader.isDamaged());
    EXPECT_EQ(back, font);
}

} // namespace
} // namespace velmora
