// Penner's easing equations with the single-precision constants saved games were made with.
#include "stage/easing.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora {

namespace {

// Every constant is a float widened to double: the curves must land on the same
// values as before, to the last bit, so that tweened positions do not drift.
constexpr double kHalfPi = double(1.5707963705062866f);
constexpr double kPi = double(3.1415927410125732f);
constexpr double kTwoPi = double(6.2831854820251465f);
constexpr double kBackOvershoot = double(1.70158f);
constexpr double kBackInOutFactor = double(1.525f);
constexpr double kElasticPeriod = double(0.3f);
constexpr double kElasticInOutPeriod = double(0.45f);
// The bounce breakpoints are divided in float and then widened, so they differ slightly from the
// double quotients.
constexpr double kBounce1 = double(1.0f / 2.75f);
constexpr double kBounce2 = double(2.0f / 2.75f);
constexpr double kBounce25 = double(2.5f / 2.75f);
constexpr double kBounce15 = double(1.5f / 2.75f);
constexpr double kBounce225 = double(2.25f / 2.75f);
constexpr double kBounce2625 = double(2.625f / 2.75f);

// Index i holds the name of ease value i, so easeName and easeIndexFromName map between the two
// through this table alone; its order has to follow the EASE_* values.
constexpr std::array<std::string_view, EASE_COUNT> kNames = {
    "none",
    "easein_quad",
    "easeout_quad",
    "easeinout_quad",
    "easein_cubic",
    "easeout_cubic",
    "easeinout_cubic",
    "easein_quart",
    "easeout_quart",
    "easeinout_quart",
    "easein_quint",
    "easeout_quint",
    "easeinout_quint",
    "easein_expo",
    "easeout_expo",
    "easeinout_expo",
    "easein_circ",
    "easeout_circ",
    "easeinout_circ",
    "easein_sine",
    "easeout_sine",
    "easeinout_sine",
    "easein_back",
    "easeout_back",
    "easeinout_back",
    "easein_elastic",
    "easeout_elastic",
    "easeinout_elastic",
    "easein_bounce",
    "easeout_bounce",
    "easeinout_bounce",
};

// In this curve and those below, t is elapsed time, b the start value, c the change and d the
// duration; t 5 of d 10 with b 0 and c 100 gives 50 here.
double linear(double t, double b, double c, double d)
{
    return c * t / d + b;
}

double quad(std::int32_t ease, double t, double b, double c, double d)
{
    if (ease == EASE_IN_QUAD) {
        double u = t / d;
        return c * u * u + b;
    }
    if (ease == EASE_OUT_QUAD) {
        double u = t / d;
        return -c * u * (u - 2) + b;
    }
    // In-out curves run the in curve over the first half with half the change, then the out curve;
    // example c 100, d 10, t 5 gives u 1, then u 0 and 50 + b.
    double u = t / (d / 2);
    if (u < 1)
        return c / 2 * u * u + b;
    u -= 1;
    return -c / 2 * (u * (u - 2) - 1) + b;
}

double cubic(std::int32_t ease, double t, double b, double c, double d)
{
    if (ease == EASE_IN_CUBIC) {
        double u = t / d;
        return c * u * u * u + b;
    }
    if (ease == EASE_OUT_CUBIC) {
        double u = t / d - 1;
        return c * (u * u * u + 1) + b;
    }
    double u = t / (d / 2);
    if (u < 1)
        return c / 2 * u * u * u + b;
    u -= 2;
    return c / 2 * (u * u * u + 2) + b;
}

double quart(std::int32_t ease, double t, double b, double c, double d)
{
    if (ease == EASE_IN_QUART) {
        double u = t / d;
        return c * u * u * u * u + b;
    }
    if (ease == EASE_OUT_QUART) {
        double u = t / d - 1;
        return -c * (u * u * u * u - 1) + b;
    }
    double u = t / (d / 2);
    if (u < 1)
        return c / 2 * u * u * u * u + b;
    u -= 2;
    return -c / 2 * (u * u * u * u - 2) + b;
}

double quint(std::int32_t ease, double t, double b, double c, double d)
{
    if (ease == EASE_IN_QUINT) {
        double u = t / d;
        return c * u * u * u * u * u + b;
    }
    if (ease == EASE_OUT_QUINT) {
        double u = t / d - 1;
        return c * (u * u * u * u * u + 1) + b;
    }
    double u = t / (d / 2);
    if (u < 1)
        return c / 2 * u * u * u * u * u + b;
    u -= 2;
    return c / 2 * (u * u * u * u * u + 2) + b;
}

double expo(std::int32_t ease, double t, double b, double c, double d)
{
    // 2 to the power 10 (t / d - 1) is about 1/1024 at t 0, not 0, so the in curve pins t 0 to b,
    // the out curve pins t equal to d to b + c, and the in-out curve pins both.
    if (ease == EASE_IN_EXPO)
        return t == 0 ? b : c * std::pow(2.0, 10 * (t / d - 1)) + b;
    if (ease == EASE_OUT_EXPO)
        return t == d ? b + c : c * (1 - std::pow(2.0, -10 * t / d)) + b;
    if (t == 0)
        return b;
    if (t == d)
        return b + c;
    const double u = t / (d / 2);
    if (u < 1)
        return c / 2 * std::pow(2.0, 10 * (u - 1)) + b;
    return c / 2 * (2 - std::pow(2.0, -10 * (u - 1))) + b;
}

double circ(std::int32_t ease, double t, double b, double c, double d)
{
    if (ease == EASE_IN_CIRC) {
        double u = t / d;
        return -c * (std::sqrt(1 - u * u) - 1) + b;
    }
    if (ease == EASE_OUT_CIRC) {
        double u = t / d - 1;
        return c * std::sqrt(1 - u * u) + b;
    }
    double u = t / (d / 2);
    if (u < 1)
        return -c / 2 * (std::sqrt(1 - u * u) - 1) + b;
    u -= 2;
    return c / 2 * (std::sqrt(1 - u * u) + 1) + b;
}

double sine(std::int32_t ease, double t, double b, double c, double d)
{
    if (ease == EASE_IN_SINE)
        return -c * std::cos(t / d * kHalfPi) + c + b;
    if (ease == EASE_OUT_SINE)
        return c * std::sin(t / d * kHalfPi) + b;
    return -c / 2 * (std::cos(kPi * t / d) - 1) + b;
}

double back(std::int32_t ease, double t, double b, double c, double d, double overshoot)
{
    // An overshoot of 0 selects kBackOvershoot; a larger s pulls the in curve further below b
    // before it rises to b + c.
    double s = overshoot != 0 ? overshoot : kBackOvershoot;
    if (ease == EASE_IN_BACK) {
        double u = t / d;
        return c * u * u * ((s + 1) * u - s) + b;
    }
    if (ease == EASE_OUT_BACK) {
        double u = t / d - 1;
        return c * (u * u * ((s + 1) * u + s) + 1) + b;
    }
    // Each in-out half uses s times kBackInOutFactor, about 2.595 with the default overshoot.
    s *= kBackInOutFactor;
    double u = t / (d / 2);
    if (u < 1)
        return c / 2 * (u * u * ((s + 1) * u - s)) + b;
    u -= 2;
    return c / 2 * (u * u * ((s + 1) * u + s) + 2) + b;
}

struct ElasticShape {
    double amplitude;
    double shift;
};

// An amplitude of 0, or one below the whole part of |c|, is replaced by c with a quarter-period
// shift. Example c 0.5, amplitude 0.2: trunc(0.5) is 0, not above 0.2, so ratio 2.5 clamps to 1,
// asin gives pi / 2, the shift is about p / 4, and amplitude stays 0.2.
ElasticShape elasticShape(double c, double amplitude, double period)
{
    if (amplitude == 0 || std::fabs(std::trunc(c)) > amplitude)
        return { c, period / 4 };
    // An amplitude below |c| (a fractional change) would take asin of more than 1
    // and hand NaN to the property; the ratio is held to asin's domain instead.
    const double ratio = std::clamp(c / amplitude, -1.0, 1.0);
    return { amplitude, period / kTwoPi * std::asin(ratio) };
}

double elastic(std::int32_t ease, double t, double b, double c, double d, double amplitude, double period)
{
    if (t == 0)
        return b;
    const bool inOut = ease == EASE_INOUT_ELASTIC;
    double u = inOut ? t / (d / 2) : t / d;
    // The last step is pinned to b + c, as the decaying wave does not land on c exactly.
    if (u == (inOut ? 2 : 1))
        return b + c;
    // A period of 0 selects 0.3 of the duration, or 0.45 for in-out, so the number of oscillations
    // does not depend on d.
    const double p = period != 0 ? period : d * (inOut ? kElasticInOutPeriod : kElasticPeriod);
    const ElasticShape shape = elasticShape(c, amplitude, p);
    const double a = shape.amplitude;
    // The in curve and the first in-out half grow as 2 to the power 10u with u at most 0, reaching
    // full amplitude at the end; the in-out halves use half the wave.
    if (ease == EASE_IN_ELASTIC || (inOut && u < 1)) {
        u -= 1;
        const double wave = a * std::pow(2.0, 10 * u) * std::sin((u * d - shape.shift) * kTwoPi / p);
        return inOut ? -0.5 * wave + b : -wave + b;
    }
    // The out curve decays from its start; only the in-out second half is shifted.
    if (inOut)
        u -= 1;
    const double wave = a * std::pow(2.0, -10 * u) * std::sin((u * d - shape.shift) * kTwoPi / p);
    return inOut ? 0.5 * wave + c + b : wave + c + b;
}

double bounceOut(double t, double b, double c, double d)
{
    // Four parabolas split at 1, 2 and 2.5 over 2.75; since 7.5625 is 2.75 squared each arc ends
    // at 1, and the later arcs dip only to 0.75, 0.9375 and 0.984375 of c.
    double u = t / d;
    if (u < kBounce1)
        return c * (7.5625 * u * u) + b;
    if (u < kBounce2) {
        u -= kBounce15;
        return c * (7.5625 * u * u + 0.75) + b;
    }
    if (u < kBounce25) {
        u -= kBounce225;
        return c * (7.5625 * u * u + 0.9375) + b;
    }
    u -= kBounce2625;
    return c * (7.5625 * u * u + 0.984375) + b;
}

double bounceIn(double t, double b, double c, double d)
{
    return c - bounceOut(d - t, 0, c, d) + b;
}

double bounce(std::int32_t ease, double t, double b, double c, double d)
{
    if (ease == EASE_IN_BOUNCE)
        return bounceIn(t, b, c, d);
    if (ease == EASE_OUT_BOUNCE)
        return bounceOut(t, b, c, d);
    // Each half runs a full bounce at double speed with half the change; t equal to d / 2 takes
    // the second branch and gives c / 2 + b.
    if (t < d / 2)
        return bounceIn(2 * t, 0, c, d) * 0.5 + b;
    return bounceOut(2 * t - d, 0, c, d) * 0.5 + c * 0.5 + b;
}

} // namespace

// Dispatches by contiguous ranges of ease values; EASE_NONE or any value outside every range falls
// through to linear. param1 is the back overshoot or elastic amplitude, param2 the elastic period,
// and 0 selects their defaults.
double easeValue(std::int32_t ease, double t, double b, double c, double d, double param1, double param2)
{
    if (ease >= EASE_IN_QUAD && ease <= EASE_INOUT_QUAD)
        return quad(ease, t, b, c, d);
    if (ease >= EASE_IN_CUBIC && ease <= EASE_INOUT_CUBIC)
        return cubic(ease, t, b, c, d);
    if (ease >= EASE_IN_QUART && ease <= EASE_INOUT_QUART)
        return quart(ease, t, b, c, d);
    if (ease >= EASE_IN_QUINT && ease <= EASE_INOUT_QUINT)
        return quint(ease, t, b, c, d);
    if (ease >= EASE_IN_EXPO && ease <= EASE_INOUT_EXPO)
        return expo(ease, t, b, c, d);
    if (ease >= EASE_IN_CIRC && ease <= EASE_INOUT_CIRC)
        return circ(ease, t, b, c, d);
    if (ease >= EASE_IN_SINE && ease <= EASE_INOUT_SINE)
        return sine(ease, t, b, c, d);
    if (ease >= EASE_IN_BACK && ease <= EASE_INOUT_BACK)
        return back(ease, t, b, c, d, param1);
    if (ease >= EASE_IN_ELASTIC && ease <= EASE_INOUT_ELASTIC)
        return elastic(ease, t, b, c, d, param1, param2);
    if (ease >= EASE_IN_BOUNCE && ease <= EASE_INOUT_BOUNCE)
        return bounce(ease, t, b, c, d);
    return linear(t, b, c, d);
}

std::int32_t easeIndexFromName(std::string_view name)
{
    // Starts at 1 because "none" is the fallback anyway; an unknown name, like "none", yields
    // EASE_NONE.
    for (std::int32_t i = 1; i < EASE_COUNT; ++i) {
        if (kNames[i] == name)
            return i;
    }
    return EASE_NONE;
}

std::string_view easeName(std::int32_t ease)
{
    // Out-of-range values give "none", matching easeValue, which treats them as linear.
    if (ease < EASE_NONE || ease >= EASE_COUNT)
        return kNames[EASE_NONE];
    return kNames[ease];
}

} // namespace velmora
