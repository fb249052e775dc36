// CGlyphInfo: the glyph settings keep their keys 1..9 through a save and load.
#include "stage/click_glyph.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Saves info under key 3 and loads it back. EXPECT rather than ASSERT lets a failed read still
// return the object, so the caller's comparison reports the difference.
CGlyphInfo roundTrip(const CGlyphInfo& info)
{
    CSerializer writer;
    writer.serialize(3, info);
    CSerializer reader;
    EXPECT_FALSE(reader.beginRead(CSerializer::LAYOUT_TRAILER, writer.finish()));
    CGlyphInfo read;
    reader.deserialize(3, read);
    EXPECT_FALSE(reader.isDamaged());
    return read;
}

TEST(GlyphInfoTest, EveryFieldSurvivesASaveAndLoad)
{
    CGlyphInfo info;
    info.homing = true;
    info.hasLayer = true;
    info.hasRpLayer = true;
    info.layer = "7glyph";
    info.rpLayer = "7glyph.page";
    info.x = 4;
    info.y = -14;
    info.rpX = 1190;
    info.rpY = 672;
    EXPECT_EQ(roundTrip(info), info);
    // A default-constructed CGlyphInfo must also survive, including its empty strings.
    EXPECT_EQ(roundTrip(CGlyphInfo()), CGlyphInfo());
}

// serialize called directly writes each field at the top level under its own key. The reader can
// then pick out layer at key 4 and rpY at key 9 without loading the whole object.
TEST(GlyphInfoTest, TheFieldsUseTheirOwnKeys)
{
    CGlyphInfo info;
    info.layer = "a";
    info.rpY = 9;
    CSerializer writer;
    info.serialize(writer);
    CSerializer reader;
    ASSERT_FALSE(reader.beginRead(CSerializer::LAYOUT_TRAILER, writer.finish()));
    std::string layer;
    int32_t rpY = 0;
    reader.deserialize(4, layer);
    reader.deserialize(9, rpY);
    EXPECT_EQ(layer, "a");
    EXPECT_EQ(rpY, 9);
}

} // namespace
} // namespace velmora
