// The ".rft" back-end: table lookups of every version, the ini block, spaces and damaged files.
#include "render/font_fixtures.h"
#include "render/font_rendered.h"
#include "render/png_loader.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::glyphPng;
using test::makeRft;

std::shared_ptr<CRenderedFont> renderedFont(std::shared_ptr<CMemoryFontFileSource> files)
{
    // Block images are decoded as PNG. Shift-JIS is the default encoding, and the UTF-8 cases
    // switch it themselves.
    auto font = std::make_shared<CRenderedFont>(std::move(files), std::make_shared<CPng>());
    font->setEncoding(FONT_ENCODING_SJIS);
    return font;
}

TEST(RftTable, EntryIndexesOfEveryVersion)
{
    struct Case {
        const char* magic;
        bool unicode;
        uint32_t code;
        int64_t index;
    } cases[] = {
        { "rft0", false, 0x21, 0 },
        { "rft0", false, 0xA1, 94 },
        { "rft0", false, 0x8140, -1 },
        { "rft0", false, 0x8141, 157 },
        { "rft0", false, 0xF9FC, 13178 },
        { "rft0", false, 0x20, -1 },
        { "rft1", false, 0x8140, 157 },
        { "rft2", false, 0xE040, 157 + 7869 },
        { "rft1", false, 0xF9FD, -1 },
        { "rft3", false, 0x0, 0 },
        { "rft3", false, 0x21, 1 },
        { "rft3", false, 0xF9FC, 13180 },
        { "rft3", true, 0x3042, 1 + 94 + 0x3042 - 0x80 },
        { "rft3", true, 0xFFFF, 63454 },
        { "rft3", true, 0xD800, -1 },
        { "rft3", true, 0x7F, -1 },
        { "rft3", true, 0x13042, 1 + 94 + 0x3042 - 0x80 },
        { "rftX", false, 0x21, -1 },
    };
    // For example, in rft0 the 94 codes 0x21 to 0x7E come first, so 0xA1 gets index 94. Adding the
    // 63 codes 0xA1 to 0xDF gives 157, which is where 0x8141 sits in rft0 and 0x8140 sits in rft1.
    // rft3 puts code 0 at index 0, which shifts everything by one. In Unicode it gives 1 + 94 +
    // (code − 0x80), less 2048 for the skipped surrogates above them, so 0xFFFF maps to 65502 −
    // 2048 = 63454. Only the low 16 bits count, which is why 0x13042 maps like 0x3042.
    for (const Case& c : cases)
        EXPECT_EQ(rftEntryIndex(rftRanges(c.magic, c.unicode), c.code), c.index)
            << c.magic << (c.unicode ? " unicode" : "") << " code 0x" << std::hex << c.code;
}

TEST(RftTable, TableSizesOfEveryVersion)
{
    struct Case {
        const char* magic;
        bool unicode;
        int64_t entries;
    } cases[] = { { "rft0", false, 13179 }, { "rft1", false, 13180 }, { "rft2", false, 13180 },
        { "rft3", false, 13181 }, { "rft3", true, 63455 } };
    // Each total is one more than the last index of its version: 13178 + 1 for rft0, then one
    // entry more for the 0x8140 in rft1 and rft2, and one more again for entry 0 in rft3.
    for (const Case& c : cases) {
        int64_t total = 0;
        for (const CRftRange& range : rftRanges(c.magic, c.unicode))
            total += range.last - range.first + 1;
        EXPECT_EQ(total, c.entries) << c.magic;
    }
}

// Each version read through the back-end: the glyph of a code in the last range comes
// from its own block, with the block image's size.
TEST(RenderedFont, ReadsAGlyphOfEachVersion)
{
    struct Case {
        const char* magic;
        const char* properties; // rft3 only
        uint32_t code;
        bool colour;
    } cases[] = {
        { "rft0", nullptr, 0x889F, false },
        { "rft1", nullptr, 0x8140, false },
        { "rft2", nullptr, 0x82A0, true },
        { "rft3", "[FONT]\nCHARSET=SJIS\n", 0x82A0, false },
        { "rft3", "[FONT]\nCHARSET=UTF-8\nCOLOR_32=1\n", 0x3042, true },
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own face name, and the "_24.rft" suffix is the file that setFont at
        // size 24 opens.
        const std::string face = "version" + std::to_string(n++);
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks;
        // An rft3 ini text is stored as the block of code 0.
        if (c.properties)
            blocks.push_back({ 0, std::vector<uint8_t>(c.properties, c.properties + strlen(c.properties)) });
        blocks.push_back({ 'A', glyphPng(9, 24, c.colour, 200) });
        blocks.push_back({ c.code, glyphPng(22, 23, c.colour, 100) });
        auto files = std::make_shared<CMemoryFontFileSource>();
        // A file is built with the Unicode table only when its properties declare UTF-8, and the
        // font is then switched to UTF-8 to match.
        files->add(face + "_24.rft", makeRft(c.magic, c.properties && strstr(c.properties, "UTF-8"), blocks));
        auto font = renderedFont(files);
        if (c.properties && strstr(c.properties, "UTF-8"))
            font->setEncoding(FONT_ENCODING_UTF8);
        ASSERT_FALSE(font->setFont(face, SHIFTJIS_CHARSET, 24, false, false, false)) << c.magic;
        CFont::CGlyph glyph;
        ASSERT_FALSE(font->getGlyph(c.code, glyph)) << c.magic;
        EXPECT_EQ(glyph.width, 22) << c.magic;
        EXPECT_EQ(glyph.rows, 23) << c.magic;
        // The advance equals the block image's width of 22.
        EXPECT_EQ(glyph.advance, 22) << c.magic;
        EXPECT_EQ(glyph.bytesPerPixel, c.colour ? 4 : 1) << c.magic;
        ASSERT_NE(glyph.bits, nullptr);
        // 100 is the grey value, or the low (blue) byte of a colour pixel, which is the first byte
        // in memory.
        EXPECT_EQ(glyph.bits[c.colour ? 0 : 0], 100) << c.magic;
        // For rft0, 0x889F + 1 is the code right after the one that has a block, so its entry is
        // empty.
        EXPECT_TRUE(font->getGlyph(0x889F + 1, glyph)) << c.magic << ": a code without a block fails";
    }
}

TEST(RenderedFont, SpacesWithoutEntriesTakeTheirAdvanceFromTheSize)
{
    struct Case {
        int size;
        uint32_t code;
        int advance;
    } cases[] = { { 24, 32, 12 }, { 25, 32, 13 }, { 24, 0x8140, 24 }, { 24, 0x3000, 24 } };
    for (const Case& c : cases) {
        auto files = std::make_shared<CMemoryFontFileSource>();
        // The file holds only an 'A' block, so none of these spaces has an image of its own.
        files->add("spaces_" + std::to_string(c.size) + ".rft",
            makeRft("rft0", false, { { 'A', glyphPng(4, 4, false, 1) } }));
        auto font = renderedFont(files);
        ASSERT_FALSE(font->setFont("spaces", SHIFTJIS_CHARSET, c.size, false, false, false));
        CFont::CGlyph glyph;
        ASSERT_FALSE(font->getGlyph(c.code, glyph)) << std::hex << c.code;
        EXPECT_EQ(glyph.advance, c.advance) << std::hex << c.code;
        EXPECT_EQ(glyph.cellHeight, c.size);
        // A space is returned without any bitmap.
        EXPECT_EQ(glyph.bits, nullptr);
    }
}

TEST(RenderedFont, Rft3PropertiesSetTheBars)
{
    // Only keys in the [FONT] section count, so STRIKEOUT_SIZE=9 under [OTHER] is ignored. "12px"
    // reads as its leading number, 12.
    const std::string properties
        = "[OTHER]\nSTRIKEOUT_SIZE=9\n[FONT]\nSTRIKEOUT_SIZE=2\nSTRIKEOUT_POSITION=12px\n"
          "UNDERSCORE_SIZE=x1\nUNDERSCORE_POSITION=21\n";
    auto files = std::make_shared<CMemoryFontFileSource>();
    files->add("bars_24.rft",
        makeRft("rft3", false, { { 0, std::vector<uint8_t>(properties.begin(), properties.end()) } }));
    auto font = renderedFont(files);
    ASSERT_FALSE(font->setFont("bars", SHIFTJIS_CHARSET, 24, false, false, false));
    EXPECT_EQ(font->getStrikeoutSize(), 2);
    EXPECT_EQ(font->getStrikeoutPosition(), 12);
    EXPECT_EQ(font->getUnderlineSize(), 0) << "text that does not start with a number is 0";
    EXPECT_EQ(font->getUnderlinePosition(), 21);
}

TEST(RenderedFont, MissingAndDamagedFilesAreRefusedWithoutReadingOutside)
{
    // In rft1, 'A' has index 32, so its entry sits at bytes 260 to 267.
    std::vector<uint8_t> good = makeRft("rft1", false, { { 'A', glyphPng(4, 4, false, 1) } });
    std::vector<uint8_t> badMagic = good;
    badMagic[3] = '9';
    // Cut to 100 bytes, the file ends before that entry.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 100); // 'A' entry lies beyond
    std::vector<uint8_t> blockPastEnd = good;
    // Byte 267 is the top byte of the little-endian size.
    blockPastEnd[4 + 8 * 32 + 7] = 0x7F; // 'A' block size near 2 GiB
    std::vector<uint8_t> offsetWraps = good;
    // Setting all eight bytes makes both the offset and the size 0xFFFFFFFF.
    for (int i = 0; i < 8; ++i)
        offsetWraps[4 + 8 * 32 + i] = 0xFF; // offset + size wraps in 32 bits
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = { { "magic", badMagic }, { "truncated", truncated }, { "pastend", blockPastEnd },
        { "wraps", offsetWraps }, { "tiny", { 'r', 'f' } } };
    for (const Case& c : cases) {
        auto files = std::make_shared<CMemoryFontFileSource>();
        files->add(std::string(c.name) + "_24.rft", c.bytes);
        auto font = renderedFont(files);
        // True means refused: each damaged file fails at setFont, and so does a file that is
        // absent.
        EXPECT_TRUE(font->setFont(c.name, SHIFTJIS_CHARSET, 24, false, false, false)) << c.name;
    }
    auto files = std::make_shared<CMemoryFontFileSource>();
    EXPECT_TRUE(renderedFont(files)->setFont("absent", SHIFTJIS_CHARSET, 24, false, false, false));
}

TEST(RenderedFont, ABadBlockFailsOnlyItsOwnGlyph)
{
    // 'B' is not a PNG at all, and 'C' is a colour image in a font whose other glyph is grey.
    std::vector<uint8_t> file = makeRft("rft1", false,
        { { 'A', glyphPng(4, 4, false, 1) }, { 'B', { 1, 2, 3 } }, { 'C', glyphPng(5, 5, true, 1) } });
    auto files = std::make_shared<CMemoryFontFileSource>();
    files->add("mixed_24.rft", file);
    auto font = renderedFont(files);
    ASSERT_FALSE(font->setFont("mixed", SHIFTJIS_CHARSET, 24, false, false, false));
    CFont::CGlyph glyph;
    EXPECT_TRUE(font->getGlyph('B', glyph)) << "not an image";
    EXPECT_TRUE(font->getGlyph('C', glyph)) << "a colour image in a grey font";
    // The two failed lookups before it leave 'A' unaffected.
    EXPECT_FALSE(font->getGlyph('A', glyph));
    EXPECT_EQ(glyph.width, 4);
}

TEST(RenderedFontFile, TheWindowReadsOnlyItsBlock)
{
    const std::vector<uint8_t> block = { 10, 11, 12, 13, 14 };
    auto files = std::make_shared<CMemoryFontFileSource>();
    files->add(
        "window.rft", makeRft("rft1", false, { { 'A', { 1, 1 } }, { 'B', block }, { 'C', { 2, 2, 2 } } }));
    // openGlyph limits reading to one glyph's block. size, read, seek and tell all work relative
    // to that block.
    CRenderedFontFile window(files);
    ASSERT_FALSE(window.openGlyph("window.rft", 'B'));
    EXPECT_EQ(window.size(), 5u);
    EXPECT_EQ(window.getFormatClass(), RFT_CLASS_1);
    uint8_t bytes[16] = {};
    EXPECT_EQ(window.read(bytes, sizeof bytes), 5u);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[4], 14);
    // After the five bytes, the next read finds nothing, even though 'C' follows in the file.
    EXPECT_EQ(window.read(bytes, 1), 0u) << "no byte of the next block";
    // The origins follow the C convention (0 start, 1 current, 2 end), so −2 from the end of 5
    // lands at 3.
    EXPECT_FALSE(window.seek(-2, 2));
    EXPECT_EQ(window.tell(), 3);
    // 3 + 10 = 13 lies outside the block. The call still returns false, but the position stays
    // where it was.
    EXPECT_FALSE(window.seek(10, 1));
    EXPECT_EQ(window.tell(), 3) << "a relative seek outside the block is ignored";
    EXPECT_FALSE(window.seek(1, 0));
    // From position 1, the next two bytes are 11 and 12.
    EXPECT_EQ(window.read(bytes, 2), 2u);
    EXPECT_EQ(bytes[0], 11);
    EXPECT_TRUE(window.openGlyph("window.rft", 0x20)) << "no range holds a space";
}

} // namespace
} // namespace velmora
