// One frame's advance of a page-sized tween table (text reveal makes hundreds per page).
#include "stage/display_object.h"
#include "stage/easing.h"
#include "stage/tween_queue.h"
#include "stage/tween_table.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

std::atomic<long> allocations { 0 };

} // namespace

// Counts every allocation in the process, so the benchmark can show that advancing the
// table allocates nothing.
void* operator new(std::size_t size)
{
    // Relaxed order is enough because only the running total is read, and it counts allocations
    // from the benchmark library as well as from the tween code.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // Asking malloc for at least one byte means a null result always stands for failure, which
    // becomes std::bad_alloc.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Both deletes release with free to match the malloc in the replaced operator new.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace velmora {
namespace {

constexpr int kTweens = 10000;

// Characters of a page, volumes and queued sequences, with every curve, delays, loops
// and yoyos; none ends by itself, so every frame costs the same.
void fillTable(std::vector<CDisplayObject>& objects, std::vector<std::int32_t>& volumes)
{
    for (int i = 0; i < kTweens; ++i) {
        // 10000 tweens over 2000 objects gives each object five tweens; the 64 volumes get about
        // 156 each.
        CDisplayObject* object = &objects[i % objects.size()];
        std::int32_t* volume = &volumes[i % volumes.size()];
        std::unique_ptr<ITween> tween;
        // Durations run from 200 to 1100 ms and delays from 0 to 160 ms: i = 13 gives 200 + 6 *
        // 150 = 1100 ms, a 120 ms delay, and the case 1 kind.
        const std::uint32_t duration = 200 + (i % 7) * 150;
        const std::uint32_t delay = (i % 5) * 40;
        // The remainder by 4 makes 2500 tweens of each of the four kinds.
        switch (i % 4) {
        case 0: {
            auto t = std::make_unique<CFloatTween>(
                [object](float v) { object->setAlpha(v); }, 0, 1, duration, delay);
            t->setEase(i % EASE_COUNT);
            t->setLoopCount(-1);
            tween = std::move(t);
            break;
        }
        case 1: {
            auto t = std::make_unique<CFloatTween>(
                [object](float v) { object->setTop(v); }, 10, 0, duration, delay);
            t->setEase((i * 7) % EASE_COUNT);
            t->setYoyoCount(-1);
            t->setLoopDelay(30);
            tween = std::move(t);
            break;
        }
        case 2: {
            auto t = std::make_unique<CIntTween>(
                [volume](std::int32_t v) { *volume = v; }, 0, 1000, duration, delay);
            t->setLoopCount(-1);
            tween = std::move(t);
            break;
        }
        default: {
            auto queue = std::make_unique<CTweenQueue>();
            auto t = std::make_unique<CFloatTween>(
                [object](float v) { object->setRotate(v); }, 0, 360, duration, delay);
            t->setEase(EASE_INOUT_ELASTIC);
            t->setLoopCount(-1);
            queue->add(std::move(t));
            tween = std::move(queue);
            break;
        }
        }
        // The table takes ownership of the tween or queue through the moved unique_ptr.
        registerTween(std::move(tween));
    }
}

void BM_UpdateTweens(benchmark::State& state)
{
    std::vector<CDisplayObject> objects(2000);
    std::vector<std::int32_t> volumes(64);
    fillTable(objects, volumes);
    std::uint32_t now = 1000;
    // The first advance happens before the counter is read, so only the steady updates in the loop
    // count toward allocs_per_update.
    updateTweens(now);
    const long before = allocations.load();
    for (auto _ : state) {
        now += 16;
        updateTweens(now);
    }
    const long allocated = allocations.load() - before;
    state.counters["tweens"] = static_cast<double>(tweenTable().size());
    state.counters["allocs_per_update"]
        = static_cast<double>(allocated) / static_cast<double>(state.iterations());
    // The library may call this function several times; emptying the global table lets each call
    // start from an empty table before fillTable.
    clearTweens();
}
BENCHMARK(BM_UpdateTweens)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
