// The thirty easing curves that shape tweens, and their script names.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora {

// Curve indices as scripts and save data know them; anything outside 1..30 is linear.
enum EASE : std::int32_t {
    EASE_NONE = 0,
    EASE_IN_QUAD,
    EASE_OUT_QUAD,
    EASE_INOUT_QUAD,
    EASE_IN_CUBIC,
    EASE_OUT_CUBIC,
    EASE_INOUT_CUBIC,
    EASE_IN_QUART,
    EASE_OUT_QUART,
    EASE_INOUT_QUART,
    EASE_IN_QUINT,
    EASE_OUT_QUINT,
    EASE_INOUT_QUINT,
    EASE_IN_EXPO,
    EASE_OUT_EXPO,
    EASE_INOUT_EXPO,
    EASE_IN_CIRC,
    EASE_OUT_CIRC,
    EASE_INOUT_CIRC,
    EASE_IN_SINE,
    EASE_OUT_SINE,
    EASE_INOUT_SINE,
    EASE_IN_BACK,
    EASE_OUT_BACK,
    EASE_INOUT_BACK,
    EASE_IN_ELASTIC,
    EASE_OUT_ELASTIC,
    EASE_INOUT_ELASTIC,
    EASE_IN_BOUNCE,
    EASE_OUT_BOUNCE,
    EASE_INOUT_BOUNCE,
    EASE_COUNT
};

// The value at time t of a change from b by c over d milliseconds. param1 is the
// overshoot of the back curves or the amplitude of the elastic ones, param2 the
// elastic period; 0 picks the default for both.
double easeValue(
    std::int32_t ease, double t, double b, double c, double d, double param1 = 0.0, double param2 = 0.0);

// "easein_quad" and friends; a name not in the table (or "none") is linear, 0.
std::int32_t easeIndexFromName(std::string_view name);
// The script name of an index; "none" for linear and anything out of range.
std::string_view easeName(std::int32_t ease);

} // namespace velmora
