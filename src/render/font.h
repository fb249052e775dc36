// The font back-end interface, the glyph record every back-end fills, and the byte sources fonts read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

// Character codes are read by this encoding (the process file-name encoding numbers).
enum FONT_ENCODING : int32_t { FONT_ENCODING_SJIS = 0, FONT_ENCODING_EUCJP = 1, FONT_ENCODING_UTF8 = 2 };

// The character set every face is asked for (the Shift_JIS set).
constexpr int SHIFTJIS_CHARSET = 128;

class CFont {
public:
    // One rasterised character. The bitmap stays valid until the next getGlyph or setFont
    // on the same back-end; after a successful getGlyph advance >= left + width and
    // cellHeight >= top + rows always hold.
    struct CGlyph {
        const uint8_t* bits = nullptr; // first byte of the first row; none for an empty glyph
        int advance = 0;
        int cellHeight = 0;
        int left = 0;
        int top = 0;
        int width = 0;
        int rows = 0;
        int bytesPerPixel = 0; // 1: coverage; 4: blue, green, red, alpha
        int pitch = 0;
    };

    CFont();
    virtual ~CFont() = default;

    // Error flag: false = the face was accepted.
    virtual bool setFont(
        const std::string& faceName, int charSet, int size, bool bold, bool italic, bool monochrome)
        = 0;
    virtual int32_t getEncoding() const { return encoding; }
    virtual void setEncoding(int32_t value) { encoding = value; }
    // Error flag: false = glyph filled.
    virtual bool getGlyph(uint32_t code, CGlyph& glyph) = 0;
    virtual int getSize() const { return size; }
    virtual int32_t getStrikeoutSize() const { return strikeoutSize; }
    virtual int32_t getStrikeoutPosition() const { return strikeoutPosition; }
    virtual int32_t getUnderlineSize() const { return underlineSize; }
    virtual int32_t getUnderlinePosition() const { return underlinePosition; }

    // The encoding new back-ends and renderers start with: the process file-name encoding.
    static int32_t defaultEncoding();

protected:
    // Raises advance and cellHeight so the bitmap lies inside the cell, as callers assume.
    static void fitCell(CGlyph& glyph);
    // An empty glyph of a space: no bits, only an advance and a cell.
    static void makeEmptyGlyph(CGlyph& glyph, int advance, int cellHeight);

    int32_t encoding;
    uint8_t size = 0;
    int32_t strikeoutSize = 0;
    int32_t strikeoutPosition = 0;
    int32_t underlineSize = 0;
    int32_t underlinePosition = 0;
};

// An open font file with random access: FreeType faces read it whole, ".rft" files block by block.
class IFontData {
public:
    virtual ~IFontData() = default;
    virtual uint64_t getSize() const = 0;
    // Error flag: fails without copying when [offset, offset + count) is not inside the file.
    virtual bool readAt(uint64_t offset, void* destination, std::size_t count) = 0;
};

// Opens font files by name (loose files or pack entries); none when the name does not open.
class IFontFileSource {
public:
    virtual ~IFontFileSource() = default;
    virtual std::shared_ptr<IFontData> open(const std::string& name) = 0;
};

// Font files held in memory: tests, and games whose data was read beforehand.
class CMemoryFontFileSource : public IFontFileSource {
public:
    void add(const std::string& name, std::vector<uint8_t> bytes);
    std::shared_ptr<IFontData> open(const std::string& name) override;

private:
    std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> files;
};

// A read-only view of shared bytes.
class CMemoryFontData : public IFontData {
public:
    explicit CMemoryFontData(std::shared_ptr<const std::vector<uint8_t>> bytes);
    uint64_t getSize() const override;
    bool readAt(uint64_t offset, void* destination, std::size_t count) override;

private:
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};

class CFileFactory;

// Font files opened through the engine's file factory (loose files, then pack entries).
std::shared_ptr<IFontFileSource> makeFontFileSource(std::shared_ptr<CFileFactory> factory);

// Reads a whole font file; error flag. Refuses files too large to hold in memory.
bool readWholeFontFile(IFontData& data, std::vector<uint8_t>& bytes);

} // namespace velmora
