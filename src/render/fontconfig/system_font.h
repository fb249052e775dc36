// The system-font back-end: installed families found through fontconfig, rasterised by FreeType.
#pragma once

#include "render/font.h"

#include <memory>
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace velmora {

class CSystemFont : public CFont {
public:
    CSystemFont();
    ~CSystemFont() override;
    CSystemFont(const CSystemFont&) = delete;
    CSystemFont& operator=(const CSystemFont&) = delete;

    // Accepts only a family installed under exactly that name (in the font's encoding), or a
    // well-known Windows Japanese face that stands for the best installed Japanese face.
    // A leading "@" asks for the vertical-writing variant of the family.
    bool setFont(
        const std::string& faceName, int charSet, int size, bool bold, bool italic, bool monochrome) override;
    bool getGlyph(uint32_t code, CGlyph& glyph) override;

    // The font file actually used by the last accepted setFont (for tests and logs).
    const std::string& getFilePath() const { return filePath; }
    bool isVertical() const { return vertical; }

private:
    void releaseFont();
    bool openFace(const std::string& path, int index);
    void readMetrics();
    bool renderGlyph(uint32_t unit);
    bool spaceGlyph(uint32_t code, CGlyph& glyph) const;
    void rotateForVertical(CGlyph& glyph);

    FT_LibraryRec_* library = nullptr;
    FT_FaceRec_* face = nullptr;
    std::string filePath;
    bool emboldenSynthetic = false;
    bool obliqueSynthetic = false;
    bool vertical = false;
    int ascent = 0;
    int spaceAdvance = 0;
    int wideSpaceAdvance = 0;
    std::vector<uint8_t> rotated; // the turned bitmap of a vertical glyph, reused
};

// The Windows face a game names when it is not installed: the generic family that stands
// in for it ("sans-serif" or "serif"), or "" when the name is not one of the well-known faces.
std::string windowsFaceSubstitute(const std::string& utf8Name);

// Installed TrueType/OpenType families that cover Japanese, each name once in ascending
// UTF-8 byte order; only fixed-pitch ones with monospace; with vertical the "@" variants
// instead. Names come back in Shift_JIS for encoding 0, else in UTF-8. What the `var`
// query get_font lists.
std::vector<std::string> listSystemFontFaces(bool monospace, bool vertical, int encoding);

} // namespace velmora
