// A small RGBA drawing canvas for the demo's generated pictures: flat shapes and gradients.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::demo {

struct Colour {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

Colour rgb(uint32_t hex, uint8_t alpha = 255);
Colour mix(Colour from, Colour to, float t);

class Canvas {
public:
    Canvas(int width, int height, Colour fill = { 0, 0, 0, 0 });

    int width() const { return width_; }
    int height() const { return height_; }
    Colour at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

    // Source-over blending, so translucent shapes sit on what is below them.
    void blend(int x, int y, Colour c);
    // Rows from top colour to bottom colour: every row is one colour, which keeps the
    // unfiltered PNGs small.
    void verticalGradient(int top, int bottom, Colour from, Colour to);
    void rect(int x, int y, int w, int h, Colour c);
    void roundRect(int x, int y, int w, int h, int radius, Colour c);
    void ellipse(float cx, float cy, float rx, float ry, Colour c);
    // Filled triangle; vertices in any order.
    void triangle(float x0, float y0, float x1, float y1, float x2, float y2, Colour c);
    // Filled trapezoid: top edge from (topLeft, y) to (topRight, y), bottom edge at y + h.
    void trapezoid(
        int y, int h, float topLeft, float topRight, float bottomLeft, float bottomRight, Colour c);

    // Error flag, with a line on stderr.
    bool saveRgba(const std::string& path) const;
    bool saveRgb(const std::string& path) const;
    // Grey rule image from the red channel.
    bool saveGrey(const std::string& path) const;

private:
    bool save(const std::string& path, int pixelBits) const;

    int width_;
    int height_;
    std::vector<Colour> pixels_;
};

} // namespace velmora::demo
