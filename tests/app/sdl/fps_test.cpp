// Frame pacing on a fake millisecond clock: rate, carry, late frames, stalls, free run, wrap.
#include "app/fps.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace velmora {
namespace {

// A clock that only moves when the pacer sleeps or a frame "works".
struct FakeTime {
    uint32_t now = 5000;
    uint32_t oversleep = 0; // extra ms every sleep really takes
    std::vector<uint32_t> sleeps;

    CFps makePacer()
    {
        return CFps([this] { return now; },
            [this](uint32_t ms) {
                sleeps.push_back(ms);
                now += ms + oversleep;
            });
    }
};

// Runs frames that each take `work[i]` ms of update/draw and returns the frame times.
std::vector<uint32_t> runFrames(FakeTime& time, CFps& fps, int frames, std::vector<bool>* late = nullptr,
    const std::vector<uint32_t>& work = {})
{
    std::vector<uint32_t> times;
    for (int i = 0; i < frames; ++i) {
        fps.wait();
        times.push_back(fps.getFrameTime());
        if (late)
            late->push_back(fps.isLate());
        time.now += static_cast<size_t>(i) < work.size() ? work[static_cast<size_t>(i)] : 0;
    }
    return times;
}

TEST(FpsTest, SteadySixtyFramesPerSecondCarriesTheFraction)
{
    for (uint32_t oversleep : { 0u, 1u }) {
        FakeTime time;
        time.oversleep = oversleep;
        CFps fps = time.makePacer();
        std::vector<bool> late;
        std::vector<uint32_t> times = runFrames(time, fps, 601, &late);
        for (size_t i = 1; i < times.size(); ++i) {
            uint32_t period = times[i] - times[i - 1];
            EXPECT_TRUE(period == 16 || period == 17) << "frame " << i << " period " << period;
            EXPECT_FALSE(late[i]);
        }
        // 600 periods of 16.667 ms: the fraction is carried, not lost (16 ms each would be 9600).
        EXPECT_NEAR(static_cast<double>(times.back() - times.front()), 10000.0, 1.0)
            << "oversleep " << oversleep;
    }
}

TEST(FpsTest, RateZeroMeansSixtyAndOtherRatesPace)
{
    struct Case {
        int rate;
        int expectedRate;
        double expectedSpanOf60Frames;
    };
    for (const Case& c : { Case { 0, 60, 1000.0 }, Case { -5, 60, 1000.0 }, Case { 30, 30, 2000.0 },
             Case { 120, 120, 500.0 } }) {
        FakeTime time;
        CFps fps = time.makePacer();
        fps.setRate(c.rate);
        EXPECT_EQ(fps.getRate(), c.expectedRate);
        std::vector<uint32_t> times = runFrames(time, fps, 61);
        EXPECT_NEAR(static_cast<double>(times.back() - times.front()), c.expectedSpanOf60Frames, 1.0)
            << c.rate;
    }
}

TEST(FpsTest, LateFrameSkipsDrawingOnceAndTheDeficitIsMadeUp)
{
    FakeTime time;
    CFps fps = time.makePacer();
    std::vector<uint32_t> work(120, 0);
    work[30] = 30; // one frame takes 30 ms
    std::vector<bool> late;
    std::vector<uint32_t> times = runFrames(time, fps, 120, &late, work);
    for (size_t i = 0; i < late.size(); ++i)
        EXPECT_EQ(late[i], i == 31) << "frame " << i;
    // Game time stays on the 60 fps grid: frame k starts at k * 16.667 ms again.
    for (size_t k = 40; k < times.size(); ++k)
        EXPECT_NEAR(static_cast<double>(times[k] - times[0]), k * 1000.0 / 60, 1.0) << "frame " << k;
}

TEST(FpsTest, LongStallRestartsInsteadOfBursting)
{
    FakeTime time;
    CFps fps = time.makePacer();
    std::vector<uint32_t> work(60, 0);
    work[10] = 1500; // a blocking dialog
    std::vector<bool> late;
    std::vector<uint32_t> times = runFrames(time, fps, 60, &late, work);
    for (size_t i = 0; i < late.size(); ++i)
        EXPECT_FALSE(late[i]) << "frame " << i;
    EXPECT_EQ(times[11] - times[10], 1500u);
    for (size_t i = 12; i < times.size(); ++i) {
        uint32_t period = times[i] - times[i - 1];
        EXPECT_TRUE(period == 16 || period == 17) << "frame " << i << " period " << period;
    }
}

TEST(FpsTest, StallOfExactlyOneSecondRestartsTooButJustUnderIsLate)
{
    for (uint32_t stall : { 999u, 1000u }) {
        FakeTime time;
        CFps fps = time.makePacer();
        std::vector<uint32_t> work(20, 0);
        work[5] = stall;
        std::vector<bool> late;
        runFrames(time, fps, 7, &late, work);
        EXPECT_EQ(late[6], stall < 1000) << stall;
        if (stall >= 1000) {
            EXPECT_EQ(fps.getCarry(), 0.0f);
        }
    }
}

TEST(FpsTest, FreeRunNeverSleepsAndPacingResumesAfterIt)
{
    FakeTime time;
    CFps fps = time.makePacer();
    runFrames(time, fps, 10);
    fps.setFreeRun(true);
    time.sleeps.clear();
    std::vector<bool> late;
    std::vector<uint32_t> work(100, 40); // slow frames: still never late while skipping
    std::vector<uint32_t> times = runFrames(time, fps, 100, &late, work);
    EXPECT_TRUE(time.sleeps.empty());
    for (bool l : late)
        EXPECT_FALSE(l);
    EXPECT_EQ(times[1] - times[0], 40u);

    fps.setFreeRun(false);
    std::vector<uint32_t> after = runFrames(time, fps, 4);
    // A fresh reference, not a 4 s deficit.
    EXPECT_TRUE(after[1] - after[0] == 16u || after[1] - after[0] == 17u) << after[1] - after[0];
    EXPECT_FALSE(fps.isLate());
}

TEST(FpsTest, PacesAcrossTheWrapOfTheMillisecondClock)
{
    // The second frame's reference lands on exactly 0 after the wrap.
    for (uint32_t start : { 0u - 16u, 0xFFFFFF00u }) {
        FakeTime time;
        time.now = start;
        CFps fps = time.makePacer();
        std::vector<bool> late;
        std::vector<uint32_t> times = runFrames(time, fps, 61, &late);
        for (size_t i = 1; i < times.size(); ++i) {
            uint32_t period = times[i] - times[i - 1];
            EXPECT_TRUE(period == 16 || period == 17)
                << "start " << start << " frame " << i << " period " << period;
            EXPECT_FALSE(late[i]);
        }
        EXPECT_NEAR(static_cast<double>(times.back() - times.front()), 1000.0, 1.0);
    }
}

} // namespace
} // namespace velmora
