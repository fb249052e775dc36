// Frame animation on the frame clock: frame choice, loop counts, end markers, pausing.
#include "stage/animation_layer.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The layer and the test share one clock, so setting the clock's frame time drives which frame the
// layer shows.
class Animation : public ::testing::Test {
protected:
    std::shared_ptr<CAnimationClock> clock = std::make_shared<CAnimationClock>();
    CAnimationLayer anime { clock };
    std::vector<DisplayObjectPtr> frames
        = { std::make_shared<CDisplayObject>(), std::make_shared<CDisplayObject>() };

    // Frames at 0 and 100, end of cycle at 200.
    void build(std::int32_t loops)
    {
        anime.addFrame(0, frames[0]);
        anime.addFrame(100, frames[1]);
        anime.addFrame(200, nullptr);
        anime.setLoopCount(loops);
    }
    DisplayObjectPtr at(std::uint32_t t)
    {
        // Sets the clock, lets the layer advance to that time, then returns the frame it now
        // shows.
        clock->setFrameTime(t);
        anime.advance();
        return anime.getShownFrame();
    }
};

TEST_F(Animation, FrameFollowsTheFrameClockAndLoopsForever)
{
    build(-1);
    // The cases measure the phase from 1000: 1100 is 100 ms in and shows frame 1, 1200 starts a
    // new cycle, and 1000 + 200 * 5000 + 10 is 10 ms into cycle 5000, back on frame 0.
    clock->setFrameTime(1000);
    struct Case {
        std::uint32_t t;
        int frame;
    } cases[] = { { 1000, 0 }, { 1099, 0 }, { 1100, 1 }, { 1199, 1 }, { 1200, 0 }, { 1350, 1 },
        { 1000 + 200 * 5000 + 10, 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(at(c.t), frames[std::size_t(c.frame)]) << c.t;
}

TEST_F(Animation, LoopCountEndsOnTheLastFrame)
{
    // With one loop left, 250 is 50 ms into the second cycle; 450 is past both, and the layer
    // stays on frame 1 with the count run down to 0.
    build(1);
    EXPECT_EQ(at(0), frames[0]);
    EXPECT_EQ(at(250), frames[0]) << "second cycle";
    EXPECT_EQ(at(450), frames[1]) << "stays on the last frame";
    EXPECT_EQ(at(10000), frames[1]);
    EXPECT_EQ(anime.getLoopCount(), 0);
}

TEST_F(Animation, EndMarkerAtZeroOrBelowStopsInsteadOfLoopingForEver)
{
    for (std::int32_t end : { 0, -5 }) {
        CAnimationLayer a { clock };
        // A key at -10 with the end marker at 0 or at -5, both at or below zero.
        a.addFrame(-10, frames[0]);
        a.addFrame(end, nullptr);
        a.setLoopCount(-1);
        clock->setFrameTime(500);
        a.advance(); // must return
        a.advance();
        // A marker before 0 is behind the first key looked at and never restarts anything.
        EXPECT_EQ(a.getLoopCount(), end == 0 ? 0 : -1) << end;
    }
}

TEST_F(Animation, PausedClockHoldsTheFrameAndResumesWhereItStood)
{
    build(-1);
    EXPECT_EQ(at(0), frames[0]);
    // Pausing 50 ms into the cycle holds that position however far the frame time later jumps.
    clock->setFrameTime(50);
    clock->pause();
    EXPECT_EQ(at(5000), frames[0]) << "paused at 50 ms into the cycle";
    clock->resume();
    // After resume, 5000 counts as 50 ms into the cycle, so 5049 is 99 ms and 5050 reaches the key
    // at 100.
    EXPECT_EQ(at(5049), frames[0]);
    EXPECT_EQ(at(5050), frames[1]);
}

TEST_F(Animation, SingleFrameResetsTheAnimation)
{
    build(3);
    at(150);
    // Replaces the three keys with one frame and sets the loop count back to -1, whatever build(3)
    // set.
    anime.setSingleFrame(frames[1]);
    EXPECT_EQ(anime.getFrames().size(), 1u);
    EXPECT_EQ(anime.getLoopCount(), -1);
    EXPECT_EQ(at(100000), frames[1]);
}

} // namespace
} // namespace velmora
