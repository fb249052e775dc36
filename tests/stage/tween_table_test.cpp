// The tween table: ids, the pending map during an advance, stop/finish by id and reset.
#include "stage/tween_table.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace velmora {
namespace {

// Writes each value into *target with no delay, so target must outlive the tween's time in the
// table.
std::unique_ptr<CFloatTween> makeTween(float* target, double from, double to, std::uint32_t duration)
{
    return std::make_unique<CFloatTween>([target](float v) { *target = v; }, from, to, duration, 0);
}

TEST(TweenTable, IdsCountUpAndAreNeverReused)
{
    CTweenTable table;
    float v = 0;
    EXPECT_EQ(table.registerTween(makeTween(&v, 0, 1, 10)), 0);
    EXPECT_EQ(table.registerTween(makeTween(&v, 0, 1, 10)), 1);
    table.clearTweens();
    // clearTweens empties the table but the id counter keeps going, so the next id is 2 and id 0
    // is gone for good.
    EXPECT_EQ(table.registerTween(makeTween(&v, 0, 1, 10)), 2);
    EXPECT_FALSE(table.hasTween(0));
    EXPECT_TRUE(table.hasTween(2));
}

TEST(TweenTable, EndedTweensLeaveAtTheUpdateThatEndsThem)
{
    CTweenTable table;
    float a = -1;
    float b = -1;
    const std::int32_t shortId = table.registerTween(makeTween(&a, 0, 10, 100));
    const std::int32_t longId = table.registerTween(makeTween(&b, 0, 10, 1000));
    table.updateTweens(0);
    // update(0) starts both tweens. At 100 the short tween reaches 10 and is removed in that same
    // call. The long one is 100/1000 of the way, so b = 1.
    table.updateTweens(100);
    EXPECT_EQ(a, 10);
    EXPECT_FALSE(table.hasTween(shortId));
    EXPECT_TRUE(table.hasTween(longId));
    EXPECT_FLOAT_EQ(b, 1);
    EXPECT_EQ(table.size(), 1u);
}

TEST(TweenTable, StopAndFinishByIdTakeEffectAndUnknownIdsAreIgnored)
{
    CTweenTable table;
    float stopped = -1;
    float finished = -1;
    const std::int32_t s = table.registerTween(makeTween(&stopped, 0, 100, 1000));
    const std::int32_t f = table.registerTween(makeTween(&finished, 0, 100, 1000));
    table.updateTweens(0);
    // Both 1000 ms tweens are 300 ms in, each at 30.
    table.updateTweens(300);
    table.stopTween(s);
    table.finishTween(f);
    // Ids never issued and negative ids fall through without effect.
    table.stopTween(12345);
    table.finishTween(-1);
    EXPECT_FLOAT_EQ(stopped, 30);
    // Stop keeps 30, while finish jumps to the end value 100.
    EXPECT_FLOAT_EQ(finished, 100);
    EXPECT_TRUE(table.hasTween(s)); // still there until the next advance
    // This advance drops both ended tweens, and the stopped one writes nothing more.
    table.updateTweens(400);
    EXPECT_FLOAT_EQ(stopped, 30);
    EXPECT_EQ(table.size(), 0u);
}

TEST(TweenTable, TweenRegisteredDuringAnAdvanceFirstMovesNextFrame)
{
    CTweenTable table;
    float first = -1;
    float second = -1;
    std::int32_t secondId = -1;
    auto tween = makeTween(&first, 0, 1, 100);
    tween->setOnComplete([&] {
        // This runs inside updateTweens(100), so the new tween goes into the pending map rather
        // than the live table.
        secondId = table.registerTween(makeTween(&second, 5, 9, 100));
        table.finishTween(secondId); // a pending tween can be reached by id at once
    });
    table.registerTween(std::move(tween));
    table.updateTweens(0);
    table.updateTweens(100);
    // finishTween found the pending tween and set its end value 9. The tween then leaves at the
    // advance at 116.
    EXPECT_FLOAT_EQ(second, 9); // by the finish, not by an update
    EXPECT_TRUE(table.hasTween(secondId));
    table.updateTweens(116);
    EXPECT_FALSE(table.hasTween(secondId));

    // Without the finish: registered in the pass, untouched until the next one.
    CTweenTable other;
    float late = -1;
    auto starter = makeTween(&first, 0, 1, 100);
    starter->setOnComplete([&] { other.registerTween(makeTween(&late, 5, 9, 100)); });
    other.registerTween(std::move(starter));
    other.updateTweens(0);
    other.updateTweens(100);
    // late is still -1 after the pass that registered its tween.
    EXPECT_EQ(late, -1);
    other.updateTweens(116);
    // The first update at 116 sets the from value 5.
    EXPECT_EQ(late, 5);
}

TEST(TweenTable, ClearDestroysWithoutSettingOrCompleting)
{
    CTweenTable table;
    float v = -1;
    int completions = 0;
    auto tween = makeTween(&v, 0, 100, 1000);
    tween->setOnComplete([&] { ++completions; });
    table.registerTween(std::move(tween));
    table.updateTweens(0);
    // The table is cleared after the tween has set its start value 0.
    table.clearTweens();
    table.updateTweens(500);
    // No end value is set and no completion runs: clearing only destroys.
    EXPECT_EQ(v, 0);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(table.size(), 0u);
}

// A completion may run a script that resets the engine, clearing the table while it
// is being advanced and while that very tween is still on the stack.
TEST(TweenTable, ResetFromACompletionDuringTheAdvanceIsSafe)
{
    CTweenTable table;
    std::vector<float> others(8, -1.0f);
    float after = -1;
    for (float& o : others)
        table.registerTween(makeTween(&o, 0, 100, 1000));
    float first = -1;
    auto resetter = makeTween(&first, 0, 1, 100);
    resetter->setOnComplete([&] {
        table.clearTweens();
        table.registerTween(makeTween(&after, 7, 8, 100)); // a tween the new script starts
    });
    table.registerTween(std::move(resetter));
    table.updateTweens(0);
    // At 100 the resetter ends, and its completion clears the table while the eight other tweens
    // are still to be advanced in the same pass.
    table.updateTweens(100);
    EXPECT_EQ(table.size(), 1u); // only the tween registered after the reset
    // Every other target is marked again, so any write to them after the reset would show.
    for (float& o : others)
        o = -1;
    table.updateTweens(150);
    for (float o : others)
        EXPECT_EQ(o, -1.0f);
    // The tween registered inside the completion moves at the next pass, with its from value 7.
    EXPECT_FLOAT_EQ(after, 7.0f);
}

TEST(TweenTable, ResetFromACompletionRunByFinishIsSafe)
{
    CTweenTable table;
    float v = -1;
    float other = -1;
    auto tween = makeTween(&v, 0, 100, 1000);
    tween->setOnComplete([&] { table.clearTweens(); });
    const std::int32_t id = table.registerTween(std::move(tween));
    const std::int32_t otherId = table.registerTween(makeTween(&other, 0, 100, 1000));
    // finish sets v to 100 before the completion runs. The completion then empties the table,
    // taking this tween and the other one with it.
    table.finishTween(id);
    EXPECT_EQ(v, 100);
    EXPECT_FALSE(table.hasTween(id));
    EXPECT_FALSE(table.hasTween(otherId));
    EXPECT_EQ(table.size(), 0u);
}

TEST(TweenTable, ProcessWideTableIsOneAndTheShorthandsUseIt)
{
    // tweenTable() hands back the same object on every call, and the free functions below act on
    // it.
    EXPECT_EQ(&tweenTable(), &tweenTable());
    float v = -1;
    const std::int32_t id = registerTween(makeTween(&v, 0, 10, 100));
    EXPECT_TRUE(hasTween(id));
    updateTweens(0);
    finishTween(id);
    EXPECT_EQ(v, 10);
    // The finished tween leaves at the next update.
    updateTweens(1);
    EXPECT_FALSE(hasTween(id));
    // Empties the shared table for tests that run after this one in the process.
    clearTweens();
}

} // namespace
} // namespace velmora
