// CDialogPainter: rectangles and system-font text drawn into a surface, for the boxes the
// engine draws over the stage itself.
#pragma once

#include "render/surface.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace velmora {

class CSystemFont;

struct CBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool contains(int x, int y) const
    {
        return x >= left && y >= top && x < left + width && y < top + height;
    }
};

class CDialogPainter {
public:
    // Colours as 0xAARRGGBB.
    static constexpr uint32_t kFace = 0xFFF0F0F0; // button face
    static constexpr uint32_t kText = 0xFF000000; // window text
    static constexpr uint32_t kEdit = 0xFFFFFFFF;
    static constexpr uint32_t kBorder = 0xFF7A7A7A;
    static constexpr uint32_t kFocus = 0xFF0078D7;
    static constexpr uint32_t kCaption = 0xFF2B3A55;
    static constexpr uint32_t kCaptionText = 0xFFFFFFFF;

    CDialogPainter();
    ~CDialogPainter();
    CDialogPainter(const CDialogPainter&) = delete;
    CDialogPainter& operator=(const CDialogPainter&) = delete;

    // The system's Japanese-capable face at this pixel size; false when none could be had
    // (text is then left out, the boxes still drawn).
    bool setFontSize(int size);
    int textWidth(std::string_view utf8);
    // The text's top-left at (x, y), clipped to clip.
    void drawText(ISurface& target, int x, int y, std::string_view utf8, uint32_t color, const CBox& clip);

    static void fill(ISurface& target, const CBox& box, uint32_t color);
    static void frame(ISurface& target, const CBox& box, uint32_t color);

private:
    std::unique_ptr<CSystemFont> font;
    int fontSize = 0;
    bool fontFailed = false;
};

} // namespace velmora
