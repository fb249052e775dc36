// The colour conversion of video frames: four 256-entry tables and a clamp table.
#include "video/yuv_convert.h"

#include <array>

namespace velmora {
namespace {

struct CYuvTables {
    std::array<int, 256> blueFromCb {};
    std::array<int, 256> redFromCr {};
    // The two green terms stay unshifted: their sum is rounded once.
    std::array<int, 256> greenFromCb {};
    std::array<int, 256> greenFromCr {};
    // clamp[i + 256] = i limited to 0..255, for i in -256..511.
    std::array<std::uint8_t, 768> clamp {};

    CYuvTables()
    {
        for (int i = 0; i < 256; ++i) {
            const int c = i - 128;
            // Right shifts of negative values round toward minus infinity (arithmetic).
            blueFromCb[std::size_t(i)] = (116130 * c + 32768) >> 16;
            redFromCr[std::size_t(i)] = (91881 * c + 32768) >> 16;
            greenFromCb[std::size_t(i)] = -22553 * c;
            greenFromCr[std::size_t(i)] = -46802 * c;
        }
        for (int i = 0; i < 768; ++i)
            clamp[std::size_t(i)] = std::uint8_t(i < 256 ? 0 : i > 511 ? 255 : i - 256);
    }
};

const CYuvTables& tables()
{
    static const CYuvTables instance;
    return instance;
}

} // namespace

void convertYuvToSurface(const YuvFrame& frame, int picX, int picY, int width, int height,
    const YuvPlane* alpha, ISurface& surface)
{
    const CYuvTables& t = tables();
    const std::uint8_t* clamp = t.clamp.data() + 256;
    surface.lock();
    for (int row = 0; row < height; ++row) {
        std::uint8_t* out = surface.getLine(row);
        if (!out)
            return;
        const int fy = picY + row;
        const std::uint8_t* luma = frame.luma.data + std::ptrdiff_t(fy) * frame.luma.stride + picX;
        const std::ptrdiff_t chromaRow = std::ptrdiff_t(fy >> frame.shiftY);
        const std::uint8_t* cb = frame.cb.data + chromaRow * frame.cb.stride;
        const std::uint8_t* cr = frame.cr.data + chromaRow * frame.cr.stride;
        const std::uint8_t* a = alpha ? alpha->data + std::ptrdiff_t(row) * alpha->stride : nullptr;
        for (int col = 0; col < width; ++col, out += 4) {
            const int cx = (picX + col) >> frame.shiftX;
            const int y = luma[col];
            const std::uint8_t u = cb[cx];
            const std::uint8_t v = cr[cx];
            out[0] = clamp[y + t.blueFromCb[u]];
            out[1] = clamp[y + ((t.greenFromCb[u] + t.greenFromCr[v] + 32768) >> 16)];
            out[2] = clamp[y + t.redFromCr[v]];
            out[3] = a ? a[col] : 0xFF;
        }
    }
}

} // namespace velmora
