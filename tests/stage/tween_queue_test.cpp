// Queued tweens: one after another, the next starting in the same frame; stop and finish.
#include "stage/tween_queue.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace velmora {
namespace {

struct Recorder {
    std::vector<float> values;
    std::vector<int> completed;

    std::unique_ptr<CFloatTween> make(
        int tag, double from, double to, std::uint32_t duration, std::uint32_t delay = 0)
    {
        auto tween = std::make_unique<CFloatTween>(
            [this](float v) { values.push_back(v); }, from, to, duration, delay);
        tween->setOnComplete([this, tag] { completed.push_back(tag); });
        return tween;
    }
};

TEST(TweenQueue, NextTweenStartsInTheFrameThePreviousEnds)
{
    Recorder r;
    CTweenQueue queue;
    queue.add(r.make(1, 0, 10, 100));
    queue.add(r.make(2, 50, 60, 100, 20)); // its delay counts from the hand-over frame
    EXPECT_FALSE(queue.update(1000));
    EXPECT_FALSE(queue.update(1050));
    r.values.clear();
    EXPECT_FALSE(queue.update(1100));
    EXPECT_EQ(r.values, (std::vector<float> { 10, 50 })); // first ends, second shows its start
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_FALSE(queue.update(1170));
    EXPECT_FLOAT_EQ(r.values.back(), 55);
    EXPECT_TRUE(queue.update(1220));
    EXPECT_EQ(r.completed, (std::vector<int> { 1, 2 }));
    EXPECT_TRUE(queue.empty());
}

TEST(TweenQueue, ZeroLengthTweensPassThroughInOneFrame)
{
    Recorder r;
    CTweenQueue queue;
    queue.add(r.make(1, 0, 1, 0));
    queue.add(r.make(2, 0, 2, 0));
    EXPECT_FALSE(queue.update(10));
    EXPECT_FALSE(queue.update(11)); // first ends at 11; second starts at 11 and holds
    EXPECT_TRUE(queue.update(12));
    EXPECT_EQ(r.completed, (std::vector<int> { 1, 2 }));
    EXPECT_TRUE(CTweenQueue().update(0)); // an empty queue is done at once
}

TEST(TweenQueue, StopAndFinishEndEveryQueuedTween)
{
    const struct {
        bool finishing;
        std::vector<float> values;
        std::vector<int> completed;
    } cases[] = {
        { false, {}, {} },
        { true, { 10, 60, 90 }, { 1, 2, 3 } },
    };
    for (const auto& c : cases) {
        Recorder r;
        CTweenQueue queue;
        queue.add(r.make(1, 0, 10, 100));
        queue.add(r.make(2, 50, 60, 100));
        queue.add(r.make(3, 80, 90, 100));
        queue.update(0);
        r.values.clear();
        if (c.finishing)
            queue.finish();
        else
            queue.stop();
        EXPECT_EQ(r.values, c.values) << c.finishing;
        EXPECT_EQ(r.completed, c.completed) << c.finishing;
        EXPECT_TRUE(queue.empty());
        EXPECT_TRUE(queue.update(50));
    }
}

// A completion inside the queue may run a script that finishes the queue's own
// tweens; the tween whose completion is running must survive until it returns.
TEST(TweenQueue, CompletionThatFinishesItsOwnQueueIsSafe)
{
    Recorder r;
    CTweenQueue queue;
    auto first = r.make(1, 0, 10, 100);
    first->setOnComplete([&] {
        r.completed.push_back(1);
        queue.finish();
    });
    queue.add(std::move(first));
    queue.add(r.make(2, 50, 60, 100));
    queue.update(0);
    EXPECT_TRUE(queue.update(100));
    EXPECT_EQ(r.completed, (std::vector<int> { 1, 2 }));
    EXPECT_FLOAT_EQ(r.values.back(), 60);
    EXPECT_TRUE(queue.empty());
}

} // namespace
} // namespace velmora
