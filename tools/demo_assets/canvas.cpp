// The demo canvas: shape filling and PNG output through the engine's own PNG writer.
#include "canvas.h"

#include "render/png_loader.h"
#include "render/surface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace velmora::demo {

// The shifts and casts keep the low 24 bits: 0x123456 gives r 0x12, g 0x34, b 0x56, with alpha
// passed separately.
Colour rgb(uint32_t hex, uint8_t alpha)
{
    return { static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8), static_cast<uint8_t>(hex),
        alpha };
}

// Linear per channel: t of 0 gives from, 1 gives to; from 0 to 255 at t 0.5 gives 127.5, rounded
// to 128.
Colour mix(Colour from, Colour to, float t)
{
    auto channel = [t](uint8_t a, uint8_t b) {
        return static_cast<uint8_t>(std::lround(static_cast<float>(a) + (static_cast<float>(b) - a) * t));
    };
    return { channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b), channel(from.a, to.a) };
}

// Pixels are stored row by row, pixel (x, y) at index y * width + x, all starting as fill.
Canvas::Canvas(int width, int height, Colour fill)
    : width_(width)
    , height_(height)
    , pixels_(static_cast<size_t>(width) * height, fill)
{
}

// Points off the canvas and fully transparent colours are ignored, which lets every shape draw
// partly outside the canvas without clipping of its own.
void Canvas::blend(int x, int y, Colour c)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || c.a == 0)
        return;
    Colour& d = pixels_[static_cast<size_t>(y) * width_ + x];
    // An opaque source or an empty destination simply takes the new colour, with no rounding and
    // no division.
    if (c.a == 255 || d.a == 0) {
        d = c;
        return;
    }
    // Straight (not premultiplied) alpha, as the engine's surfaces keep it.
    const float sa = c.a / 255.0f;
    const float da = d.a / 255.0f;
    // Output alpha; it is above zero here because sa is. With sa 0.5 over an opaque pixel, oa is 1
    // and each channel is the even average of source and destination.
    const float oa = sa + da * (1 - sa);
    auto channel = [&](uint8_t s, uint8_t dst) {
        return static_cast<uint8_t>(std::lround((s * sa + dst * da * (1 - sa)) / oa));
    };
    d = { channel(c.r, d.r), channel(c.g, d.g), channel(c.b, d.b),
        static_cast<uint8_t>(std::lround(oa * 255)) };
}

void Canvas::verticalGradient(int top, int bottom, Colour from, Colour to)
{
    // Each row is one colour from mix and spans the full width; a band of one row gets from.
    for (int y = top; y < bottom; ++y) {
        // t runs from 0 on the first row to 1 on the last: top 0, bottom 3 gives 0, 0.5 and 1.
        const float t = bottom - top > 1 ? static_cast<float>(y - top) / (bottom - top - 1) : 0.0f;
        rect(0, y, width_, 1, mix(from, to, t));
    }
}

// The loop bounds are clipped to the canvas first; a width or height of zero or less draws
// nothing.
void Canvas::rect(int x, int y, int w, int h, Colour c)
{
    for (int yy = std::max(0, y); yy < std::min(height_, y + h); ++yy)
        for (int xx = std::max(0, x); xx < std::min(width_, x + w); ++xx)
            blend(xx, yy, c);
}

void Canvas::roundRect(int x, int y, int w, int h, int radius, Colour c)
{
    for (int yy = y; yy < y + h; ++yy) {
        for (int xx = x; xx < x + w; ++xx) {
            // dx and dy are how far the pixel lies outside the rectangle shrunk by radius on each
            // side; with x 0, w 10, radius 3, column 0 gives 3, column 5 gives 0 and column 9
            // gives 3.
            const int dx = std::max({ x + radius - xx, 0, xx - (x + w - 1 - radius) });
            const int dy = std::max({ y + radius - yy, 0, yy - (y + h - 1 - radius) });
            // Inside the shrunk rectangle both are 0 and the pixel is drawn; near a corner it is
            // drawn only within radius of that rectangle's corner, so (0, 0) with radius 3 gives
            // 18 > 9 and stays empty.
            if (dx * dx + dy * dy <= radius * radius)
                blend(xx, yy, c);
        }
    }
}

void Canvas::ellipse(float cx, float cy, float rx, float ry, Colour c)
{
    // The box is widened by one because the casts truncate; pixel centres are then tested in
    // coordinates scaled by the radii, where the ellipse is the unit circle.
    for (int y = static_cast<int>(cy - ry); y <= static_cast<int>(cy + ry) + 1; ++y) {
        for (int x = static_cast<int>(cx - rx); x <= static_cast<int>(cx + rx) + 1; ++x) {
            const float nx = (x + 0.5f - cx) / rx;
            const float ny = (y + 0.5f - cy) / ry;
            if (nx * nx + ny * ny <= 1.0f)
                blend(x, y, c);
        }
    }
}

void Canvas::triangle(float x0, float y0, float x1, float y1, float x2, float y2, Colour c)
{
    // The sign of this cross product tells which side of edge a to b the point lies on.
    auto edge = [](float ax, float ay, float bx, float by, float px, float py) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    const int minX = static_cast<int>(std::floor(std::min({ x0, x1, x2 })));
    const int maxX = static_cast<int>(std::ceil(std::max({ x0, x1, x2 })));
    const int minY = static_cast<int>(std::floor(std::min({ y0, y1, y2 })));
    const int maxY = static_cast<int>(std::ceil(std::max({ y0, y1, y2 })));
    for (int y = minY; y <= maxY; ++y) {
        for (int x = minX; x <= maxX; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float e0 = edge(x0, y0, x1, y1, px, py);
            const float e1 = edge(x1, y1, x2, y2, px, py);
            const float e2 = edge(x2, y2, x0, y0, px, py);
            // A centre is inside when all three signs agree, whichever sign that is, so clockwise
            // and counter-clockwise vertex orders both fill.
            if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0))
                blend(x, y, c);
        }
    }
}

void Canvas::trapezoid(
    int y, int h, float topLeft, float topRight, float bottomLeft, float bottomRight, Colour c)
{
    // Both edges are interpolated per row: h 3 with topLeft 10 and bottomLeft 20 gives left 10,
    // 15, 20; right is exclusive, as rect takes right - left as the width.
    for (int row = 0; row < h; ++row) {
        const float t = h > 1 ? static_cast<float>(row) / (h - 1) : 0.0f;
        const int left = static_cast<int>(std::lround(topLeft + (bottomLeft - topLeft) * t));
        const int right = static_cast<int>(std::lround(topRight + (bottomRight - topRight) * t));
        rect(left, y + row, right - left, 1, c);
    }
}

// Each save returns true on failure, the same flag save gives.
bool Canvas::saveRgba(const std::string& path) const
{
    return save(path, ISurface::PIXEL_A8R8G8B8);
}
bool Canvas::saveRgb(const std::string& path) const
{
    return save(path, ISurface::PIXEL_X8R8G8B8);
}
bool Canvas::saveGrey(const std::string& path) const
{
    return save(path, ISurface::PIXEL_A8);
}

// pixelBits picks the surface format; the three save functions pass the only values this handles.
bool Canvas::save(const std::string& path, int pixelBits) const
{
    CSurface surface;
    // A true result from create is treated as failure.
    if (surface.create(width_, height_, pixelBits)) {
        std::fprintf(
            stderr, "demo_assets: cannot make a %dx%d surface for %s\n", width_, height_, path.c_str());
        return true;
    }
    for (int y = 0; y < height_; ++y) {
        uint8_t* row = surface.getLine(y);
        for (int x = 0; x < width_; ++x) {
            const Colour c = at(x, y);
            // Grey keeps only the red channel, one byte per pixel.
            if (pixelBits == ISurface::PIXEL_A8) {
                row[x] = c.r;
                continue;
            }
            // Four bytes per pixel in the order blue, green, red, alpha; the X8 format gets alpha
            // 0xFF whatever the canvas holds.
            uint8_t* p = row + x * 4;
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            p[3] = pixelBits == ISurface::PIXEL_A8R8G8B8 ? c.a : 0xFF;
        }
    }
    CPng png;
    CPng::COutputBuffer out;
    if (png.savePng(surface, out, 9)) {
        std::fprintf(stderr, "demo_assets: cannot encode %s\n", path.c_str());
        return true;
    }
    // Parent folders are made so nested paths such as bg/title.png work in an empty output folder.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // Checked after the write, so a failure to open and a failure to write both land here.
    if (!file) {
        std::fprintf(stderr, "demo_assets: cannot write %s\n", path.c_str());
        return true;
    }
    return false;
}

} // namespace velmora::demo
