// Affine composition order, the clean-up of rounding noise, comparison and inversion.
#include "base/matrix.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

void expectMatrix(const CMatrix2D& m, float m00, float m01, float tx, float m10, float m11, float ty)
{
    EXPECT_FLOAT_EQ(m.getM00(), m00);
    EXPECT_FLOAT_EQ(m.getM01(), m01);
    EXPECT_FLOAT_EQ(m.getTx(), tx);
    EXPECT_FLOAT_EQ(m.getM10(), m10);
    EXPECT_FLOAT_EQ(m.getM11(), m11);
    EXPECT_FLOAT_EQ(m.getTy(), ty);
}

TEST(Matrix, DefaultIsIdentityAndMapsPoints)
{
    const CMatrix2D m;
    expectMatrix(m, 1, 0, 0, 0, 1, 0);
    const CMatrix2D n(2, 3, 4, 5, 6, 7);
    EXPECT_EQ(n.transformPoint(1, 10), TPointF(2 + 30 + 4, 5 + 60 + 7));
}

TEST(Matrix, StepsPostMultiply)
{
    // Translate then scale: the scale acts in the translated frame, so the offset stays.
    CMatrix2D m;
    m.translate(10, 20);
    m.scale(2, 3);
    EXPECT_EQ(m.transformPoint(1, 1), TPointF(12, 23));

    // Scale then translate: the offset is scaled too.
    CMatrix2D n;
    n.scale(2, 3);
    n.translate(10, 20);
    EXPECT_EQ(n.transformPoint(1, 1), TPointF(22, 63));
}

TEST(Matrix, RightAngleRotationsGiveExactZeros)
{
    struct Case {
        float degrees;
        float m00, m01, m10, m11;
    } const cases[] = {
        { 90, 0, -1, 1, 0 },
        { 180, -1, 0, 0, -1 },
        { -90, 0, 1, -1, 0 },
        { 270, 0, 1, -1, 0 },
    };
    for (const Case& c : cases) {
        CMatrix2D m;
        m.rotate(c.degrees);
        // Exact equality: the clean-up must snap cos/sin noise to 0.
        EXPECT_EQ(m.getM00(), c.m00) << c.degrees;
        EXPECT_EQ(m.getM01(), c.m01) << c.degrees;
        EXPECT_EQ(m.getM10(), c.m10) << c.degrees;
        EXPECT_EQ(m.getM11(), c.m11) << c.degrees;
    }
    // Clockwise on screen: the x axis turns onto +y.
    CMatrix2D m;
    m.rotate(90);
    EXPECT_EQ(m.transformPoint(1, 0), TPointF(0, 1));
}

TEST(Matrix, TinyElementsAreSnappedAfterEveryStep)
{
    CMatrix2D m(1, 1e-8f, 5e-8f, -1e-7f, 1, 2e-7f);
    m.translate(0, 0);
    EXPECT_EQ(m.getM01(), 0.0f);
    EXPECT_EQ(m.getTx(), 0.0f);
    EXPECT_EQ(m.getM10(), 0.0f);
    EXPECT_EQ(m.getTy(), 2e-7f); // at or above the epsilon: kept

    CMatrix2D s(1e-8f, 0, 0, 0, 1, 0);
    s.scale(1, 1);
    EXPECT_EQ(s.getM00(), 0.0f);
    CMatrix2D r(1, 1e-8f, 0, 0, 1, 0);
    r.reflectX();
    EXPECT_EQ(r.getM01(), 0.0f);
}

TEST(Matrix, EqualityUsesTheEpsilon)
{
    const CMatrix2D a(1, 0, 10, 0, 1, 20);
    EXPECT_TRUE(a.equals(CMatrix2D(1 + 5e-8f, 0, 10, 0, 1, 20)));
    EXPECT_FALSE(a.equals(CMatrix2D(1, 0, 10.01f, 0, 1, 20)));
    EXPECT_TRUE(a.linearEquals(CMatrix2D(1, 0, 99, 0, 1, -5)));
    EXPECT_FALSE(a.linearEquals(CMatrix2D(1, 0.5f, 10, 0, 1, 20)));
}

TEST(Matrix, InverseUndoesAndSingularReturnsItself)
{
    CMatrix2D m;
    m.translate(30, -12);
    m.rotate(30);
    m.scale(2, 0.5f);
    const CMatrix2D inv = m.inverse();
    const TPointF p = m.transformPoint(7, 11);
    const TPointF back = inv.transformPoint(p.getX(), p.getY());
    EXPECT_NEAR(back.getX(), 7, 1e-4);
    EXPECT_NEAR(back.getY(), 11, 1e-4);

    const CMatrix2D singular(1, 2, 3, 2, 4, 5);
    EXPECT_EQ(singular.inverse(), singular);
}

} // namespace
} // namespace velmora
