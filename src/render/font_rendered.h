// The pre-rendered ".rft" back-end: glyph images stored per code in one file per face and size.
#pragma once

#include "render/font.h"
#include "render/image_loader.h"
#include "render/surface.h"

#include <memory>
#include <string>

namespace velmora {

// The glyph table of a ".rft" file: its code ranges in file order.
struct CRftRange {
    uint32_t first;
    uint32_t last;
};

// Format class: 0 "rft0", 1 "rft1"/"rft2", 3 "rft3".
enum RFT_CLASS : int { RFT_CLASS_0 = 0, RFT_CLASS_1 = 1, RFT_CLASS_3 = 3 };

// The entry number of a code in the ranges, or -1 when no range holds it (low 16 bits compared).
int64_t rftEntryIndex(const std::vector<CRftRange>& ranges, uint32_t code);
const std::vector<CRftRange>& rftRanges(const char magic[4], bool unicode);

// The [FONT] section of an "rft3" file's code-0 block.
struct CRftProperties {
    bool unicode = false; // "CHARSET" is "UTF-8"
    int32_t strikeoutSize = 0;
    int32_t strikeoutPosition = 0;
    int32_t underlineSize = 0;
    int32_t underlinePosition = 0;
    bool colour = false; // "COLOR_32" not 0
};
CRftProperties parseRftProperties(const std::string& iniText, int encoding);

// A read-only window onto one glyph block of a ".rft" file, read like a whole file.
class CRenderedFontFile {
public:
    explicit CRenderedFontFile(std::shared_ptr<IFontFileSource> files);

    // Error flag. Positions the window on the block of the code; fails when the file does not
    // open, is no ".rft", no range holds the code, or the entry or block lies outside the file.
    bool openGlyph(const std::string& fileName, uint32_t code);
    int getFormatClass() const { return formatClass; }
    bool isColour() const { return colour; }

    // The CFile reading contract on the block.
    std::size_t read(void* destination, std::size_t count);
    // origin 0: from the block start, 1: from the position, 2: from the block end; error flag.
    // A relative seek whose target lies outside the block is ignored.
    bool seek(int64_t offset, int origin);
    int64_t tell() const;
    uint64_t size() const { return blockSize; }
    // The whole block; error flag.
    bool readBlock(std::vector<uint8_t>& bytes);

private:
    bool readMagic(const std::string& fileName, char magic[4]);
    bool isUnicodeFile(const std::string& fileName);
    bool locate(const std::vector<CRftRange>& ranges, uint32_t code);

    std::shared_ptr<IFontFileSource> files;
    std::shared_ptr<IFontData> data;
    uint64_t blockOffset = 0;
    uint64_t blockSize = 0;
    uint64_t position = 0;
    int formatClass = RFT_CLASS_0;
    bool colour = false;
};

class CRenderedFont : public CFont {
public:
    // Glyph blocks are decoded from memory by the image loader set (grey PNGs to PIXEL_A8).
    CRenderedFont(std::shared_ptr<IFontFileSource> files, ImageLoaderPtr images);

    bool setFont(
        const std::string& faceName, int charSet, int size, bool bold, bool italic, bool monochrome) override;
    bool getGlyph(uint32_t code, CGlyph& glyph) override;

private:
    bool emptySpaceGlyph(uint32_t code, CGlyph& glyph) const;

    std::shared_ptr<IFontFileSource> files;
    ImageLoaderPtr images;
    std::string fileName;
    bool colour = false;
    CSurface scratch; // each getGlyph decodes into it again
};

} // namespace velmora
