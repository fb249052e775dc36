// Draws every picture of games/demo: backgrounds, character sprites, window parts, rules.
// Usage: demo_assets OUTPUT_DIR (games/demo/image). Deterministic: the same files each run.
#include "canvas.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::demo {
namespace {

// Backgrounds are drawn at this size.
constexpr int kStageWidth = 1280;
constexpr int kStageHeight = 720;

// A fixed linear congruential sequence: star fields must not change between runs.
class Sequence {
public:
    explicit Sequence(uint32_t seed)
        : state(seed)
    {
    }
    // bound must be above zero; the result is in 0 to bound - 1.
    int next(int bound)
    {
        // Unsigned arithmetic wraps modulo 2^32, giving the same sequence on every platform.
        state = state * 1664525u + 1013904223u;
        // The low bits of a power-of-two linear congruential sequence repeat with short periods,
        // so the low 8 bits are dropped before reducing.
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(bound));
    }

private:
    uint32_t state;
};

void stars(Canvas& c, int count, int maxY, uint32_t seed)
{
    Sequence s(seed);
    // Each star takes four values in a fixed order: x, y, size and alpha; changing that order
    // moves every later star.
    for (int i = 0; i < count; ++i) {
        const int x = s.next(c.width()), y = s.next(maxY);
        // next(3) gives 0, 1 or 2, and halving makes size 1 for the first two and 2 for the last.
        const int size = 1 + s.next(3) / 2;
        // Alpha lies in 150 to 249, so stars blend over the sky gradient.
        c.rect(x, y, size, size, rgb(0xFFF8E0, static_cast<uint8_t>(150 + s.next(100))));
    }
}

// A moon of radius r at (cx, cy) less a disc of 0.9 r shifted by (dx, dy): the sky shows
// through the bite, whatever its colour there.
void crescent(Canvas& c, float cx, float cy, float r, float dx, float dy, Colour colour)
{
    const float bite = r * 0.9f;
    // Loop bounds are truncated, so the outermost column or row of a fractional disc may be left
    // out.
    for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy + r); ++y) {
        for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r); ++x) {
            const float px = x + 0.5f - cx, py = y + 0.5f - cy;
            const float bx = px - dx, by = py - dy;
            // Drawn only inside the moon disc and outside the shifted bite disc; the title moon
            // has r 70, a bite of 63 and a shift of (30, -20).
            if (px * px + py * py <= r * r && bx * bx + by * by > bite * bite)
                c.blend(x, y, colour);
        }
    }
}

Canvas title()
{
    // Shapes are drawn in order and later ones blend over earlier ones, so the sky must come
    // first.
    Canvas c(kStageWidth, kStageHeight);
    c.verticalGradient(0, kStageHeight, rgb(0x070B24), rgb(0x3B2C5E));
    stars(c, 260, 520, 7);
    crescent(c, 1010, 170, 70, 30, -20, rgb(0xFFF3C4));
    // Rooftop silhouette along the bottom, the place the story ends.
    c.rect(0, 600, kStageWidth, 120, rgb(0x0A0A18));
    // Posts every 40 px, 6 wide, from y 540 down to the roof at 600, with a rail across them at
    // 548.
    for (int x = 0; x < kStageWidth; x += 40)
        c.rect(x, 540, 6, 60, rgb(0x0A0A18));
    c.rect(0, 548, kStageWidth, 6, rgb(0x0A0A18));
    return c;
}

Canvas classroom()
{
    Canvas c(kStageWidth, kStageHeight);
    c.verticalGradient(0, 470, rgb(0xE9B98A), rgb(0xF6DDB8));
    c.verticalGradient(470, kStageHeight, rgb(0x9C6B45), rgb(0x6E4A30));
    // Windows on the left with the sunset behind them.
    for (int i = 0; i < 3; ++i) {
        const int x = 40 + i * 200;
        c.rect(x, 80, 180, 300, rgb(0x8A5A3A));
        // A gradient per window, not verticalGradient, which always spans the full canvas width; y
        // / 279 gives t from 0 to 1 over its 280 rows.
        for (int y = 0; y < 280; ++y)
            c.rect(x + 10, 90 + y, 160, 1, mix(rgb(0xF08A4B), rgb(0xFFD27A), y / 279.0f));
        // An 8 px bar at x + 86 to x + 94, centred on the 180 px frame.
        c.rect(x + 86, 90, 8, 280, rgb(0x8A5A3A));
    }
    // Blackboard and its ledge.
    c.rect(700, 110, 520, 250, rgb(0x2F4A3A));
    c.rect(690, 100, 540, 10, rgb(0x7A5236));
    c.rect(690, 360, 540, 14, rgb(0x7A5236));
    c.rect(760, 170, 160, 4, rgb(0xE8E8E8, 170));
    c.rect(760, 200, 220, 4, rgb(0xE8E8E8, 170));
    // Two rows of desks.
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 5; ++i)
            c.rect(80 + i * 240 + row * 60, 500 + row * 110, 170, 24, rgb(0xB9875A));
    return c;
}

Canvas rooftop()
{
    Canvas c(kStageWidth, kStageHeight);
    c.verticalGradient(0, 480, rgb(0x0B1234), rgb(0x2B3D74));
    stars(c, 320, 420, 11);
    // The town below: blocks with lit windows.
    Sequence s(3);
    for (int x = 0; x < kStageWidth; x += 70) {
        // Heights from 60 to 199, all standing on y 480.
        const int h = 60 + s.next(140);
        c.rect(x, 480 - h, 64, h, rgb(0x161C36));
        for (int wy = 480 - h + 12; wy < 470; wy += 22)
            for (int wx = x + 8; wx < x + 56; wx += 16)
                if (s.next(3) == 0)
                    c.rect(wx, wy, 8, 10, rgb(0xFFD98A));
    }
    c.verticalGradient(480, kStageHeight, rgb(0x3C3F4E), rgb(0x23242E));
    // Fence posts every 32 px are drawn after the floor gradient so they sit in front of it.
    for (int x = 0; x < kStageWidth; x += 32)
        c.rect(x, 380, 4, 110, rgb(0x5B6172));
    c.rect(0, 380, kStageWidth, 6, rgb(0x5B6172));
    c.rect(0, 440, kStageWidth, 4, rgb(0x5B6172));
    return c;
}

Canvas station()
{
    Canvas c(kStageWidth, kStageHeight);
    c.verticalGradient(0, 430, rgb(0x2A2F5C), rgb(0xC9738A));
    stars(c, 60, 200, 5);
    c.rect(0, 330, kStageWidth, 100, rgb(0x39304A));
    // The last train, windows alight.
    c.rect(120, 300, 1040, 150, rgb(0xC8CCD6));
    c.rect(120, 420, 1040, 12, rgb(0x3C7D5A));
    // Windows at x 160, 280 and so on up to 1040: nine in all.
    for (int x = 160; x < 1120; x += 120)
        c.rect(x, 320, 80, 70, rgb(0xFFE9B0));
    c.verticalGradient(450, kStageHeight, rgb(0x6A6470), rgb(0x3A3540));
    c.rect(0, 450, kStageWidth, 10, rgb(0xE6D36A));
    // Lamp posts at x 200, 640 and 1080; each lamp is centred on its 10 px post with x + 5.
    for (int x = 200; x < kStageWidth; x += 440) {
        c.rect(x, 120, 10, 330, rgb(0x2C2836));
        c.ellipse(x + 5, 118, 22, 12, rgb(0xFFF1C0));
    }
    return c;
}

// A person from flat shapes: hair behind, body, face, hair in front, eyes.
struct Person {
    Colour hair, skin, uniform, collar, accent;
    bool longHair;
    int shoulders;
};

Canvas person(const Person& p)
{
    // A 360 by 620 sprite with its centre line at 180; the body trapezoid reaches the bottom edge,
    // 250 + 370 = 620.
    Canvas c(360, 620);
    const float cx = 180;
    // Back hair is drawn first so the body, neck and face cover it.
    if (p.longHair)
        c.roundRect(84, 90, 192, 300, 80, p.hair);
    // The top edge is 0.6 of the bottom half-width: shoulders 130 gives 102 to 258 at the top and
    // 50 to 310 at the bottom.
    c.trapezoid(250, 370, cx - p.shoulders * 0.6f, cx + p.shoulders * 0.6f, cx - p.shoulders,
        cx + p.shoulders, p.uniform);
    c.triangle(cx - 70, 250, cx + 70, 250, cx, 330, p.collar);
    c.triangle(cx - 18, 300, cx + 18, 300, cx, 340, p.accent);
    c.rect(static_cast<int>(cx) - 22, 210, 44, 50, p.skin);
    c.ellipse(cx, 160, 78, 92, p.skin);
    // Hair after the face so the fringe covers the forehead, then two side locks.
    c.ellipse(cx, 112, 88, 60, p.hair);
    c.triangle(cx - 88, 112, cx - 40, 112, cx - 78, 190, p.hair);
    c.triangle(cx + 88, 112, cx + 40, 112, cx + 78, 190, p.hair);
    // The eyes are mirrored by side; each highlight sits 3 px nearer the centre line and 5 px
    // higher than its eye.
    for (int side : { -1, 1 }) {
        c.ellipse(cx + side * 30, 168, 11, 15, rgb(0x2A1F2E));
        c.ellipse(cx + side * 27, 163, 4, 5, rgb(0xFFFFFF));
    }
    c.rect(static_cast<int>(cx) - 12, 206, 24, 3, rgb(0xB0575A));
    return c;
}

Canvas akari()
{
    // Fields in Person order: hair, skin, uniform, collar, accent, long hair, shoulder half-width.
    return person({ rgb(0x5A3424), rgb(0xFBE3D0), rgb(0x23305A), rgb(0xF4F4F4), rgb(0xD6334A), true, 130 });
}

Canvas ren()
{
    return person({ rgb(0x1B1B22), rgb(0xF3D9C4), rgb(0x1E1E26), rgb(0x2E2E3A), rgb(0xC9A640), false, 150 });
}

Canvas cat()
{
    Canvas c(220, 170);
    const Colour fur = rgb(0x8C8C99);
    c.ellipse(120, 120, 70, 40, fur);
    c.ellipse(60, 78, 42, 38, fur);
    c.triangle(26, 60, 40, 18, 56, 50, fur);
    c.triangle(64, 50, 84, 18, 94, 62, fur);
    c.roundRect(170, 60, 18, 90, 9, fur);
    c.ellipse(46, 78, 6, 8, rgb(0xF2D25C));
    c.ellipse(76, 78, 6, 8, rgb(0xF2D25C));
    return c;
}

Canvas messageWindow()
{
    // The inner panel is translucent and blends over the border colour, so the middle ends up a
    // mix of both; alpha 200 over 220 gives about 247.
    Canvas c(1200, 220);
    c.roundRect(0, 0, 1200, 220, 18, rgb(0xC8D4FF, 220));
    c.roundRect(4, 4, 1192, 212, 15, rgb(0x101632, 200));
    return c;
}

Canvas nameBox()
{
    Canvas c(260, 50);
    c.roundRect(0, 0, 260, 50, 12, rgb(0xC8D4FF, 230));
    c.roundRect(3, 3, 254, 44, 10, rgb(0x2A3470, 230));
    return c;
}

Canvas button(bool lit)
{
    Canvas c(420, 64);
    // lit picks the colour pair; both states share one shape so the two images line up.
    c.roundRect(0, 0, 420, 64, 14, lit ? rgb(0xFFE7A0) : rgb(0xA9B6E8, 220));
    c.roundRect(3, 3, 414, 58, 12, lit ? rgb(0x6A4A9C, 240) : rgb(0x1C2350, 220));
    return c;
}

Canvas clickGlyph()
{
    Canvas c(24, 24);
    c.triangle(2, 5, 22, 5, 12, 20, rgb(0xFFE7A0));
    return c;
}

// The settings page's volume slider: a thin track on a band tall enough to grab, and the
// controller dragged along it.
Canvas sliderTrack()
{
    Canvas c(400, 40);
    c.roundRect(0, 14, 400, 12, 6, rgb(0xA9B6E8, 220));
    c.roundRect(2, 16, 396, 8, 4, rgb(0x1C2350, 230));
    return c;
}

Canvas sliderKnob()
{
    Canvas c(28, 40);
    c.roundRect(0, 0, 28, 40, 8, rgb(0xFFE7A0));
    c.roundRect(3, 3, 22, 34, 6, rgb(0x6A4A9C, 240));
    return c;
}

Canvas ruleWipe()
{
    Canvas c(320, 180);
    // x * 255 / 319 maps columns 0 to 319 onto 0 to 255; times 0x010101 copies the value into all
    // three channels, so x 160 gives 127, which is 0x7F7F7F.
    for (int x = 0; x < 320; ++x)
        c.rect(x, 0, 1, 180, rgb(0x010101 * static_cast<uint32_t>(x * 255 / 319)));
    return c;
}

Canvas ruleCircle()
{
    Canvas c(320, 180);
    // Distance from the centre to a corner, so corners reach 255 and the middle is near 0.
    const float maxDistance = std::sqrt(160.0f * 160.0f + 90.0f * 90.0f);
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 320; ++x) {
            // The centre 159.5, 89.5 lies between pixels, so the four middle pixels share the
            // lowest value.
            const float d = std::sqrt((x - 159.5f) * (x - 159.5f) + (y - 89.5f) * (y - 89.5f));
            const auto v = static_cast<uint32_t>(std::lround(d / maxDistance * 255));
            c.rect(x, y, 1, 1, rgb(0x010101 * v));
        }
    }
    return c;
}

Canvas ruleBlinds()
{
    Canvas c(320, 180);
    // Bands 20 rows tall, each ramping from 0 on its first row to 255 on row 19.
    for (int y = 0; y < 180; ++y)
        c.rect(0, y, 320, 1, rgb(0x010101 * static_cast<uint32_t>((y % 20) * 255 / 19)));
    return c;
}

// Chooses which save function write uses.
enum class Format { Rgb, Rgba, Grey };

struct Asset {
    const char* path;
    Format format;
    std::function<Canvas()> draw;
};

const std::vector<Asset>& assets()
{
    // Built on first use; paths are relative to the output folder given on the command line.
    static const std::vector<Asset> list = {
        { "bg/title.png", Format::Rgb, title },
        { "bg/classroom.png", Format::Rgb, classroom },
        { "bg/rooftop.png", Format::Rgb, rooftop },
        { "bg/station.png", Format::Rgb, station },
        { "chara/akari.png", Format::Rgba, akari },
        { "chara/ren.png", Format::Rgba, ren },
        { "chara/neko.png", Format::Rgba, cat },
        { "ui/msgwindow.png", Format::Rgba, messageWindow },
        { "ui/namebox.png", Format::Rgba, nameBox },
        { "ui/button.png", Format::Rgba, [] { return button(false); } },
        { "ui/button_on.png", Format::Rgba, [] { return button(true); } },
        { "ui/glyph.png", Format::Rgba, clickGlyph },
        { "ui/slider_track.png", Format::Rgba, sliderTrack },
        { "ui/slider_knob.png", Format::Rgba, sliderKnob },
        { "rule/wipe.png", Format::Grey, ruleWipe },
        { "rule/circle.png", Format::Grey, ruleCircle },
        { "rule/blinds.png", Format::Grey, ruleBlinds },
    };
    return list;
}

// Returns true on failure; the line after the switch is reached only for a value outside the three
// formats.
bool write(const Asset& asset, const std::string& root)
{
    const Canvas canvas = asset.draw();
    const std::string path = root + "/" + asset.path;
    switch (asset.format) {
    case Format::Rgb:
        return canvas.saveRgb(path);
    case Format::Rgba:
        return canvas.saveRgba(path);
    case Format::Grey:
        return canvas.saveGrey(path);
    }
    return true;
}

} // namespace
} // namespace velmora::demo

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_assets OUTPUT_DIR   (games/demo/image)\n");
        return 1;
    }
    bool failed = false;
    for (const auto& asset : velmora::demo::assets())
        failed = velmora::demo::write(asset, argv[1]) || failed;
    return failed ? 1 : 0;
}
