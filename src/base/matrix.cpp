// Composition, clean-up, comparison and inversion of the stage matrix.
#include "base/matrix.h"

#include <cmath>

namespace velmora {

namespace {

// The angle is formed in single precision with this pi; changing either moves
// rotated pictures by a fraction of a pixel.
constexpr float kPi = 3.1415927f;

// Also turns -0.0 into +0.0, so snapped elements compare equal bit for bit.
float snap(float v)
{
    return std::fabs(v) < kMatrixEpsilon ? 0.0f : v;
}
// An absolute tolerance, not a relative one, with a strict less-than.
bool near(float a, float b)
{
    return std::fabs(a - b) < kMatrixEpsilon;
}

} // namespace

void CMatrix2D::postMultiply(const CMatrix2D& n)
{
    // The copy is needed because every new element reads the old ones; n's translation passes
    // through this linear part before the old translation is added.
    const CMatrix2D m = *this;
    m00_ = m.m00_ * n.m00_ + m.m01_ * n.m10_;
    m01_ = m.m00_ * n.m01_ + m.m01_ * n.m11_;
    tx_ = m.m00_ * n.tx_ + m.m01_ * n.ty_ + m.tx_;
    m10_ = m.m10_ * n.m00_ + m.m11_ * n.m10_;
    m11_ = m.m10_ * n.m01_ + m.m11_ * n.m11_;
    ty_ = m.m10_ * n.tx_ + m.m11_ * n.ty_ + m.ty_;
    cleanUp();
}

void CMatrix2D::translate(float x, float y)
{
    // Same as post-multiplying by a pure translation, so x and y are in the object's local axes,
    // not the stage's.
    tx_ = m00_ * x + m01_ * y + tx_;
    ty_ = m10_ * x + m11_ * y + ty_;
    cleanUp();
}

void CMatrix2D::rotate(float degrees)
{
    // Composes [c -s; s c]. At 90 degrees c is about -4.4e-8, which the cleanUp in postMultiply
    // snaps to 0.
    const float theta = degrees / 180.0f * kPi;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    postMultiply(CMatrix2D(c, -s, 0.0f, s, c, 0.0f));
}

void CMatrix2D::scale(float xScale, float yScale)
{
    // Scales the columns, the same as post-multiplying by diag(xScale, yScale); the translation
    // stays as it is.
    m00_ *= xScale;
    m10_ *= xScale;
    m01_ *= yScale;
    m11_ *= yScale;
    cleanUp();
}

void CMatrix2D::reflectX()
{
    m00_ = -m00_;
    m10_ = -m10_;
    cleanUp();
}

void CMatrix2D::reflectY()
{
    m01_ = -m01_;
    m11_ = -m11_;
    cleanUp();
}

void CMatrix2D::cleanUp()
{
    m00_ = snap(m00_);
    m01_ = snap(m01_);
    tx_ = snap(tx_);
    m10_ = snap(m10_);
    m11_ = snap(m11_);
    ty_ = snap(ty_);
}

bool CMatrix2D::equals(const CMatrix2D& o) const
{
    return linearEquals(o) && near(tx_, o.tx_) && near(ty_, o.ty_);
}

bool CMatrix2D::linearEquals(const CMatrix2D& o) const
{
    return near(m00_, o.m00_) && near(m01_, o.m01_) && near(m10_, o.m10_) && near(m11_, o.m11_);
}

CMatrix2D CMatrix2D::inverse() const
{
    const float det = m00_ * m11_ - m01_ * m10_;
    // Only an exactly zero determinant is treated as singular. The inverse is the adjugate over
    // det, with translation -(L^-1 t).
    if (det == 0.0f)
        return *this;
    const float i00 = m11_ / det;
    const float i01 = -m01_ / det;
    const float i10 = -m10_ / det;
    const float i11 = m00_ / det;
    CMatrix2D inv(i00, i01, -(i00 * tx_ + i01 * ty_), i10, i11, -(i10 * tx_ + i11 * ty_));
    inv.cleanUp();
    return inv;
}

TPointF CMatrix2D::transformPoint(float x, float y) const
{
    return TPointF(m00_ * x + m01_ * y + tx_, m10_ * x + m11_ * y + ty_);
}

} // namespace velmora
