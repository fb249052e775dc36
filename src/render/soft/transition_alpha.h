// The rule-transition table: mask bytes to alpha for a given vague and step.
#pragma once

#include <array>
#include <cstdint>

namespace velmora {

class ISurface;

using TransitionAlphaTable = std::array<std::uint8_t, 256>;

// With low = step - vague and high = step + vague: 255 up to low, 0 from high, and
// floor((high - t) x 256 / (2 x vague)) between. vague 0 is a hard threshold at step.
TransitionAlphaTable makeTransitionAlphaTable(std::int32_t vague, std::int32_t step);

// Writes the table applied to every byte of mask (PIXEL_A8) into out, re-created as a
// PIXEL_A8 surface of the mask's size when it is not one already. Error flag.
bool makeTransitionAlpha(ISurface& mask, std::int32_t vague, std::int32_t step, ISurface& out);

} // namespace velmora
