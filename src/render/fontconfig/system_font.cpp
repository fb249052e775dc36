// CSystemFont: exact family lookup through fontconfig, Windows face stand-ins, FreeType glyphs.
#include "render/fontconfig/system_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include "base/log.h"
#include "render/font_freetype.h"
#include "storage/encoding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace velmora {

namespace {

// One installed outline face as fontconfig reports it; each field keeps its default (regular
// weight, roman slant, proportional, not Japanese) when the pattern lacks that property.
struct InstalledFont {
    std::string file;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    bool monospace = false;
    bool japanese = false;
};

using FamilyMap = std::map<std::string, std::vector<InstalledFont>>;

// Reads each property separately, so a pattern missing any one still yields a face; callers treat
// an empty file as unusable.
InstalledFont describe(FcPattern* pattern)
{
    InstalledFont font;
    FcChar8* file = nullptr;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) == FcResultMatch)
        font.file = reinterpret_cast<char*>(file);
    FcPatternGetInteger(pattern, FC_INDEX, 0, &font.index);
    FcPatternGetInteger(pattern, FC_WEIGHT, 0, &font.weight);
    FcPatternGetInteger(pattern, FC_SLANT, 0, &font.slant);
    int spacing = FC_PROPORTIONAL;
    // FC_DUAL and the values above it (mono, charcell) count as monospace; proportional faces and
    // patterns with no spacing do not.
    if (FcPatternGetInteger(pattern, FC_SPACING, 0, &spacing) == FcResultMatch)
        font.monospace = spacing >= FC_DUAL;
    FcLangSet* languages = nullptr;
    // FcLangEqual demands "ja" itself, so a face is Japanese only when its language set claims
    // Japanese outright.
    if (FcPatternGetLangSet(pattern, FC_LANG, 0, &languages) == FcResultMatch)
        font.japanese = FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
    return font;
}

// Only TrueType and CFF outlines pass; bitmap or other formats, and patterns without a format
// string, are left out of the family map.
bool isOutlineFont(FcPattern* pattern)
{
    FcChar8* format = nullptr;
    if (FcPatternGetString(pattern, FC_FONTFORMAT, 0, &format) != FcResultMatch)
        return false;
    const std::string name = reinterpret_cast<char*>(format);
    return name == "TrueType" || name == "CFF";
}

// fontconfig keeps its configuration for the process; hand it back at exit so leak checkers
// see only the engine's own allocations.
void initFontconfig()
{
    static const bool started = [] {
        FcInit();
        std::atexit(FcFini);
        return true;
    }();
    (void)started;
}

// Lists every installed font once and keeps the outline faces, filed under every family name they
// carry, so a face with both a Japanese and a Latin family name is found under either.
FamilyMap listFamilies()
{
    initFontconfig();
    FamilyMap families;
    FcPattern* all = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(
        FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_SPACING, FC_LANG, FC_FONTFORMAT, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, all, objects);
    // FcFontList can return null, so the loop guards it before reading nfont.
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        if (!isOutlineFont(fonts->fonts[i]))
            continue;
        const InstalledFont font = describe(fonts->fonts[i]);
        FcChar8* family = nullptr;
        // FcPatternGetString with a growing n walks each family value until it stops matching.
        for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
            families[reinterpret_cast<char*>(family)].push_back(font);
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(all);
    return families;
}

// The installed font set: filled once, on first need, and kept for the process.
const FamilyMap& installedFamilies()
{
    static const FamilyMap families = listFamilies();
    return families;
}

// fontconfig's best face for a generic family in Japanese. Its best match always answers,
// so this is used only for the well-known Windows names, never to accept any name at all.
bool bestJapaneseFace(const std::string& generic, InstalledFont& font, std::string& family)
{
    initFontconfig();
    // The query is built as text, for example "serif:lang=ja", so fontconfig parses the Japanese
    // language request together with the generic family.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>((generic + ":lang=ja").c_str()));
    if (!pattern)
        return false;
    // Config then default substitution must run before FcFontMatch; they expand the generic family
    // into fontconfig's configured preferences, which the bare pattern does not hold.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    font = describe(match);
    FcChar8* name = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        family = reinterpret_cast<char*>(name);
    FcPatternDestroy(match);
    // A match with no file path counts as failure even though fontconfig answered.
    return !font.file.empty();
}

struct Substitute {
    const char* name;
    const char* generic;
};

// Faces Japanese games name most, in UTF-8. Proportional and UI faces stand in by the same
// generic family: layouts measured on Windows stay close enough with any Japanese face.
const Substitute WINDOWS_FACES[] = {
    { "ＭＳ ゴシック", "sans-serif" },
    { "ＭＳ Ｐゴシック", "sans-serif" },
    { "MS Gothic", "sans-serif" },
    { "MS PGothic", "sans-serif" },
    { "MS UI Gothic", "sans-serif" },
    { "メイリオ", "sans-serif" },
    { "Meiryo", "sans-serif" },
    { "Meiryo UI", "sans-serif" },
    { "游ゴシック", "sans-serif" },
    { "Yu Gothic", "sans-serif" },
    { "ＭＳ 明朝", "serif" },
    { "ＭＳ Ｐ明朝", "serif" },
    { "MS Mincho", "serif" },
    { "MS PMincho", "serif" },
    { "游明朝", "serif" },
    { "Yu Mincho", "serif" },
};

// Gives a face only for names in WINDOWS_FACES; any other missing name fails at once without
// asking fontconfig.
bool resolveSubstitute(const std::string& name, InstalledFont& font)
{
    const std::string generic = windowsFaceSubstitute(name);
    if (generic.empty())
        return false;
    // Keyed by the UTF-8 name and kept for the process, so each name is resolved and logged once.
    static std::map<std::string, std::pair<bool, InstalledFont>> resolved;
    auto found = resolved.find(name);
    if (found == resolved.end()) {
        InstalledFont best;
        std::string family;
        const bool ok = bestJapaneseFace(generic, best, family);
        // Logged once per name: a game sets its face on every message window.
        if (ok)
            logMessage(LOG_NOTE, "font: \"%s\" is not installed; \"%s\" (%s) stands in for it", name.c_str(),
                family.c_str(), best.file.c_str());
        else
            logMessage(LOG_NOTE, "font: \"%s\" is not installed and no Japanese %s face is", name.c_str(),
                generic.c_str());
        // Failures are stored too, so a name with no Japanese face is not looked up again.
        found = resolved.emplace(name, std::make_pair(ok, best)).first;
    }
    font = found->second.second;
    return found->second.first;
}

// The family's face closest to the style: the real bold or italic face when there is one.
const InstalledFont& pickStyle(const std::vector<InstalledFont>& fonts, bool bold, bool italic)
{
    // Weight agreement counts 2 and slant agreement 1; asked for bold upright, Bold scores 3, Bold
    // Italic 2, Regular 1, Italic 0. Ties keep the first face, and a family entry always holds at
    // least one face.
    auto score = [&](const InstalledFont& font) {
        const bool isBold = font.weight >= FC_WEIGHT_BOLD;
        const bool isItalic = font.slant != FC_SLANT_ROMAN;
        return (isBold == bold ? 2 : 0) + (isItalic == italic ? 1 : 0);
    };
    return *std::max_element(fonts.begin(), fonts.end(),
        [&](const InstalledFont& a, const InstalledFont& b) { return score(a) < score(b); });
}

std::string toUtf8Name(const std::string& name, int encoding)
{
    // Only Shift-JIS names are converted; any other encoding is taken as UTF-8 already.
    return encoding == FONT_ENCODING_SJIS ? sjisToUtf8(name) : name;
}

// Font units to pixels at the current ppem, rounded: 50 units at 24 ppem with 1000 units per em
// gives 1.2, so 1. units_per_EM is held to at least 1 so the division cannot be by zero.
int scaled(FT_Face face, long fontUnits)
{
    return static_cast<int>(std::lround(
        static_cast<double>(fontUnits) * face->size->metrics.y_ppem / std::max<int>(1, face->units_per_EM)));
}

} // namespace

// Exact byte comparison against the UTF-8 table; an unlisted name gives an empty string.
std::string windowsFaceSubstitute(const std::string& utf8Name)
{
    for (const Substitute& face : WINDOWS_FACES)
        if (utf8Name == face.name)
            return face.generic;
    return "";
}

std::vector<std::string> listSystemFontFaces(bool monospace, bool vertical, int encoding)
{
    std::vector<std::string> names;
    for (const auto& [family, fonts] : installedFamilies()) {
        // A family is listed when any of its faces is Japanese and, when monospace is asked, that
        // same face is monospace.
        const bool keep = std::any_of(fonts.begin(), fonts.end(),
            [&](const InstalledFont& font) { return font.japanese && (!monospace || font.monospace); });
        if (keep)
            names.push_back(vertical ? "@" + family : family);
    }
    // Sorted in UTF-8 byte order, before any conversion, so Shift-JIS results keep that order.
    std::sort(names.begin(), names.end());
    if (encoding == FONT_ENCODING_SJIS)
        for (std::string& name : names)
            name = utf8ToSjis(name);
    return names;
}

CSystemFont::CSystemFont()
{
    // A null library makes every later openFace fail.
    if (FT_Init_FreeType(&library) != 0)
        library = nullptr;
}

CSystemFont::~CSystemFont()
{
    releaseFont();
    if (library)
        FT_Done_FreeType(library);
}

// Can be called with no face open; it also clears filePath, so an empty path means no face.
void CSystemFont::releaseFont()
{
    if (face)
        FT_Done_Face(face);
    face = nullptr;
    filePath.clear();
}

// Error flag as elsewhere: true on failure, with face left null.
bool CSystemFont::openFace(const std::string& path, int index)
{
    if (!library || FT_New_Face(library, path.c_str(), index, &face) != 0) {
        face = nullptr;
        logMessage(LOG_ERROR, "font: cannot open the installed font %s", path.c_str());
        return true;
    }
    FT_Size_RequestRec request {};
    request.type = FT_SIZE_REQUEST_TYPE_CELL;
    // The requested height is in 26.6 fixed point, hence size times 64.
    request.height = static_cast<FT_Long>(size) * 64;
    if (FT_Request_Size(face, &request) != 0) {
        releaseFont();
        return true;
    }
    filePath = path;
    return false;
}

bool CSystemFont::setFont(const std::string& faceName, int, int newSize, bool bold, bool italic, bool)
{
    // The old face is dropped first, so a failed call leaves none and getGlyph then fails.
    releaseFont();
    // Sizes must fit the uint8_t size field, 1 to 255; EUC-JP is refused.
    if (encoding == FONT_ENCODING_EUCJP || newSize <= 0 || newSize > 255)
        return true;
    // A leading '@' marks a vertical face; it is stripped before the lookup.
    vertical = !faceName.empty() && faceName[0] == '@';
    const std::string name = toUtf8Name(vertical ? faceName.substr(1) : faceName, encoding);
    InstalledFont font;
    auto family = installedFamilies().find(name);
    if (family != installedFamilies().end())
        font = pickStyle(family->second, bold, italic);
    else if (!resolveSubstitute(name, font))
        return true;
    // Set before openFace, which reads size for its request.
    size = static_cast<uint8_t>(newSize);
    if (openFace(font.file, font.index))
        return true;
    // Synthesis fills in only what the picked face lacks: from a family with just a regular face,
    // bold italic turns both on.
    emboldenSynthetic = bold && font.weight < FC_WEIGHT_BOLD;
    obliqueSynthetic = italic && font.slant == FC_SLANT_ROMAN;
    readMetrics();
    return false;
}

void CSystemFont::readMetrics()
{
    // The ascender is 26.6; adding 32 before the shift rounds to the nearest pixel, so 1184 (18.5
    // px) gives 19.
    ascent = static_cast<int>((face->size->metrics.ascender + 32) >> 6);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    underlineSize = std::max(1, scaled(face, face->underline_thickness));
    underlinePosition = ascent - scaled(face, face->underline_position);
    // A version of 0xFFFF is how FreeType's TT_OS2 marks a font without a usable OS/2 table.
    if (os2 && os2->version != 0xFFFF) {
        strikeoutSize = std::max(1, scaled(face, os2->yStrikeoutSize));
        strikeoutPosition = ascent - scaled(face, os2->yStrikeoutPosition);
        spaceAdvance = scaled(face, os2->xAvgCharWidth);
    } else {
        strikeoutSize = underlineSize;
        // With ascent 21 the strikeout sits 14 pixels below the cell top, a third of the ascent
        // above the baseline.
        strikeoutPosition = ascent - ascent / 3;
        spaceAdvance = size / 2;
    }
    // Half the size rounded up: size 15 gives 8.
    if (spaceAdvance <= 0)
        spaceAdvance = (size + 1) / 2;
    // The cell is the em box here, shorter than a Windows cell, and many Japanese faces put
    // the underline below it: keep both bars inside the cell or they would never show.
    underlinePosition = std::clamp(underlinePosition, 0, std::max(0, size - underlineSize));
    strikeoutPosition = std::clamp(strikeoutPosition, 0, std::max(0, size - strikeoutSize));
    wideSpaceAdvance = 2 * spaceAdvance;
}

// True on failure. Embedded bitmaps are skipped so emboldening, slanting and anti-aliased
// rendering all work from the outline, which must be altered before FT_Render_Glyph.
bool CSystemFont::renderGlyph(uint32_t unit)
{
    const FT_UInt index = FT_Get_Char_Index(face, unit);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0)
        return true;
    if (emboldenSynthetic)
        FT_GlyphSlot_Embolden(face->glyph);
    if (obliqueSynthetic)
        FT_GlyphSlot_Oblique(face->glyph);
    return FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0;
}

// Gives blank glyphs for the ASCII space, U+3000 and Shift-JIS 0x8140, which have no ink; any
// other code fails.
bool CSystemFont::spaceGlyph(uint32_t code, CGlyph& glyph) const
{
    if (code == 32) {
        makeEmptyGlyph(glyph, spaceAdvance, size);
        return false;
    }
    if (code == 0x3000 || (code == 0x8140 && encoding == FONT_ENCODING_SJIS)) {
        makeEmptyGlyph(glyph, wideSpaceAdvance, size);
        return false;
    }
    return true;
}

bool CSystemFont::getGlyph(uint32_t code, CGlyph& glyph)
{
    if (!face || encoding == FONT_ENCODING_EUCJP)
        return true;
    // Outside Shift-JIS the code is a UTF-16 unit and its upper bits are dropped; in Shift-JIS,
    // half-width katakana and double-byte codes are converted while other single bytes pass as
    // they are.
    uint32_t unit = code & 0xFFFF;
    if (encoding == FONT_ENCODING_SJIS && (code >= 0x100 || (code >= 0xA1 && code <= 0xDF)))
        unit = sjisCodeToUtf16(code);
    const FT_GlyphSlot slot = face->glyph;
    // Any failed, empty or bottom-up bitmap falls back to the blank space glyphs.
    if (unit == 0 || renderGlyph(unit) || slot->bitmap.width == 0 || slot->bitmap.rows == 0
        || slot->bitmap.pitch <= 0)
        return spaceGlyph(code, glyph);
    glyph = CGlyph {};
    // The bits belong to FreeType's glyph slot, so they hold only until the next glyph is loaded
    // on this face.
    glyph.bits = slot->bitmap.buffer;
    glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    glyph.cellHeight = size;
    glyph.left = slot->bitmap_left;
    // bitmap_top is measured up from the baseline: ascent 20 and bitmap_top 17 put the ink 3 rows
    // below the cell top.
    glyph.top = ascent - slot->bitmap_top;
    glyph.width = static_cast<int>(slot->bitmap.width);
    glyph.rows = static_cast<int>(slot->bitmap.rows);
    glyph.pitch = slot->bitmap.pitch;
    glyph.bytesPerPixel = 1;
    fitCell(glyph);
    // Full width means Shift-JIS double-byte codes, or units from U+2E80 up except the half-width
    // forms U+FF61 to U+FFDC.
    const bool fullWidth = encoding == FONT_ENCODING_SJIS
        ? code >= 0x100
        : (unit >= 0x2E80 && (unit < 0xFF61 || unit > 0xFFDC));
    if (vertical && fullWidth)
        rotateForVertical(glyph);
    return glyph.advance <= 0 || glyph.cellHeight <= 0;
}

// Vertical faces turn full-width glyphs a quarter left inside their cell: the text layer turns
// the whole line a quarter right, so they stand upright while Latin text lies on its side.
void CSystemFont::rotateForVertical(CGlyph& glyph)
{
    // The member buffer owns the turned bits and is overwritten by the next rotation. Output row y
    // takes source column width-1-y, so the first row is the source's rightmost column read top to
    // bottom.
    rotated.assign(static_cast<std::size_t>(glyph.width) * glyph.rows, 0);
    for (int y = 0; y < glyph.width; ++y)
        for (int x = 0; x < glyph.rows; ++x)
            rotated[static_cast<std::size_t>(y) * glyph.rows + x]
                = glyph.bits[x * glyph.pitch + (glyph.width - 1 - y)];
    CGlyph turned = glyph;
    turned.bits = rotated.data();
    turned.width = glyph.rows;
    turned.rows = glyph.width;
    turned.pitch = glyph.rows;
    // Cell axes swap: the old top becomes the left offset, the gap from the ink's right edge to
    // the advance becomes the top, and advance and cell height trade places.
    turned.left = glyph.top;
    turned.top = glyph.advance - (glyph.left + glyph.width);
    turned.advance = glyph.cellHeight;
    turned.cellHeight = glyph.advance;
    fitCell(turned);
    glyph = turned;
}

} // namespace velmora
