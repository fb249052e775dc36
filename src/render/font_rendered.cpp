// The ".rft" back-end: code ranges of every version, the block window and the glyph records.
#include "render/font_rendered.h"

#include "base/log.h"
#include "storage/ini.h"

#include <cstring>
#include <map>

namespace velmora {

namespace {

// Each table lists code ranges in the order their 8-byte entries follow the 4-byte magic. An
// entry's number is the code's offset in its range plus the sizes of all earlier ranges.
const std::vector<CRftRange> RFT0_RANGES
    = { { 0x21, 0x7E }, { 0xA1, 0xDF }, { 0x8141, 0x9FFC }, { 0xE040, 0xEAA4 }, { 0xF040, 0xF9FC } };
const std::vector<CRftRange> RFT1_RANGES
    = { { 0x21, 0x7E }, { 0xA1, 0xDF }, { 0x8140, 0x9FFC }, { 0xE040, 0xEAA4 }, { 0xF040, 0xF9FC } };
// The rft3 tables open with a one-code range for code 0, so the properties block of code 0 is
// entry 0 in either table.
const std::vector<CRftRange> RFT3_SJIS_RANGES = { { 0x0, 0x0 }, { 0x21, 0x7E }, { 0xA1, 0xDF },
    { 0x8140, 0x9FFC }, { 0xE040, 0xEAA4 }, { 0xF040, 0xF9FC } };
const std::vector<CRftRange> RFT3_UNICODE_RANGES
    = { { 0x0, 0x0 }, { 0x21, 0x7E }, { 0x80, 0xD7FF }, { 0xE000, 0xFFFF } };
// Returned for an unknown magic; an empty table makes openGlyph fail.
const std::vector<CRftRange> NO_RANGES;

// A code-0 block is a small text; anything this large is a damaged table entry.
constexpr uint64_t MAX_PROPERTIES_SIZE = 64 * 1024;
constexpr uint32_t SPACE = 32;
constexpr uint32_t WIDE_SPACE = 0x3000;
constexpr uint32_t SJIS_WIDE_SPACE = 0x8140;

// Remembers per file name, for the life of the process, whether an rft3 file is Unicode. The
// properties block is therefore parsed once per file rather than once per glyph, and a file
// changed under the same name keeps its first answer.
std::map<std::string, bool>& charsetCache()
{
    static std::map<std::string, bool> cache;
    return cache;
}

uint32_t readLe32(const uint8_t* bytes)
{
    // The top byte is widened before the shift, so a byte of 0x80 or more is not shifted into an
    // int's sign bit.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

} // namespace

const std::vector<CRftRange>& rftRanges(const char magic[4], bool unicode)
{
    if (std::memcmp(magic, "rft0", 4) == 0)
        return RFT0_RANGES;
    if (std::memcmp(magic, "rft1", 4) == 0 || std::memcmp(magic, "rft2", 4) == 0)
        return RFT1_RANGES;
    if (std::memcmp(magic, "rft3", 4) == 0)
        return unicode ? RFT3_UNICODE_RANGES : RFT3_SJIS_RANGES;
    return NO_RANGES;
}

int64_t rftEntryIndex(const std::vector<CRftRange>& ranges, uint32_t code)
{
    // Only the low 16 bits are looked up. With RFT0_RANGES, code 0x41 is entry 0x41 - 0x21 = 32,
    // and 0xA1 is entry 94, after the 94 codes of the first range. Code 0x10041 also gives 32.
    const uint32_t key = code & 0xFFFF;
    int64_t before = 0;
    for (const CRftRange& range : ranges) {
        if (key >= range.first && key <= range.last)
            return before + (key - range.first);
        before += range.last - range.first + 1;
    }
    return -1;
}

CRftProperties parseRftProperties(const std::string& iniText, int encoding)
{
    CIni ini(encoding);
    ini.parse(iniText);
    CRftProperties properties;
    properties.unicode = ini.getString("FONT", "CHARSET") == "UTF-8";
    properties.strikeoutSize = ini.getInt("FONT", "STRIKEOUT_SIZE", 0);
    properties.strikeoutPosition = ini.getInt("FONT", "STRIKEOUT_POSITION", 0);
    properties.underlineSize = ini.getInt("FONT", "UNDERSCORE_SIZE", 0);
    properties.underlinePosition = ini.getInt("FONT", "UNDERSCORE_POSITION", 0);
    properties.colour = ini.getInt("FONT", "COLOR_32", 0) != 0;
    return properties;
}

CRenderedFontFile::CRenderedFontFile(std::shared_ptr<IFontFileSource> fileSource)
    : files(std::move(fileSource))
{
}

bool CRenderedFontFile::readMagic(const std::string& fileName, char magic[4])
{
    // The opened data stays in the window for locate, read and readBlock. Without a file source
    // the open fails.
    data = files ? files->open(fileName) : nullptr;
    if (!data)
        return true;
    return data->readAt(0, magic, 4);
}

bool CRenderedFontFile::locate(const std::vector<CRftRange>& ranges, uint32_t code)
{
    // The table entry sits after the 4-byte magic, 8 bytes per entry: a little-endian offset, then
    // a length. Entry 32 is therefore read at byte 4 + 256 = 260.
    const int64_t index = rftEntryIndex(ranges, code);
    if (index < 0)
        return true;
    uint8_t entry[8];
    // 64-bit arithmetic throughout: offsets and sizes come from the file and may be anything.
    if (data->readAt(4 + 8 * static_cast<uint64_t>(index), entry, sizeof entry))
        return true;
    const uint64_t offset = readLe32(entry);
    const uint64_t length = readLe32(entry + 4);
    // Two 32-bit values summed in 64 bits cannot wrap, so a block running past the file end is
    // caught rather than passing as a small sum.
    if (offset + length > data->getSize()) {
        logMessage(LOG_ERROR, "font: .rft block of code 0x%X lies outside the file", code);
        return true;
    }
    blockOffset = offset;
    blockSize = length;
    position = offset;
    return false;
}

bool CRenderedFontFile::isUnicodeFile(const std::string& fileName)
{
    auto cached = charsetCache().find(fileName);
    if (cached != charsetCache().end())
        return cached->second;
    bool unicode = false;
    std::vector<uint8_t> block;
    // Relies on readMagic having set data. Code 0 is looked up through the SJIS table, where it is
    // entry 0 as in the Unicode one. A missing, oversized or unreadable block leaves the file
    // treated as not Unicode, and that answer is cached too.
    if (!locate(RFT3_SJIS_RANGES, 0) && blockSize <= MAX_PROPERTIES_SIZE && !readBlock(block))
        unicode
            = parseRftProperties(std::string(block.begin(), block.end()), CFont::defaultEncoding()).unicode;
    charsetCache()[fileName] = unicode;
    return unicode;
}

bool CRenderedFontFile::openGlyph(const std::string& fileName, uint32_t code)
{
    // Cleared first, so a failed open leaves an empty block on which read returns 0.
    blockOffset = blockSize = position = 0;
    char magic[4];
    if (readMagic(fileName, magic))
        return true;
    bool unicode = false;
    if (std::memcmp(magic, "rft3", 4) == 0) {
        formatClass = RFT_CLASS_3;
        unicode = isUnicodeFile(fileName);
    } else {
        // Any magic other than rft0 lands in class 1 here, even an unknown one, which rftRanges
        // then turns away with no ranges. The colour flag is set only for non-rft3 files.
        formatClass = std::memcmp(magic, "rft0", 4) == 0 ? RFT_CLASS_0 : RFT_CLASS_1;
        colour = std::memcmp(magic, "rft2", 4) == 0;
    }
    const std::vector<CRftRange>& ranges = rftRanges(magic, unicode);
    if (ranges.empty())
        return true;
    return locate(ranges, code);
}

std::size_t CRenderedFontFile::read(void* destination, std::size_t count)
{
    // Reads stop at the block end: with the block at 1000 and size 50, position 1040 and count 20
    // read 10 bytes.
    if (!data || position < blockOffset || position >= blockOffset + blockSize)
        return 0;
    const uint64_t left = blockOffset + blockSize - position;
    const std::size_t taken = static_cast<std::size_t>(std::min<uint64_t>(count, left));
    if (data->readAt(position, destination, taken))
        return 0;
    position += taken;
    return taken;
}

// A relative target outside [start, end] leaves the position unchanged and still reports success.
// Absolute seeks refuse only negative targets or an unknown origin. A target past the end is
// accepted, and reads there return 0.
bool CRenderedFontFile::seek(int64_t offset, int origin)
{
    const int64_t blockStart = static_cast<int64_t>(blockOffset);
    const int64_t blockEnd = static_cast<int64_t>(blockOffset + blockSize);
    if (origin == 1) {
        const int64_t target = static_cast<int64_t>(position) + offset;
        if (target < blockStart || target > blockEnd)
            return false;
        position = static_cast<uint64_t>(target);
        return false;
    }
    const int64_t target = (origin == 0 ? blockStart : blockEnd) + offset;
    if (target < 0 || (origin != 0 && origin != 2))
        return true;
    position = static_cast<uint64_t>(target);
    return false;
}

int64_t CRenderedFontFile::tell() const
{
    // Positions outside the block, reachable by a seek past the end, report -1.
    if (position < blockOffset || position > blockOffset + blockSize)
        return -1;
    return static_cast<int64_t>(position - blockOffset);
}

bool CRenderedFontFile::readBlock(std::vector<uint8_t>& bytes)
{
    if (!data)
        return true;
    // Reads the whole block in one call, whatever the position. Callers bound blockSize first for
    // property blocks.
    bytes.resize(static_cast<std::size_t>(blockSize));
    return data->readAt(blockOffset, bytes.data(), bytes.size());
}

CRenderedFont::CRenderedFont(std::shared_ptr<IFontFileSource> fileSource, ImageLoaderPtr imageLoaders)
    : files(std::move(fileSource))
    , images(std::move(imageLoaders))
{
}

bool CRenderedFont::setFont(const std::string& faceName, int, int newSize, bool, bool, bool)
{
    // Sizes outside 1-255 are refused. The file name comes from face and size: face "Face" at 24
    // opens "Face_24.rft". Asking again for the current name does no work.
    if (newSize <= 0 || newSize > 255)
        return true;
    const std::string name = faceName + "_" + std::to_string(newSize) + ".rft";
    if (name == fileName)
        return false;
    CRenderedFontFile window(files);
    std::vector<uint8_t> block;
    // Code 0 opens only in rft3 files, whose properties block supplies the bar metrics and colour.
    // Other files have no range holding code 0, so 'A' is tried only to prove the file opens and
    // to learn colour from its magic, and their bar metrics are zero.
    if (!window.openGlyph(name, 0)) {
        if (window.size() > MAX_PROPERTIES_SIZE || window.readBlock(block))
            return true;
        const CRftProperties properties
            = parseRftProperties(std::string(block.begin(), block.end()), encoding);
        strikeoutSize = properties.strikeoutSize;
        strikeoutPosition = properties.strikeoutPosition;
        underlineSize = properties.underlineSize;
        underlinePosition = properties.underlinePosition;
        colour = properties.colour;
    } else if (!window.openGlyph(name, 'A')) {
        strikeoutSize = strikeoutPosition = underlineSize = underlinePosition = 0;
        colour = window.isColour();
    } else {
        // Neither code opens, so the previously selected file stays.
        return true;
    }
    fileName = name;
    size = static_cast<uint8_t>(newSize);
    return false;
}

bool CRenderedFont::emptySpaceGlyph(uint32_t code, CGlyph& glyph) const
{
    if (code == SPACE) {
        // A space missing from the file is made blank: size 25 gives a 13 x 25 space, and the wide
        // space a 25 x 25 square. The SJIS wide code counts only under SJIS encoding.
        makeEmptyGlyph(glyph, (size + 1) / 2, size);
        return false;
    }
    if (code == WIDE_SPACE || (code == SJIS_WIDE_SPACE && encoding == FONT_ENCODING_SJIS)) {
        makeEmptyGlyph(glyph, size, size);
        return false;
    }
    return true;
}

bool CRenderedFont::getGlyph(uint32_t code, CGlyph& glyph)
{
    if (fileName.empty())
        return true;
    CRenderedFontFile window(files);
    if (window.openGlyph(fileName, code))
        return emptySpaceGlyph(code, glyph);
    std::vector<uint8_t> block;
    // Fails when there is no image loader set or when decoding fails.
    if (window.readBlock(block) || !images || images->decode(scratch, block.data(), block.size()))
        return true;
    const int bytesPerPixel = colour ? 4 : 1;
    // A grey image in a colour file (or the reverse) would be read with the wrong stride.
    if (scratch.getBytesPerPixel() != bytesPerPixel) {
        logMessage(LOG_ERROR, "font: glyph 0x%X of %s has the wrong pixel format", code, fileName.c_str());
        return true;
    }
    // The glyph's bits point into scratch, which the next getGlyph decodes into again, so they
    // must be used before then. The pitch is width x bytes per pixel, e.g. 20 x 4 = 80 for a
    // colour glyph 20 wide.
    glyph = CGlyph {};
    scratch.lock();
    glyph.bits = scratch.getLine(0);
    glyph.advance = glyph.width = scratch.getWidth();
    glyph.cellHeight = glyph.rows = scratch.getHeight();
    glyph.bytesPerPixel = bytesPerPixel;
    glyph.pitch = bytesPerPixel * glyph.width;
    return false;
}

} // namespace velmora
