// Layer tweens end quietly with their layer and always release a sync wait once.
#include "stage/layer_tween.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Counts calls of the release callback and of the tween's completion callback.
struct Probe {
    int released = 0;
    int completed = 0;
};

// Tweens the left from 0 to 100 over 100 time units; the probe is captured by reference, so it
// must outlive the tween.
std::unique_ptr<CLayerTween> leftTween(const std::shared_ptr<CDisplayObject>& layer, Probe& p)
{
    auto t = std::make_unique<CLayerTween>(
        layer, [](IDisplayObject& o, float v) { o.setLeft(v); }, 0.0, 100.0, 100, 0);
    t->setRelease([&p] { ++p.released; });
    t->tween().setOnComplete([&p] { ++p.completed; });
    return t;
}

TEST(LayerTween, MovesALiveLayerAndReleasesOnceAtTheEnd)
{
    auto layer = std::make_shared<CDisplayObject>();
    Probe p;
    auto t = leftTween(layer, p);
    // update returns true once the end time is reached; at 50 the left is half way.
    EXPECT_FALSE(t->update(0));
    EXPECT_FALSE(t->update(50));
    EXPECT_FLOAT_EQ(layer->getLeft(), 50.0f);
    EXPECT_TRUE(t->update(100));
    // Both counts are read after the tween is destroyed, so a release made by the destructor would
    // also be counted; each is exactly one.
    t.reset();
    EXPECT_FLOAT_EQ(layer->getLeft(), 100.0f);
    EXPECT_EQ(p.completed, 1);
    EXPECT_EQ(p.released, 1);
}

TEST(LayerTween, GoneLayerEndsQuietlyButStillReleasesTheWait)
{
    // Each way of ending the tween after its layer is gone, where DESTROY only destroys it: none
    // of them completes, and each releases exactly once.
    enum End { UPDATE, FINISH, STOP, DESTROY };
    for (End end : { UPDATE, FINISH, STOP, DESTROY }) {
        auto layer = std::make_shared<CDisplayObject>();
        Probe p;
        auto t = leftTween(layer, p);
        t->update(0);
        std::weak_ptr<CDisplayObject> watch = layer;
        layer.reset();
        EXPECT_TRUE(watch.expired()) << "the tween does not keep its layer alive";
        if (end == UPDATE) {
            EXPECT_TRUE(t->update(50));
        } else if (end == FINISH) {
            t->finish();
        } else if (end == STOP) {
            t->stop();
        }
        t.reset();
        EXPECT_EQ(p.completed, 0) << end;
        EXPECT_EQ(p.released, 1) << end;
    }
}

} // namespace
} // namespace velmora
