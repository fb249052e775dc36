// The FreeType back-end: face registry, size requests and rasterising a character.
#include "render/font_freetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/log.h"
#include "storage/encoding.h"

#include <map>

namespace velmora {

namespace {

// Font file name -> its loaded face; an entry lives while some CFreeTypeFont uses it.
std::map<std::string, std::shared_ptr<CFreeTypeFont::COneFont>>& faceRegistry()
{
    static std::map<std::string, std::shared_ptr<CFreeTypeFont::COneFont>> registry;
    return registry;
}

std::shared_ptr<CFreeTypeFont::COneFont> loadFace(IFontFileSource& files, const std::string& name)
{
    std::shared_ptr<IFontData> data = files.open(name);
    if (!data)
        return nullptr;
    std::vector<uint8_t> bytes;
    // The whole file is kept in memory because COneFont hands these bytes to FreeType as the
    // face's source.
    if (readWholeFontFile(*data, bytes))
        return nullptr;
    auto face = std::make_shared<CFreeTypeFont::COneFont>(std::move(bytes));
    if (!face->isOpen()) {
        // A file that is no font must not shadow the later back-ends under the same name.
        logMessage(LOG_ERROR, "font: \"%s\" is not a font FreeType can read", name.c_str());
        return nullptr;
    }
    return face;
}

} // namespace

// Codes 0x100 and up are split into a lead byte and a trail byte, e.g. 0x82A0 gives 0x82 then
// 0xA0. Smaller codes become one byte.
uint32_t sjisCodeToUtf16(uint32_t code)
{
    char bytes[2];
    std::size_t count = 0;
    if (code >= 0x100)
        bytes[count++] = static_cast<char>((code >> 8) & 0xFF);
    bytes[count++] = static_cast<char>(code & 0xFF);
    std::u16string units = sjisToUtf16(std::string_view(bytes, count));
    // Any result other than exactly one unit counts as undefined (0). So does a '?' produced by
    // any code other than '?' itself.
    if (units.size() != 1 || (units[0] == u'?' && code != '?'))
        return 0;
    return units[0];
}

CFreeTypeFont::COneFont::COneFont(std::vector<uint8_t> fileBytes)
    : bytes(std::move(fileBytes))
{
    // Each face gets its own FreeType library, released with it in the destructor. A failed init
    // leaves both null, so isOpen is false.
    if (FT_Init_FreeType(&library) != 0) {
        library = nullptr;
        return;
    }
    FT_Open_Args args {};
    // With FT_OPEN_MEMORY, FreeType reads straight from bytes. That is why bytes must outlive
    // face.
    args.flags = FT_OPEN_MEMORY;
    args.memory_base = bytes.data();
    args.memory_size = static_cast<FT_Long>(bytes.size());
    if (FT_Open_Face(library, &args, 0, &face) != 0)
        face = nullptr;
}

CFreeTypeFont::COneFont::~COneFont()
{
    // The face is released before the library it was opened with.
    if (face)
        FT_Done_Face(face);
    if (library)
        FT_Done_FreeType(library);
}

void CFreeTypeFont::COneFont::requestSize(uint8_t size)
{
    // currentSize starts at 0, which setFont's range 1..255 never requests, so the first request
    // always goes through.
    if (currentSize == size)
        return;
    FT_Size_RequestRec request {};
    // A cell request gives the height in 26.6 fixed point, e.g. 16 px becomes 1024. Width 0 lets
    // FreeType derive the width from the height.
    request.type = FT_SIZE_REQUEST_TYPE_CELL;
    request.width = 0;
    request.height = static_cast<FT_Long>(size) * 64;
    FT_Request_Size(face, &request);
    currentSize = size;
}

CFreeTypeFont::CFreeTypeFont(std::shared_ptr<IFontFileSource> fileSource)
    : files(std::move(fileSource))
{
}

CFreeTypeFont::~CFreeTypeFont()
{
    releaseFace();
}

std::size_t CFreeTypeFont::registeredFaceCount()
{
    return faceRegistry().size();
}

void CFreeTypeFont::releaseFace()
{
    if (!face)
        return;
    // userCount counts the CFreeTypeFont objects using this face. The last one out erases the
    // registry entry.
    if (--face->userCount == 0)
        faceRegistry().erase(faceName);
    face.reset();
}

bool CFreeTypeFont::setFont(const std::string& name, int, int newSize, bool, bool, bool)
{
    // The same face at the same size needs no reload.
    if (face && name == faceName && newSize == size)
        return false;
    // Sizes outside 1..255 are refused because size is stored as uint8_t; 256 would wrap to 0.
    if (!files || newSize <= 0 || newSize > 255)
        return true;
    std::shared_ptr<COneFont> next;
    // The lookup and increment come before releaseFace. Re-selecting the same name at another size
    // therefore keeps its count above zero, so it is not erased and loaded again.
    auto found = faceRegistry().find(name);
    if (found != faceRegistry().end()) {
        next = found->second;
        ++next->userCount;
    } else {
        next = loadFace(*files, name);
        if (!next)
            return true;
        // A newly loaded face starts with userCount 1 from its field initialiser.
        faceRegistry()[name] = next;
    }
    releaseFace();
    face = std::move(next);
    faceName = name;
    size = static_cast<uint8_t>(newSize);
    face->requestSize(size);
    FT_Face ft = face->getFace();
    // The ascender in font units is scaled to pixels by y_ppem / units_per_EM, in 64 bits. For
    // example, 880 of 1000 units at 16 ppem gives 14 (14.08 truncated). A face with 0 units per EM
    // gets 0.
    ascender = ft->units_per_EM == 0 ? 0
                                     : static_cast<int>(static_cast<long long>(ft->ascender)
                                         * ft->size->metrics.y_ppem / ft->units_per_EM);
    return false;
}

uint32_t CFreeTypeFont::toCharMapCode(uint32_t code) const
{
    // Only Shift_JIS codes are translated; other encodings pass the code straight to the charmap.
    if (encoding != FONT_ENCODING_SJIS)
        return code;
    // Two-byte codes and single bytes 0xA1..0xDF go through Shift_JIS conversion. Other single
    // bytes, such as 0x41, are used as they are.
    if (code >= 0x100 || (code >= 0xA1 && code <= 0xDF))
        return sjisCodeToUtf16(code);
    return code;
}

bool CFreeTypeFont::getGlyph(uint32_t code, CGlyph& glyph)
{
    if (!face)
        return true;
    // Other CFreeTypeFont objects may share this face at another size, so the size is requested
    // again before each load.
    face->requestSize(size);
    FT_Face ft = face->getFace();
    const uint32_t charCode = toCharMapCode(code);
    // Without a charmap, the code itself is taken as the glyph index.
    const FT_UInt index = ft->charmap ? FT_Get_Char_Index(ft, charCode) : charCode;
    // A failed load leaves an empty bitmap: the character then shows as a blank cell.
    FT_Load_Glyph(ft, index, FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
    const FT_GlyphSlot slot = ft->glyph;
    glyph = CGlyph {};
    // The bitmap belongs to the face's glyph slot. The next load on this face overwrites it,
    // including a load by another CFreeTypeFont sharing the file.
    glyph.bits = slot->bitmap.buffer;
    // advance.x is 26.6 fixed point, and >> 6 drops the fraction; for example, 600 becomes 9 px.
    glyph.advance = static_cast<int>(slot->advance.x >> 6);
    glyph.cellHeight = size;
    glyph.left = slot->bitmap_left;
    // bitmap_top is measured up from the baseline, so ascender minus it counts rows down from the
    // cell top. For example, ascender 14 and bitmap_top 10 give top 4.
    glyph.top = ascender - slot->bitmap_top;
    glyph.width = static_cast<int>(slot->bitmap.width);
    glyph.rows = static_cast<int>(slot->bitmap.rows);
    glyph.pitch = slot->bitmap.pitch;
    glyph.bytesPerPixel = 1;
    // A missing buffer or a pitch shorter than the width becomes an empty glyph that keeps only
    // its advance.
    if (!glyph.bits || glyph.pitch < glyph.width) {
        glyph.bits = nullptr;
        glyph.width = glyph.rows = 0;
    }
    // fitCell then widens advance and cellHeight to cover the bitmap.
    fitCell(glyph);
    return false;
}

} // namespace velmora
