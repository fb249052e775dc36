// Rectangle edge arithmetic: inclusive right/bottom kept consistent by every setter.
#include "base/geometry.h"

#include <functional>
#include <gtest/gtest.h>

namespace velmora {
namespace {

// One edit applied to a fresh rectangle, named so that a failing expectation shows which setter
// broke.
struct RectCase {
    const char* name;
    std::function<void(TRectI&)> edit;
    TRectI expected; // built from left, top, width, height
};

// Every case starts from x 10, y 20, w 30, h 40 (right 39, bottom 59).
TEST(Rect, SettersKeepEdgesAndSizeConsistent)
{
    // Edges are inclusive, so a setter that keeps the size moves the opposite edge instead. For
    // example, setRight(49, true) keeps width 30 and puts left at 49 - 30 + 1 = 20. Plain
    // setLeft(5) keeps right at 39 and grows the width to 39 - 5 + 1 = 35.
    const RectCase cases[] = {
        { "left moves, right stays", [](TRectI& r) { r.setLeft(5); }, TRectI(5, 20, 35, 40) },
        { "left keeps width", [](TRectI& r) { r.setLeft(5, true); }, TRectI(5, 20, 30, 40) },
        { "top moves, bottom stays", [](TRectI& r) { r.setTop(30); }, TRectI(10, 30, 30, 30) },
        { "top keeps height", [](TRectI& r) { r.setTop(30, true); }, TRectI(10, 30, 30, 40) },
        { "right moves, left stays", [](TRectI& r) { r.setRight(49); }, TRectI(10, 20, 40, 40) },
        { "right keeps width", [](TRectI& r) { r.setRight(49, true); }, TRectI(20, 20, 30, 40) },
        { "bottom moves, top stays", [](TRectI& r) { r.setBottom(69); }, TRectI(10, 20, 30, 50) },
        { "bottom keeps height", [](TRectI& r) { r.setBottom(69, true); }, TRectI(10, 30, 30, 40) },
        { "width moves right", [](TRectI& r) { r.setWidth(5); }, TRectI(10, 20, 5, 40) },
        { "height moves bottom", [](TRectI& r) { r.setHeight(5); }, TRectI(10, 20, 30, 5) },
    };
    for (const RectCase& c : cases) {
        TRectI rect(10, 20, 30, 40);
        c.edit(rect);
        EXPECT_EQ(rect, c.expected) << c.name;
        // Whatever the setter, right must stay at left + width - 1, which is 10 + 30 - 1 = 39 at
        // the start.
        EXPECT_EQ(rect.getRight(), rect.getLeft() + rect.getWidth() - 1) << c.name;
        EXPECT_EQ(rect.getBottom(), rect.getTop() + rect.getHeight() - 1) << c.name;
    }
}

TEST(Rect, FourNumbersGiveInclusiveEdgesAndDefaultIsAllZero)
{
    // Right is 1.5 + 10 - 1 = 10.5 and bottom is 2 + 4 - 1 = 5, while the area comes from the size
    // alone, 10 x 4.
    const TRectF r(1.5f, 2.0f, 10.0f, 4.0f);
    EXPECT_FLOAT_EQ(r.getRight(), 10.5f);
    EXPECT_FLOAT_EQ(r.getBottom(), 5.0f);
    EXPECT_FLOAT_EQ(r.getArea(), 40.0f);

    const TRectI empty;
    EXPECT_EQ(empty.getRight(), 0);
    EXPECT_EQ(empty.getBottom(), 0);
    EXPECT_EQ(empty.getArea(), 0);
}

TEST(Rect, IntAreaDoesNotOverflow)
{
    // 100000 x 100000 is far above INT32_MAX, so the integer area must be computed and returned in
    // 64 bits.
    const TRectI huge(0, 0, 100000, 100000);
    EXPECT_EQ(huge.getArea(), 10000000000LL);
}

} // namespace
} // namespace velmora
