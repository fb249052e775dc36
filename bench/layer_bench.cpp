// Frame cost of the layer tree: process + render + clear of 1,000 layers three deep.
#include "render/null/null_renderer.h"
#include "stage/stage.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> allocations { 0 };

} // namespace

// Counts every allocation so the benchmark can show that a frame makes none.
void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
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

// 10 containers x 10 containers x 10 image layers; every tenth image is clickable.
struct StageFixture {
    std::shared_ptr<CNullRenderer> renderer = std::make_shared<CNullRenderer>(1280, 720);
    CStage stage { renderer };
    std::vector<LayerSetPtr> images;

    StageFixture()
    {
        auto surface = std::make_shared<CSurface>();
        surface->create(32, 32);
        surface->fill(0xFF000000u);
        int n = 0;
        for (int a = 0; a < 10; ++a)
            for (int b = 0; b < 10; ++b)
                for (int c = 0; c < 10; ++c, ++n) {
                    auto image = std::make_shared<CImageLayer>();
                    image->setSurface(surface);
                    image->setLeft(float(c * 40));
                    image->setTop(float(b * 40));
                    if (n % 10 == 0) {
                        image->setClickableThreshold(128);
                        image->setEventHandler(ILayer::EVENT_CLICK, [] {});
                    }
                    auto layer = std::make_shared<CVelmoraLayer>(renderer, image);
                    const std::string id
                        = "a" + std::to_string(a) + ".b" + std::to_string(b) + ".c" + std::to_string(c);
                    stage.addLayer(id, layer);
                    images.push_back(layer);
                }
        stage.flip();
    }

    void frame(float x)
    {
        LayerPointer pointer;
        pointer.mouse = TPointF(x, 100);
        stage.process(pointer);
        stage.render();
        renderer->clear();
    }
};

void BM_StaticStage(benchmark::State& state)
{
    StageFixture f;
    f.frame(0);
    const long before = allocations.load();
    for (auto _ : state)
        f.frame(5);
    state.counters["allocs_per_frame"] = double(allocations.load() - before) / double(state.iterations());
}
BENCHMARK(BM_StaticStage)->Unit(benchmark::kMicrosecond);

void BM_EveryTransformChanging(benchmark::State& state)
{
    StageFixture f;
    f.frame(0);
    float offset = 0;
    const long before = allocations.load();
    for (auto _ : state) {
        offset += 1.0f;
        for (const LayerSetPtr& image : f.images)
            image->setRotate(offset);
        f.frame(5);
    }
    state.counters["allocs_per_frame"] = double(allocations.load() - before) / double(state.iterations());
}
BENCHMARK(BM_EveryTransformChanging)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
