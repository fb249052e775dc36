// The FreeType back-end: a face named by a TrueType or OpenType font file of the game.
#pragma once

#include "render/font.h"

#include <memory>
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace velmora {

class CFreeTypeFont : public CFont {
public:
    // One loaded font file, shared by every CFreeTypeFont that names it, across sizes.
    class COneFont {
    public:
        // Opens the face from the bytes; isOpen tells whether FreeType accepted them.
        explicit COneFont(std::vector<uint8_t> bytes);
        ~COneFont();
        COneFont(const COneFont&) = delete;
        COneFont& operator=(const COneFont&) = delete;

        bool isOpen() const { return face != nullptr; }
        FT_FaceRec_* getFace() const { return face; }
        // Requests the pixel size on the face unless it already holds it.
        void requestSize(uint8_t size);

        int userCount = 1;

    private:
        std::vector<uint8_t> bytes; // FreeType reads the face from here for its whole life
        FT_LibraryRec_* library = nullptr;
        FT_FaceRec_* face = nullptr;
        uint8_t currentSize = 0;
    };

    explicit CFreeTypeFont(std::shared_ptr<IFontFileSource> files);
    ~CFreeTypeFont() override;

    bool setFont(
        const std::string& faceName, int charSet, int size, bool bold, bool italic, bool monochrome) override;
    bool getGlyph(uint32_t code, CGlyph& glyph) override;

    // Number of font files loaded in the process-wide face registry (for tests).
    static std::size_t registeredFaceCount();

private:
    void releaseFace();
    uint32_t toCharMapCode(uint32_t code) const;

    std::shared_ptr<IFontFileSource> files;
    std::string faceName;
    std::shared_ptr<COneFont> face;
    int ascender = 0;
};

// Shift_JIS code (lead byte x 256 + trail, or one byte) to its UTF-16 unit; 0 when undefined.
uint32_t sjisCodeToUtf16(uint32_t code);

} // namespace velmora
