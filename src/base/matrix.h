// The 2x3 affine matrix that places display objects on the stage.
#pragma once

#include "base/geometry.h"

namespace velmora {

// Below this magnitude an element is rounding noise (cos 90 deg in float is about
// -4.4e-8): it is snapped to exactly 0 after every composition step, so a rotation
// by a right angle yields exact zeros and pixel-aligned drawing stays aligned.
inline constexpr float kMatrixEpsilon = 1.1920929e-7f;

// Elements are stored m00, m01, tx, m10, m11, ty; a point (x, y) maps to
// (m00 x + m01 y + tx, m10 x + m11 y + ty). Every composition post-multiplies
// (M = M * N) and then cleans the result.
class CMatrix2D {
public:
    constexpr CMatrix2D() = default;
    constexpr CMatrix2D(float m00, float m01, float tx, float m10, float m11, float ty)
        : m00_(m00)
        , m01_(m01)
        , tx_(tx)
        , m10_(m10)
        , m11_(m11)
        , ty_(ty)
    {
    }

    float getM00() const { return m00_; }
    float getM01() const { return m01_; }
    float getTx() const { return tx_; }
    float getM10() const { return m10_; }
    float getM11() const { return m11_; }
    float getTy() const { return ty_; }

    void postMultiply(const CMatrix2D& other);
    void translate(float x, float y);
    // Degrees, clockwise on screen (y grows downwards).
    void rotate(float degrees);
    void scale(float xScale, float yScale);
    // Mirror: negate the first (x) or second (y) column.
    void reflectX();
    void reflectY();

    // Snaps every element below kMatrixEpsilon in magnitude to 0.
    void cleanUp();

    // Element-wise comparison within kMatrixEpsilon; linearEquals ignores translation.
    bool equals(const CMatrix2D& other) const;
    bool linearEquals(const CMatrix2D& other) const;

    // A singular matrix has no inverse: the matrix itself is returned.
    CMatrix2D inverse() const;
    TPointF transformPoint(float x, float y) const;

    bool operator==(const CMatrix2D&) const = default;

private:
    float m00_ = 1.0f;
    float m01_ = 0.0f;
    float tx_ = 0.0f;
    float m10_ = 0.0f;
    float m11_ = 1.0f;
    float ty_ = 0.0f;
};

} // namespace velmora
