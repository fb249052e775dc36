// Display properties: change flags, rotation reduction, the local transform and traversal.
#include "stage/display_object.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace velmora {
namespace {

// Short names for the change bits that the expected flag sets combine.
constexpr std::uint32_t T = IDisplayObject::CHANGE_TRANSFORM;
constexpr std::uint32_t A = IDisplayObject::CHANGE_ALPHA;
constexpr std::uint32_t P = IDisplayObject::CHANGE_APPEARANCE;
constexpr std::uint32_t L = IDisplayObject::CHANGE_LAYER_MODE;

// Runs the frame driver's three steps, as the stage does every frame.
void runFrame(IDisplayObject& o, const CMatrix2D& parent = {}, float alpha = 1.0f)
{
    // Processing runs before rendering so the world matrix is current, and clearing comes last so
    // the next frame reports only new changes.
    o.process(parent, alpha, LayerPointer());
    o.render(parent, alpha);
    o.clearChangeFlags();
}

TEST(DisplayObject, NewObjectHasDefaultsAndFlagsFive)
{
    CDisplayObject o;
    // The raw value 5 is also what a clone reports, so a new object and a clone start alike.
    EXPECT_EQ(o.getChangeFlags(), 5u);
    EXPECT_EQ(o.getAlpha(), 1.0f);
    EXPECT_EQ(o.getXScale(), 1.0f);
    EXPECT_EQ(o.getYScale(), 1.0f);
    EXPECT_TRUE(o.getVisible());
    EXPECT_EQ(o.getLayerMode(), 0);
    EXPECT_EQ(o.getClip(), TRectF());
    EXPECT_EQ(o.getWidth(), 0.0f);
    EXPECT_EQ(o.getRight(), 0.0f);
}

struct SetterCase {
    const char* name;
    // setCurrent writes the value a fresh object already holds, setNew writes a different one, and
    // bits is the flag set that setNew must raise.
    std::function<void(IDisplayObject&)> setNew;
    std::function<void(IDisplayObject&)> setCurrent;
    std::uint32_t bits;
};

// Each case starts from a cleared frame, so writing the current value must leave flags at 0 and
// writing a new value must raise exactly its bits. Rotate 360 counts as current because it reduces
// to 0, and visible raises no bit at all.
TEST(DisplayObject, EachSetterRaisesItsBitsAndACurrentValueRaisesNone)
{
    const TRectF clip(1, 2, 3, 4);
    const SetterCase cases[] = {
        { "left", [](auto& o) { o.setLeft(3); }, [](auto& o) { o.setLeft(0); }, T },
        { "top", [](auto& o) { o.setTop(3); }, [](auto& o) { o.setTop(0); }, T },
        { "anchorX", [](auto& o) { o.setAnchorX(3); }, [](auto& o) { o.setAnchorX(0); }, T },
        { "anchorY", [](auto& o) { o.setAnchorY(3); }, [](auto& o) { o.setAnchorY(0); }, T },
        { "alpha", [](auto& o) { o.setAlpha(0.5f); }, [](auto& o) { o.setAlpha(1); }, A },
        { "xScale", [](auto& o) { o.setXScale(2); }, [](auto& o) { o.setXScale(1); }, T | P },
        { "yScale", [](auto& o) { o.setYScale(2); }, [](auto& o) { o.setYScale(1); }, T | P },
        { "rotate", [](auto& o) { o.setRotate(45); }, [](auto& o) { o.setRotate(360); }, T | P },
        { "reverseX", [](auto& o) { o.setReverseX(true); }, [](auto& o) { o.setReverseX(false); }, T | P },
        { "reverseY", [](auto& o) { o.setReverseY(true); }, [](auto& o) { o.setReverseY(false); }, T | P },
        { "clip", [&](auto& o) { o.setClip(clip); }, [](auto& o) { o.setClip(TRectF()); }, P },
        { "negative", [](auto& o) { o.setNegative(true); }, [](auto& o) { o.setNegative(false); }, P },
        { "grayscale", [](auto& o) { o.setGrayscale(true); }, [](auto& o) { o.setGrayscale(false); }, P },
        { "colorMultiply", [](auto& o) { o.setColorMultiply(0xFF8000); },
            [](auto& o) { o.setColorMultiply(0); }, P },
        { "layerMode", [](auto& o) { o.setLayerMode(1); }, [](auto& o) { o.setLayerMode(0); }, L },
        { "visible", [](auto& o) { o.setVisible(false); }, [](auto& o) { o.setVisible(true); }, 0 },
    };
    for (const SetterCase& c : cases) {
        CDisplayObject o;
        runFrame(o);
        ASSERT_EQ(o.getChangeFlags(), 0u) << c.name;
        c.setCurrent(o);
        EXPECT_EQ(o.getChangeFlags(), 0u) << c.name << ": writing the current value";
        c.setNew(o);
        EXPECT_EQ(o.getChangeFlags(), c.bits) << c.name;
    }
}

TEST(DisplayObject, RotateIsReducedKeepingTheSign)
{
    const struct {
        float in, out;
    } cases[] = { { 370, 10 }, { -725, -5 }, { 360, 0 }, { 359.5f, 359.5f }, { -360, 0 }, { 720.25f, 0.25f },
        { 1e20f, std::fmod(1e20f, 360.0f) }, { -3e12f, std::fmod(-3e12f, 360.0f) } };
    for (const auto& c : cases) {
        CDisplayObject o;
        o.setRotate(c.in);
        EXPECT_FLOAT_EQ(o.getRotate(), c.out) << c.in;
        EXPECT_GT(o.getRotate(), -360.0f);
        EXPECT_LT(o.getRotate(), 360.0f);
    }
}

// Once alpha 0 has been drawn, an appearance-only change such as negative raises nothing. A later
// transform change then reports T together with the held P.
TEST(DisplayObject, TransparentObjectReportsNoAppearanceOnlyChange)
{
    CDisplayObject o;
    runFrame(o);
    o.setAlpha(0);
    runFrame(o);
    o.setNegative(true);
    EXPECT_EQ(o.getChangeFlags(), 0u); // only appearance, and nothing visible
    o.setLeft(4);
    EXPECT_EQ(o.getChangeFlags(), T | P);
}

// Rotate 90 with scale 2 gives m00 = 2cos90, m01 = -2sin90, m10 = 2sin90 and m11 = 2cos90; exact
// equality checks that cos 90 comes out as exactly 0, with no tiny leftover.
TEST(DisplayObject, WorldMatrixOfTranslateRotateScaleHasExactZeros)
{
    CDisplayObject o;
    o.setLeft(100);
    o.setTop(50);
    o.setRotate(90);
    o.setXScale(2);
    o.setYScale(2);
    o.process(CMatrix2D(), 1, LayerPointer());
    const CMatrix2D& w = o.getWorldMatrix();
    EXPECT_EQ(w.getM00(), 0.0f);
    EXPECT_EQ(w.getM01(), -2.0f);
    EXPECT_EQ(w.getTx(), 100.0f);
    EXPECT_EQ(w.getM10(), 2.0f);
    EXPECT_EQ(w.getM11(), 0.0f);
    EXPECT_EQ(w.getTy(), 50.0f);
}

// The anchor (20, 5) lands at left plus anchor, (30, 25), in every case. Point (0, 0) sits at
// offset (-20, -5) from the anchor. Rotate 90 turns that offset to (5, -20), landing at (35, 5).
// Scale 2 doubles it to (-40, -10), landing at (-10, 15). Mirroring flips the sign of the offset
// on the mirrored axis.
TEST(DisplayObject, AnchorStaysPutUnderRotationScaleAndMirroring)
{
    const struct {
        const char* name;
        float rotate, xs, ys;
        bool rx, ry;
        float px, py; // where the object's point (0, 0) lands
    } cases[] = {
        { "rotate 90", 90, 1, 1, false, false, 10 + 20 + 5, 20 - 20 + 5 },
        { "scale 200", 0, 2, 2, false, false, 10 + 20 - 40, 20 + 5 - 10 },
        { "mirror x", 0, 1, 1, true, false, 10 + 20 + 20, 20 + 5 - 5 },
        { "mirror y", 0, 1, 1, false, true, 10 + 20 - 20, 20 + 5 + 5 },
        { "mirror both", 0, 1, 1, true, true, 10 + 20 + 20, 20 + 5 + 5 },
    };
    for (const auto& c : cases) {
        CDisplayObject o;
        o.setLeft(10);
        o.setTop(20);
        o.setAnchorX(20);
        o.setAnchorY(5);
        o.setRotate(c.rotate);
        o.setXScale(c.xs);
        o.setYScale(c.ys);
        o.setReverseX(c.rx);
        o.setReverseY(c.ry);
        CMatrix2D m;
        o.applyLocalTransform(m);
        EXPECT_EQ(m.transformPoint(20, 5), TPointF(30, 25)) << c.name;
        const TPointF origin = m.transformPoint(0, 0);
        EXPECT_FLOAT_EQ(origin.getX(), c.px) << c.name;
        EXPECT_FLOAT_EQ(origin.getY(), c.py) << c.name;
    }
}

// Records what the traversal hands to the class's own work.
class CProbe : public CDisplayObject {
public:
    // One entry per call to onProcess or onRender, with the alpha and the change flags that the
    // traversal passed in.
    struct Call {
        bool render;
        float alpha;
        std::uint32_t flags;
    };
    std::vector<Call> calls;
    float width = 0;
    float height = 0;

    // Settable width and height give the bounds test a size to transform.
    float getWidth() const override { return width; }
    float getHeight() const override { return height; }
    void onProcess(const CMatrix2D&, float alpha, std::uint32_t flags, const LayerPointer&) override
    {
        calls.push_back({ false, alpha, flags });
    }
    void onRender(const CMatrix2D&, float alpha, std::uint32_t flags) override
    {
        calls.push_back({ true, alpha, flags });
    }
};

// A zero or negative scale on either axis skips both passes, and the flags survive even the
// clearChangeFlags call in runFrame.
TEST(DisplayObject, CollapsedOrNegativeScaleSkipsBothPassesAndMarksNothing)
{
    const struct {
        float xs, ys;
    } cases[] = { { 0, 1 }, { 1, 0 }, { -1, 1 }, { 1, -0.5f } };
    for (const auto& c : cases) {
        CProbe o;
        o.setXScale(c.xs);
        o.setYScale(c.ys);
        const std::uint32_t before = o.getChangeFlags();
        runFrame(o);
        EXPECT_TRUE(o.calls.empty()) << c.xs << "," << c.ys;
        EXPECT_EQ(o.getChangeFlags(), before);
    }
}

// With alpha 0 only the process pass runs. That frame consumes the A and L bits but keeps the P
// bit from negative, so setting alpha back to 1 reports A | P.
TEST(DisplayObject, RenderWithAlphaZeroDrawsNothingButConsumesAlphaAndModeBits)
{
    CProbe o;
    runFrame(o);
    o.setAlpha(0);
    o.setLayerMode(IDisplayObject::LAYER_MODE_ADD);
    o.setNegative(true);
    o.calls.clear();
    runFrame(o);
    ASSERT_EQ(o.calls.size(), 1u); // the process pass only
    EXPECT_FALSE(o.calls[0].render);
    // The appearance change was never drawn: it is kept for when the object shows again.
    o.setAlpha(1);
    EXPECT_EQ(o.getChangeFlags(), A | P);
}

// A translation-only parent change reaches onProcess as T, and adding a rotation gives T | P. The
// same parent again gives 0, so these bits come from comparing with the previous parent. The
// parent alpha dropping from 1 to 0.5 adds no A bit.
TEST(DisplayObject, ParentMatrixChangeReachesTheFlagsOfTheProcessPass)
{
    CProbe o;
    runFrame(o);
    o.calls.clear();
    CMatrix2D moved;
    moved.translate(5, 0);
    o.process(moved, 0.5f, LayerPointer());
    CMatrix2D turned = moved;
    turned.rotate(30);
    o.process(turned, 0.5f, LayerPointer());
    o.process(turned, 0.5f, LayerPointer());
    ASSERT_EQ(o.calls.size(), 3u);
    EXPECT_EQ(o.calls[0].flags, T); // translation only
    EXPECT_EQ(o.calls[1].flags, T | P); // the linear part changed too
    EXPECT_EQ(o.calls[2].flags, 0u);
    EXPECT_FLOAT_EQ(o.calls[0].alpha, 0.5f);
    EXPECT_EQ(o.getWorldMatrix(), turned);
}

// A hidden object still works out its world matrix (tx 7), but neither pass calls onProcess or
// onRender.
TEST(DisplayObject, InvisibleObjectKeepsItsMatrixCurrentButIsNotWorked)
{
    CProbe o;
    o.setVisible(false);
    o.setLeft(7);
    runFrame(o);
    EXPECT_TRUE(o.calls.empty());
    EXPECT_EQ(o.getWorldMatrix().getTx(), 7.0f);
}

// The corners run from (0, 0) to (width-1, height-1), and rotate 90 maps (x, y) to (-y, x). So
// corner (9, 0) becomes (100, 59), the second outline point. A zero-sized object leaves the rect
// as it was.
TEST(DisplayObject, BoundsAndOutlineFollowTheTransformedCorners)
{
    CProbe o;
    o.width = 10;
    o.height = 4;
    o.setLeft(100);
    o.setTop(50);
    o.setRotate(90);
    TRectF bounds(100, 50, 1, 1);
    o.extendBounds(bounds, CMatrix2D(), false);
    // Rotated clockwise about (0, 0): x spans 100-3..100, y spans 50..50+9.
    EXPECT_EQ(bounds, TRectF(97, 50, 4, 10));

    OutlineList outlines;
    o.appendOutline(outlines, CMatrix2D(), false);
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_EQ(outlines[0][1], TPointF(100, 59));

    TRectF untouched(0, 0, 1, 1);
    CProbe empty;
    empty.extendBounds(untouched, CMatrix2D(), true);
    EXPECT_EQ(untouched, TRectF(0, 0, 1, 1));
}

// clone(true) copies the properties, yet the copy reports flags 5 like a new object even though
// the source was cleared; clone(false) copies no properties and keeps the defaults.
TEST(DisplayObject, CloneCopiesStateOnRequestAndStartsAsNew)
{
    CDisplayObject o;
    o.setLeft(12);
    o.setAlpha(0.25f);
    o.setClip(TRectF(0, 0, 5, 5));
    o.setColorMultiply(0x80FF0000);
    runFrame(o);
    const DisplayObjectPtr copy = o.clone(true);
    EXPECT_EQ(copy->getLeft(), 12.0f);
    EXPECT_EQ(copy->getAlpha(), 0.25f);
    EXPECT_EQ(copy->getClip(), TRectF(0, 0, 5, 5));
    EXPECT_EQ(copy->getColorMultiply(), 0x80FF0000u);
    EXPECT_EQ(copy->getChangeFlags(), 5u);
    const DisplayObjectPtr fresh = o.clone(false);
    EXPECT_EQ(fresh->getLeft(), 0.0f);
    EXPECT_EQ(fresh->getAlpha(), 1.0f);
}

} // namespace
} // namespace velmora
