// The thirty curves against reference values worked out independently in double precision.
#include "stage/easing.h"
#include "stage/tween.h"

#include <cmath>
#include <gtest/gtest.h>

namespace velmora {
namespace {

// Reference values for easing from 0 by a change of 100 over 1000 ms.
struct CurveCase {
    const char* name;
    double at250; // 0 -> 100 over 1000 ms
    double at750; // the second half, for the in-out and bounce branches
};

// Index order: the position in this table is the curve's index.
const CurveCase kCurves[] = {
    { "none", 25, 75 },
    { "easein_quad", 6.25, 56.25 },
    { "easeout_quad", 43.75, 93.75 },
    { "easeinout_quad", 12.5, 87.5 },
    { "easein_cubic", 1.5625, 42.1875 },
    { "easeout_cubic", 57.8125, 98.4375 },
    { "easeinout_cubic", 6.25, 93.75 },
    { "easein_quart", 0.390625, 31.640625 },
    { "easeout_quart", 68.359375, 99.609375 },
    { "easeinout_quart", 3.125, 96.875 },
    { "easein_quint", 0.09765625, 23.7304688 },
    { "easeout_quint", 76.2695312, 99.9023438 },
    { "easeinout_quint", 1.5625, 98.4375 },
    { "easein_expo", 0.552427173, 17.6776695 },
    { "easeout_expo", 82.3223305, 99.4475728 },
    { "easeinout_expo", 1.5625, 98.4375 },
    { "easein_circ", 3.17541634, 33.8562172 },
    { "easeout_circ", 66.1437828, 96.8245837 },
    { "easeinout_circ", 6.69872981, 93.3012702 },
    { "easein_sine", 7.61204717, 61.7316598 },
    { "easeout_sine", 38.2683442, 92.3879545 },
    { "easeinout_sine", 14.6446617, 85.3553414 },
    { "easein_back", -6.41365647, 18.2590306 },
    { "easeout_back", 81.7409694, 106.413656 },
    { "easeinout_back", -9.96818458, 109.968185 },
    { "easein_elastic", -0.552427173, 8.83883448 },
    { "easeout_elastic", 91.1611669, 100.552427 },
    { "easeinout_elastic", 1.19694402, 98.8030559 },
    { "easein_bounce", 2.73437556, 52.734375 },
    { "easeout_bounce", 47.265625, 97.2656244 },
    { "easeinout_bounce", 11.7187494, 88.2812506 },
};
// Ties the table length to the curve count, so a curve added without a row fails to compile.
static_assert(std::size(kCurves) == EASE_COUNT);

TEST(Easing, EveryCurveMatchesItsReferenceValues)
{
    for (std::int32_t i = 0; i < EASE_COUNT; ++i) {
        const CurveCase& c = kCurves[i];
        EXPECT_NEAR(easeValue(i, 250, 0, 100, 1000), c.at250, 1e-6) << c.name;
        EXPECT_NEAR(easeValue(i, 750, 0, 100, 1000), c.at750, 1e-6) << c.name;
    }
}

// Only the 250 ms gap between the two updates sets the expected value; the tolerance is looser
// because the setter receives a float.
TEST(Easing, FloatTweenHandsTheCurveValueToItsSetter)
{
    for (std::int32_t i = 0; i < EASE_COUNT; ++i) {
        float seen = NAN;
        CFloatTween tween([&](float v) { seen = v; }, 0, 100, 1000, 0);
        tween.setEase(i);
        tween.update(5000);
        tween.update(5250);
        EXPECT_NEAR(seen, kCurves[i].at250, 1e-4) << kCurves[i].name;
    }
}

// The fourth argument is a change, not an end value: start 20 plus change 80 gives 100 at the full
// duration.
TEST(Easing, CurvesStartAndEndOnTheirValues)
{
    for (std::int32_t i = 0; i < EASE_COUNT; ++i) {
        EXPECT_NEAR(easeValue(i, 0, 20, 80, 1000), 20, 1e-5) << kCurves[i].name;
        EXPECT_NEAR(easeValue(i, 1000, 20, 80, 1000), 100, 1e-5) << kCurves[i].name;
    }
}

// Name lookup is case-sensitive, so a name in different case or an empty name falls back to index
// 0, the linear curve. Indices outside 0..30 ease linearly and are named none.
TEST(Easing, NamesMapToIndicesAndUnknownsAreLinear)
{
    for (std::int32_t i = 0; i < EASE_COUNT; ++i) {
        EXPECT_EQ(easeIndexFromName(kCurves[i].name), i);
        EXPECT_EQ(easeName(i), kCurves[i].name);
    }
    EXPECT_EQ(easeIndexFromName("EaseIn_Quad"), 0);
    EXPECT_EQ(easeIndexFromName(""), 0);
    for (std::int32_t outside : { -1, 31, 1000 }) {
        EXPECT_EQ(easeValue(outside, 250, 0, 100, 1000), 25) << outside;
        EXPECT_EQ(easeName(outside), "none");
    }
}

TEST(Easing, ParametersShapeBackAndElastic)
{
    // Overshoot 3 instead of the default: c u^2 ((s+1) u - s) at u = 0.25.
    EXPECT_NEAR(easeValue(EASE_IN_BACK, 250, 0, 100, 1000, 3), 100 * 0.0625 * (4 * 0.25 - 3), 1e-9);
    // Amplitude 200 above |c|: s = p / 2pi * asin(c / a).
    const double p = 400;
    // 2 pi enters as a float value widened to double, so the reference is built with that rounded
    // constant.
    const double s = p / double(6.2831854820251465f) * std::asin(0.5);
    const double expected = 200 * std::pow(2.0, 10 * (0.25 - 1))
        * std::sin(((0.25 - 1) * 1000 - s) * double(6.2831854820251465f) / p);
    // Ease-in elastic is the negative of a * 2^(10(u-1)) * sin(...), here with a = 200 and p =
    // 400.
    EXPECT_NEAR(easeValue(EASE_IN_ELASTIC, 250, 0, 100, 1000, 200, p), -expected, 1e-9);
}

TEST(Easing, ElasticWithASmallAmplitudeStaysFinite)
{
    const struct {
        const char* name;
        double c, amplitude, expected;
    } cases[] = {
        // No amplitude: a = c and s = p / 4.
        { "fraction, default amplitude", 0.5, 0, -0.002762135864009923 },
        // |trunc(0.7)| = 0 is not above 0.5, so asin(0.7 / 0.5) would be NaN.
        { "amplitude below c", 0.7, 0.5, -0.002762135864009903 },
        { "negative ratio", -0.7, 0.5, 0.002762135864009903 },
    };
    // Each case must stay finite on all three elastic curves and match its ease-in reference to
    // 1e-12; the negative-ratio case mirrors the one before it, since flipping c flips the sign.
    for (const auto& c : cases) {
        for (std::int32_t ease : { EASE_IN_ELASTIC, EASE_OUT_ELASTIC, EASE_INOUT_ELASTIC }) {
            EXPECT_TRUE(std::isfinite(easeValue(ease, 250, 0, c.c, 1000, c.amplitude))) << c.name;
        }
        EXPECT_NEAR(easeValue(EASE_IN_ELASTIC, 250, 0, c.c, 1000, c.amplitude), c.expected, 1e-12) << c.name;
    }
}

} // namespace
} // namespace velmora
