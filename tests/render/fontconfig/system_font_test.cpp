// The system-font back-end: exact family names, Windows face stand-ins and vertical faces.
#include "base/log.h"
#include "render/fontconfig/system_font.h"
#include "storage/encoding.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace velmora {
namespace {

// Checks the installed-font back-end. Each case builds a new CSystemFont through systemFont, picks
// a family with setFont (false means success), then reads glyph metrics, glyph bitmaps, log notes
// or face lists. Family names are passed in the encoding the object was set to, so the Shift_JIS
// runs convert each UTF-8 name first. The cases cover exact-name matching, Windows face names
// mapped to generic families with a single note, fixed-pitch advances, emboldening, quarter turns
// for "@" faces, and the sorted face lists.
std::unique_ptr<CSystemFont> systemFont(int32_t encoding)
{
    auto font = std::make_unique<CSystemFont>();
    font->setEncoding(encoding);
    return font;
}

// Matching is exact: a difference in case, a trailing space or an empty name is refused. The
// full-width "ＭＳ" Windows names are accepted, but a known name with "2" appended is not.
TEST(SystemFont, OnlyExactlyNamedFamiliesOrKnownWindowsFacesAreAccepted)
{
    struct Case {
        std::string name; // UTF-8
        bool accepted;
    } cases[] = {
        { "IPAGothic", true },
        { "IPAゴシック", true },
        { "ipagothic", false },
        { "IPAGothic ", false },
        { "NoSuchFamily", false },
        { "", false },
        { "ＭＳ ゴシック", true },
        { "MS Gothic", true },
        { "ＭＳ 明朝", true },
        { "ＭＳ ゴシック2", false },
    };
    for (int32_t encoding : { FONT_ENCODING_SJIS, FONT_ENCODING_UTF8 }) {
        for (const Case& c : cases) {
            auto font = systemFont(encoding);
            const std::string name = encoding == FONT_ENCODING_SJIS ? utf8ToSjis(c.name) : c.name;
            // setFont returns false on success, so its negation is compared with the expected
            // acceptance.
            EXPECT_EQ(!font->setFont(name, SHIFTJIS_CHARSET, 24, false, false, false), c.accepted)
                << "\"" << c.name << "\" in encoding " << encoding;
        }
    }
}

TEST(SystemFont, AWindowsFaceStandsInOnceWithANote)
{
    std::vector<std::string> notes;
    setLogSink([&](int level, std::string_view line) {
        if (level == LOG_NOTE && line.find("MS PGothic") != std::string_view::npos)
            notes.emplace_back(line);
    });
    // Three separate objects ask for the same Windows face, yet only one note is expected, so the
    // note is not repeated for each object.
    for (int i = 0; i < 3; ++i) {
        auto font = systemFont(FONT_ENCODING_UTF8);
        EXPECT_FALSE(font->setFont("MS PGothic", SHIFTJIS_CHARSET, 20, false, false, false));
        EXPECT_FALSE(font->getFilePath().empty());
    }
    // The sink is reset before asserting, because the lambda captures notes, which goes away when
    // the test ends.
    setLogSink(nullptr);
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_EQ(windowsFaceSubstitute("ＭＳ 明朝"), "serif");
    EXPECT_EQ(windowsFaceSubstitute("ＭＳ ゴシック"), "sans-serif");
    EXPECT_EQ(windowsFaceSubstitute("Arial"), "");
}

TEST(SystemFont, MetricsOfAFixedPitchFace)
{
    struct Case {
        uint32_t code;
        int advance;
    } cases[] = { { 0x82A0, 24 }, { 'A', 12 }, { 32, 12 }, { 0x8140, 24 } };
    auto font = systemFont(FONT_ENCODING_SJIS);
    ASSERT_FALSE(font->setFont("IPAGothic", SHIFTJIS_CHARSET, 24, false, false, false));
    for (const Case& c : cases) {
        CFont::CGlyph glyph;
        ASSERT_FALSE(font->getGlyph(c.code, glyph)) << std::hex << c.code;
        EXPECT_EQ(glyph.advance, c.advance) << std::hex << c.code;
        EXPECT_EQ(glyph.cellHeight, 24);
        // The glyph bitmap, placed at its offsets, stays inside its advance and cell height.
        EXPECT_LE(glyph.left + glyph.width, glyph.advance);
        EXPECT_LE(glyph.top + glyph.rows, glyph.cellHeight);
    }
    EXPECT_GT(font->getUnderlineSize(), 0);
    EXPECT_GT(font->getStrikeoutPosition(), 0);
    EXPECT_LT(font->getStrikeoutPosition(), font->getUnderlinePosition());
    CFont::CGlyph glyph;
    // Once the encoding is switched to EUC-JP, getGlyph fails (returns true), even though a face
    // is loaded.
    font->setEncoding(FONT_ENCODING_EUCJP);
    EXPECT_TRUE(font->getGlyph('A', glyph)) << "EUC-JP has no system font support";
}

TEST(SystemFont, BoldWithoutABoldFaceIsEmboldened)
{
    auto regular = systemFont(FONT_ENCODING_SJIS);
    auto bold = systemFont(FONT_ENCODING_SJIS);
    ASSERT_FALSE(regular->setFont("IPAGothic", SHIFTJIS_CHARSET, 24, false, false, false));
    ASSERT_FALSE(bold->setFont("IPAGothic", SHIFTJIS_CHARSET, 24, true, false, false));
    // Sums the coverage bytes over width by rows, stepping rows by pitch so that row padding is
    // skipped.
    auto ink = [](CSystemFont& font) {
        CFont::CGlyph glyph;
        EXPECT_FALSE(font.getGlyph(0x82A0, glyph));
        long sum = 0;
        for (int y = 0; y < glyph.rows; ++y)
            for (int x = 0; x < glyph.width; ++x)
                sum += glyph.bits[y * glyph.pitch + x];
        return sum;
    };
    // Bold needs over 10% more ink; for example, a regular sum of 10000 needs a bold sum above
    // 11000.
    EXPECT_GT(ink(*bold), ink(*regular) * 11 / 10);
}

// An "@" face turns full-width glyphs a quarter left; half-width ones stay as they are.
TEST(SystemFont, VerticalFacesTurnFullWidthGlyphs)
{
    auto upright = systemFont(FONT_ENCODING_SJIS);
    auto vertical = systemFont(FONT_ENCODING_SJIS);
    ASSERT_FALSE(upright->setFont("IPAGothic", SHIFTJIS_CHARSET, 24, false, false, false));
    ASSERT_FALSE(vertical->setFont("@IPAGothic", SHIFTJIS_CHARSET, 24, false, false, false));
    EXPECT_TRUE(vertical->isVertical());
    CFont::CGlyph a, b;
    ASSERT_FALSE(upright->getGlyph(0x82A0, a));
    ASSERT_FALSE(vertical->getGlyph(0x82A0, b));
    // A quarter turn swaps the bitmap's width and rows.
    ASSERT_EQ(b.width, a.rows);
    ASSERT_EQ(b.rows, a.width);
    // The top-right pixel of the upright bitmap becomes the top-left of the turned one.
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.width; ++x)
            ASSERT_EQ(b.bits[(a.width - 1 - x) * b.pitch + y], a.bits[y * a.pitch + x]) << x << "," << y;
    // Half-width 'A' is not turned: its width and top match the upright face.
    CFont::CGlyph latinUp, latinVertical;
    ASSERT_FALSE(upright->getGlyph('A', latinUp));
    ASSERT_FALSE(vertical->getGlyph('A', latinVertical));
    EXPECT_EQ(latinVertical.width, latinUp.width);
    EXPECT_EQ(latinVertical.top, latinUp.top);
}

TEST(SystemFont, FaceListForTheVarQuery)
{
    // Passing true as the first argument keeps only fixed-pitch faces, so the proportional
    // IPAPGothic must be absent, and the list is sorted.
    const std::vector<std::string> mono = listSystemFontFaces(true, false, FONT_ENCODING_UTF8);
    EXPECT_NE(std::find(mono.begin(), mono.end(), "IPAGothic"), mono.end());
    EXPECT_EQ(std::find(mono.begin(), mono.end(), "IPAPGothic"), mono.end()) << "proportional";
    EXPECT_TRUE(std::is_sorted(mono.begin(), mono.end()));
    const std::vector<std::string> all = listSystemFontFaces(false, false, FONT_ENCODING_UTF8);
    EXPECT_NE(std::find(all.begin(), all.end(), "IPAPGothic"), all.end());
    // Vertical listing adds "@" names, in ASCII and also as Shift_JIS-encoded Japanese names.
    const std::vector<std::string> vertical = listSystemFontFaces(false, true, FONT_ENCODING_SJIS);
    EXPECT_NE(std::find(vertical.begin(), vertical.end(), "@IPAGothic"), vertical.end());
    EXPECT_NE(std::find(vertical.begin(), vertical.end(), utf8ToSjis("@IPAゴシック")), vertical.end());
}

} // namespace
} // namespace velmora
