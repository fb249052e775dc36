// The FreeType back-end: shared faces across sizes, the face registry and Shift_JIS codes.
#include "render/font_fixtures.h"
#include "render/font_freetype.h"
#include "render/font_rendered.h"
#include "render/fontconfig/system_font.h"
#include "render/png_loader.h"
#include "stage/font_back_ends.h"
#include "storage/file.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Tests the FreeType back-end over font bytes supplied by an IFontFileSource. freeTypeFont wraps a
// source and starts in Shift_JIS; setFont loads a face by file name (false on success), and
// getGlyph renders a code read in the current encoding. Loaded faces are counted by the static
// registeredFaceCount, so tests compare against the count taken before they start. The last test
// checks, through CFontRenderer, the order in which makeFontBackEnds' list is searched.
std::unique_ptr<CFreeTypeFont> freeTypeFont(std::shared_ptr<IFontFileSource> files)
{
    auto font = std::make_unique<CFreeTypeFont>(std::move(files));
    font->setEncoding(FONT_ENCODING_SJIS);
    return font;
}

TEST(FreeTypeFont, ObjectsOfTwoSizesShareOneFaceInAnyOrder)
{
    auto files = test::sourceWithIpaGothic("shared.ttf");
    // Other tests may leave faces registered, so counts are taken relative to this one.
    const std::size_t before = CFreeTypeFont::registeredFaceCount();
    {
        auto small = freeTypeFont(files), large = freeTypeFont(files);
        ASSERT_FALSE(small->setFont("shared.ttf", SHIFTJIS_CHARSET, 20, false, false, false));
        ASSERT_FALSE(large->setFont("shared.ttf", SHIFTJIS_CHARSET, 32, false, false, false));
        // Two sizes from one file add a single face.
        EXPECT_EQ(CFreeTypeFont::registeredFaceCount(), before + 1);
        // Two rounds alternate the sizes, so each object must keep its own metrics after the other
        // has drawn.
        for (int round = 0; round < 2; ++round) {
            CFont::CGlyph glyph;
            ASSERT_FALSE(small->getGlyph(0x82A0, glyph));
            EXPECT_EQ(glyph.advance, 20);
            EXPECT_EQ(glyph.cellHeight, 20);
            ASSERT_FALSE(large->getGlyph(0x82A0, glyph));
            EXPECT_EQ(glyph.advance, 32);
            EXPECT_EQ(glyph.cellHeight, 32);
        }
    }
    // Both objects are destroyed at the end of the block, and the face is released with the last
    // one.
    EXPECT_EQ(CFreeTypeFont::registeredFaceCount(), before) << "the face goes with its last user";
}

TEST(FreeTypeFont, CodesAreReadByTheEncoding)
{
    struct Case {
        int32_t encoding;
        uint32_t code;
        int advance; // at size 24
    } cases[] = {
        { FONT_ENCODING_SJIS, 0x82A0, 24 },
        { FONT_ENCODING_SJIS, 'A', 12 },
        { FONT_ENCODING_SJIS, 0xB1, 12 },
        { FONT_ENCODING_SJIS, 0x8140, 24 },
        { FONT_ENCODING_UTF8, 0x3042, 24 },
        { FONT_ENCODING_UTF8, 0xFF71, 12 },
        { FONT_ENCODING_SJIS, ' ', 12 },
    };
    auto font = freeTypeFont(test::sourceWithIpaGothic("codes.ttf"));
    ASSERT_FALSE(font->setFont("codes.ttf", SHIFTJIS_CHARSET, 24, false, false, false));
    for (const Case& c : cases) {
        font->setEncoding(c.encoding);
        CFont::CGlyph glyph;
        ASSERT_FALSE(font->getGlyph(c.code, glyph)) << std::hex << c.code;
        EXPECT_EQ(glyph.advance, c.advance) << std::hex << c.code;
        EXPECT_LE(glyph.left + glyph.width, glyph.advance);
        EXPECT_LE(glyph.top + glyph.rows, glyph.cellHeight);
        // Space characters may have an empty bitmap, so only the other codes must show ink.
        if (c.code != ' ' && c.code != 0x8140) {
            EXPECT_GT(glyph.width * glyph.rows, 0) << std::hex << c.code;
        }
    }
}

TEST(FreeTypeFont, FilesThatAreNoFontsAreRefused)
{
    auto files = std::make_shared<CMemoryFontFileSource>();
    files->add("text.ttf", { 'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't' });
    files->add("empty.ttf", {});
    const std::size_t before = CFreeTypeFont::registeredFaceCount();
    auto font = freeTypeFont(files);
    // Text bytes, an empty file and a name the source lacks are each refused, and none registers a
    // face.
    for (const char* name : { "text.ttf", "empty.ttf", "absent.ttf" })
        EXPECT_TRUE(font->setFont(name, SHIFTJIS_CHARSET, 24, false, false, false)) << name;
    EXPECT_EQ(CFreeTypeFont::registeredFaceCount(), before);
    CFont::CGlyph glyph;
    // After the failed loads no face is set, so getGlyph reports failure.
    EXPECT_TRUE(font->getGlyph('A', glyph)) << "no face";
}

// The stage's list: a font file of the game wins, then ".rft", then an installed family.
TEST(FontBackEnds, FacesAreLookedUpInOrder)
{
    const std::filesystem::path dir = test::makeTempDir();
    std::filesystem::copy_file(test::IPA_GOTHIC_FILE, dir / "game.ttf");
    // The .rft file is named with the face "pre" and the size 24 that the cases ask for.
    const std::vector<uint8_t> rft
        = test::makeRft("rft1", false, { { 'A', test::glyphPng(5, 7, false, 9) } });
    std::ofstream(dir / "pre_24.rft", std::ios::binary)
        .write(reinterpret_cast<const char*>(rft.data()), rft.size());
    const std::string folder = getCurrentFolder();
    // The back-ends look for files in the current folder, so it is switched to the temporary
    // directory and restored at the end.
    ASSERT_EQ(setCurrentFolder(dir.string()), 0);
    auto backEnds = makeFontBackEnds(std::make_shared<CFileFactory>(), std::make_shared<CPng>());
    ASSERT_EQ(backEnds.size(), 3u);
    CFontRenderer renderer(backEnds, nullptr);
    struct Case {
        const char* face;
        std::size_t backEnd;
    } cases[] = { { "game.ttf", 0 }, { "pre", 1 }, { "IPAGothic", 2 } };
    for (const Case& c : cases) {
        // Each face must be claimed by the expected back-end: index 0 for the game's font file, 1
        // for the .rft, 2 for the installed family.
        ASSERT_FALSE(renderer.setFont(c.face, 24, false, false, false, false)) << c.face;
        EXPECT_EQ(renderer.getCurrentBackEnd(), backEnds[c.backEnd].get()) << c.face;
    }
    // A face that no back-end knows makes renderer.setFont fail.
    EXPECT_TRUE(renderer.setFont("absent", 24, false, false, false, false));
    setCurrentFolder(folder);
}

} // namespace
} // namespace velmora
