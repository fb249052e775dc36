// Frame cost of the layer tree: process + render + clear of 1,000 layers three deep, once with
// the null renderer (the tree's own cost: nothing is drawn) and once with the software
// compositor (the same tree drawn into a 1280x720 back buffer). Each name says which.
#include "render/null/null_renderer.h"
#include "render/soft/gdi_renderer.h"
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

std::shared_ptr<IGraphicsRenderer> nullRenderer()
{
    return std::make_shared<CNullRenderer>(1280, 720);
}

std::shared_ptr<IGraphicsRenderer> softRenderer()
{
    auto renderer = std::make_shared<CGdiRenderer>(1280, 720);
    renderer->initialize(nullptr);
    return renderer;
}

// 10 containers x 10 containers x 10 image layers; every tenth image is clickable. The
// images come from the renderer, so each compositor draws its own kind of layer.
struct StageFixture {
    std::shared_ptr<IGraphicsRenderer> renderer;
    CStage stage;
    std::vector<LayerSetPtr> images;

    explicit StageFixture(std::shared_ptr<IGraphicsRenderer> graphics)
        : renderer(std::move(graphics))
        , stage(renderer)
    {
        auto surface = std::make_shared<CSurface>();
        surface->create(32, 32);
        surface->fill(0xFF000000u);
        int n = 0;
        for (int a = 0; a < 10; ++a)
            for (int b = 0; b < 10; ++b)
                for (int c = 0; c < 10; ++c, ++n) {
                    auto image = std::dynamic_pointer_cast<CImageLayer>(renderer->createLayer());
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

void staticStage(benchmark::State& state, std::shared_ptr<IGraphicsRenderer> renderer)
{
    StageFixture f(std::move(renderer));
    f.frame(0);
    const long before = allocations.load();
    for (auto _ : state)
        f.frame(5);
    state.counters["allocs_per_frame"] = double(allocations.load() - before) / double(state.iterations());
}

void everyTransformChanging(benchmark::State& state, std::shared_ptr<IGraphicsRenderer> renderer)
{
    StageFixture f(std::move(renderer));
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

void BM_StaticStageNullRenderer(benchmark::State& state)
{
    staticStage(state, nullRenderer());
}
void BM_StaticStageSoftCompositor(benchmark::State& state)
{
    staticStage(state, softRenderer());
}
void BM_EveryTransformChangingNullRenderer(benchmark::State& state)
{
    everyTransformChanging(state, nullRenderer());
}
void BM_EveryTransformChangingSoftCompositor(benchmark::State& state)
{
    everyTransformChanging(state, softRenderer());
}
BENCHMARK(BM_StaticStageNullRenderer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaticStageSoftCompositor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EveryTransformChangingNullRenderer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EveryTransformChangingSoftCompositor)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
