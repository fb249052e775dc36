// Rectangles and points of the stage, in float (display) and int (pixel) coordinates.
#pragma once

#include <cstdint>
#include <type_traits>

namespace velmora {

// Keeps right and bottom alongside width and height, both inclusive: the rectangle
// x, y, w, h has right = x + w - 1. Callers read whichever edge they need without
// recomputing it, so every setter keeps the six values consistent.
template <typename T> class TRect {
public:
    using AreaType = std::conditional_t<std::is_integral_v<T>, std::int64_t, T>;

    // All six values 0 (note: right is 0, not -1, for the empty default).
    constexpr TRect() = default;
    constexpr TRect(T left, T top, T width, T height)
        : left_(left)
        , top_(top)
        , width_(width)
        , height_(height)
        , right_(left + width - 1)
        , bottom_(top + height - 1)
    {
    }

    constexpr T getLeft() const { return left_; }
    constexpr T getTop() const { return top_; }
    constexpr T getWidth() const { return width_; }
    constexpr T getHeight() const { return height_; }
    constexpr T getRight() const { return right_; }
    constexpr T getBottom() const { return bottom_; }
    constexpr AreaType getArea() const { return AreaType(width_) * AreaType(height_); }

    // Without keepWidth the opposite edge stays where it is and the size follows.
    constexpr void setLeft(T v, bool keepWidth = false)
    {
        left_ = v;
        if (keepWidth)
            right_ = left_ + width_ - 1;
        else
            width_ = right_ - left_ + 1;
    }
    constexpr void setTop(T v, bool keepHeight = false)
    {
        top_ = v;
        if (keepHeight)
            bottom_ = top_ + height_ - 1;
        else
            height_ = bottom_ - top_ + 1;
    }
    constexpr void setRight(T v, bool keepWidth = false)
    {
        right_ = v;
        if (keepWidth)
            left_ = v - width_ + 1;
        else
            width_ = v - left_ + 1;
    }
    constexpr void setBottom(T v, bool keepHeight = false)
    {
        bottom_ = v;
        if (keepHeight)
            top_ = v - height_ + 1;
        else
            height_ = v - top_ + 1;
    }
    constexpr void setWidth(T v)
    {
        width_ = v;
        right_ = left_ + v - 1;
    }
    constexpr void setHeight(T v)
    {
        height_ = v;
        bottom_ = top_ + v - 1;
    }

    constexpr bool operator==(const TRect&) const = default;

private:
    T left_ = 0;
    T top_ = 0;
    T width_ = 0;
    T height_ = 0;
    T right_ = 0;
    T bottom_ = 0;
};

template <typename T> class TPoint {
public:
    constexpr TPoint() = default;
    constexpr TPoint(T x, T y)
        : x_(x)
        , y_(y)
    {
    }

    constexpr T getX() const { return x_; }
    constexpr T getY() const { return y_; }
    constexpr void setX(T v) { x_ = v; }
    constexpr void setY(T v) { y_ = v; }

    constexpr bool operator==(const TPoint&) const = default;

private:
    T x_ = 0;
    T y_ = 0;
};

using TRectF = TRect<float>;
using TRectI = TRect<std::int32_t>;
using TPointF = TPoint<float>;
using TPointI = TPoint<std::int32_t>;

// A float point that stands for "no point at all" (for example: not dragging).
inline constexpr TPointF kNoPoint { -1.0f, -1.0f };

} // namespace velmora
