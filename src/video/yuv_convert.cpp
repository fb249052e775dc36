// The colour conversion of video frames: four 256-entry tables and a clamp table.
#include "video/yuv_convert.h"

#include <array>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The chroma terms of each pixel of a row: what Cb adds to blue, Cb and Cr to green, Cr to red,
// each already rounded and shifted as the tables say. Rows that share a chroma row share them.
struct CChromaTerms {
    std::vector<std::int16_t> blue, green, red;

    void fill(const YuvFrame& frame, int chromaRow, int picX, int width, const CYuvTables& t)
    {
        blue.resize(std::size_t(width));
        green.resize(std::size_t(width));
        red.resize(std::size_t(width));
        const std::uint8_t* cb = frame.cb.data + std::ptrdiff_t(chromaRow) * frame.cb.stride;
        const std::uint8_t* cr = frame.cr.data + std::ptrdiff_t(chromaRow) * frame.cr.stride;
        for (int col = 0; col < width; ++col) {
            const int cx = (picX + col) >> frame.shiftX;
            const std::uint8_t u = cb[cx];
            const std::uint8_t v = cr[cx];
            blue[std::size_t(col)] = std::int16_t(t.blueFromCb[u]);
            green[std::size_t(col)] = std::int16_t((t.greenFromCb[u] + t.greenFromCr[v] + 32768) >> 16);
            red[std::size_t(col)] = std::int16_t(t.redFromCr[v]);
        }
    }
};

// Luma plus the terms, limited to 0..255, as B, G, R, A bytes. Luma plus a term stays within
// -227..482, so 16-bit sums are exact and the saturating pack is the clamp.
void convertRow(const std::uint8_t* luma, const CChromaTerms& terms, const std::uint8_t* alpha,
    std::uint8_t* out, int width, const std::uint8_t* clamp)
{
    int col = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi8(char(0xFF));
    for (; col + 8 <= width; col += 8) {
        const __m128i y
            = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + col)), zero);
        auto channel = [&](const std::vector<std::int16_t>& term) {
            const __m128i sum
                = _mm_add_epi16(y, _mm_loadu_si128(reinterpret_cast<const __m128i*>(term.data() + col)));
            return _mm_packus_epi16(sum, sum);
        };
        const __m128i b = channel(terms.blue);
        const __m128i g = channel(terms.green);
        const __m128i r = channel(terms.red);
        const __m128i a = alpha ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + col)) : opaque;
        const __m128i bg = _mm_unpacklo_epi8(b, g);
        const __m128i ra = _mm_unpacklo_epi8(r, a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * col), _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * col + 16), _mm_unpackhi_epi16(bg, ra));
    }
#endif
    for (; col < width; ++col) {
        const int y = luma[col];
        std::uint8_t* pixel = out + 4 * col;
        pixel[0] = clamp[y + terms.blue[std::size_t(col)]];
        pixel[1] = clamp[y + terms.green[std::size_t(col)]];
        pixel[2] = clamp[y + terms.red[std::size_t(col)]];
        pixel[3] = alpha ? alpha[col] : 0xFF;
    }
}

} // namespace

void convertYuvToSurface(const YuvFrame& frame, int picX, int picY, int width, int height,
    const YuvPlane* alpha, ISurface& surface)
{
    const CYuvTables& t = tables();
    const std::uint8_t* clamp = t.clamp.data() + 256;
    CChromaTerms terms;
    int termsRow = -1;
    surface.lock();
    for (int row = 0; row < height; ++row) {
        std::uint8_t* out = surface.getLine(row);
        if (!out)
            return;
        const int fy = picY + row;
        const int chromaRow = fy >> frame.shiftY;
        if (chromaRow != termsRow) {
            terms.fill(frame, chromaRow, picX, width, t);
            termsRow = chromaRow;
        }
        const std::uint8_t* luma = frame.luma.data + std::ptrdiff_t(fy) * frame.luma.stride + picX;
        const std::uint8_t* a = alpha ? alpha->data + std::ptrdiff_t(row) * alpha->stride : nullptr;
        convertRow(luma, terms, a, out, width, clamp);
    }
}

} // namespace velmora
