// Builds the transition-alpha table and applies it to a rule mask.
#include "render/soft/transition_alpha.h"

#include "render/surface.h"

namespace velmora {

TransitionAlphaTable makeTransitionAlphaTable(std::int32_t vague, std::int32_t step)
{
    // 64 bits: scripts may pass any int, and step + vague must not wrap.
    const std::int64_t low = std::int64_t(step) - vague;
    const std::int64_t high = std::int64_t(step) + vague;
    TransitionAlphaTable table {};
    for (int t = 0; t < 256; ++t) {
        if (t <= low)
            table[std::size_t(t)] = 255;
        else if (t >= high || vague <= 0)
            table[std::size_t(t)] = 0; // vague 0 never reaches the division
        else
            table[std::size_t(t)] = std::uint8_t((high - t) * 256 / (2 * std::int64_t(vague)));
    }
    return table;
}

bool makeTransitionAlpha(ISurface& mask, std::int32_t vague, std::int32_t step, ISurface& out)
{
    if (mask.getPixelBits() != ISurface::PIXEL_A8)
        return true;
    const int width = mask.getWidth();
    const int height = mask.getHeight();
    if (out.getPixelBits() != ISurface::PIXEL_A8 || out.getWidth() != width || out.getHeight() != height) {
        if (out.create(width, height, ISurface::PIXEL_A8, 0))
            return true;
    }
    const TransitionAlphaTable table = makeTransitionAlphaTable(vague, step);
    mask.lock();
    out.lock();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = mask.getLine(y);
        std::uint8_t* to = out.getLine(y);
        if (!in || !to)
            return true;
        for (int x = 0; x < width; ++x)
            to[x] = table[in[x]];
    }
    return false;
}

} // namespace velmora
