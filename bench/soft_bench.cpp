// The software compositor's frame work: full-screen layers per mode, a rotating layer and
// a rule-transition frame, side by side with pixman OVER (solid mask) and memcpy measured in
// the same binary and run.
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#ifdef VELMORA_HAVE_PIXMAN
#include <pixman.h>
#endif

#include "render/soft/gdi_renderer.h"
#include "render/soft/soft_layer.h"
#include "render/soft_blend.h"

namespace velmora {
namespace {

// A picture with every alpha from transparent to opaque, like a character sprite
// sheet: the same bytes feed our loops and pixman.
std::shared_ptr<CSurface> pictureOf(int width, int height, int bits = ISurface::PIXEL_A8R8G8B8)
{
    auto surface = std::make_shared<CSurface>();
    surface->create(width, height, bits, 0);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = surface->getLine(y);
        for (int x = 0; x < width * 4; ++x)
            row[x] = std::uint8_t(random());
    }
    return surface;
}

// A full-screen character layer: random pixels inside an upright ellipse a third of the
// screen wide, transparent around it, as a standing sprite on a screen-sized canvas.
std::shared_ptr<CSurface> spriteOf(int width, int height)
{
    auto surface = pictureOf(width, height);
    const double cx = width / 2.0, cy = height / 2.0, rx = width / 6.0, ry = height / 2.0;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = surface->getLine(y);
        for (int x = 0; x < width; ++x) {
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            if (dx * dx + dy * dy > 1.0)
                row[x * 4 + 3] = 0;
        }
    }
    return surface;
}

std::shared_ptr<CGdiRenderer> rendererOf(int width, int height)
{
    auto renderer = std::make_shared<CGdiRenderer>(width, height);
    renderer->initialize(nullptr);
    renderer->getBackBuffer()->fill(0xFF808080);
    return renderer;
}

std::shared_ptr<CLayer> layerOf(CGdiRenderer& renderer, SurfacePtr surface)
{
    auto layer = std::dynamic_pointer_cast<CLayer>(renderer.createLayer());
    layer->setSurface(std::move(surface));
    return layer;
}

void setBytes(benchmark::State& state, int width, int height, int layers)
{
    state.SetBytesProcessed(state.iterations() * std::int64_t(width) * height * 4 * layers);
}

// Args: width, height, layers. The layer alpha and pixel kind come with the mode.
void layersBenchmark(benchmark::State& state, int mode, bool sourceAlpha, float alpha)
{
    const int width = int(state.range(0)), height = int(state.range(1)), count = int(state.range(2));
    auto renderer = rendererOf(width, height);
    const SurfacePtr picture
        = pictureOf(width, height, sourceAlpha ? ISurface::PIXEL_A8R8G8B8 : ISurface::PIXEL_X8R8G8B8);
    std::vector<std::shared_ptr<CLayer>> layers;
    for (int i = 0; i < count; ++i) {
        layers.push_back(layerOf(*renderer, picture));
        layers.back()->setLayerMode(mode);
        layers.back()->setAlpha(alpha);
        layers.back()->setColorKey(0x808080);
    }
    for (auto _ : state) {
        for (const auto& layer : layers) {
            layer->render(CMatrix2D(), 1.0f);
            layer->clearChangeFlags();
        }
        benchmark::ClobberMemory();
    }
    setBytes(state, width, height, count);
}

void screenSizes(benchmark::internal::Benchmark* b)
{
    for (auto [w, h] : { std::pair { 1280, 720 }, { 1920, 1080 } })
        for (int layers : { 1, 4, 16 })
            b->Args({ w, h, layers });
    b->Unit(benchmark::kMillisecond);
}

void BM_NormalAlpha(benchmark::State& s)
{
    layersBenchmark(s, SOFT_MODE_NORMAL, true, 1.0f);
}
void BM_NormalPartialAlpha(benchmark::State& s)
{
    layersBenchmark(s, SOFT_MODE_NORMAL, true, 0.5f);
}
void BM_NormalOpaque(benchmark::State& s)
{
    layersBenchmark(s, SOFT_MODE_NORMAL, false, 1.0f);
}
void BM_NormalOpaquePartial(benchmark::State& s)
{
    layersBenchmark(s, SOFT_MODE_NORMAL, false, 0.5f);
}
void BM_Add(benchmark::State& s)
{
    layersBenchmark(s, SOFT_MODE_ADD, true, 1.0f);
}
void BM_Multiply(benchmark::State& s)
{
    layersBenchmark(s, SOFT_MODE_MULTIPLY, true, 1.0f);
}
void BM_Screen(benchmark::State& s)
{
    layersBenchmark(s, SOFT_MODE_SCREEN, true, 1.0f);
}
void BM_ColorKey(benchmark::State& s)
{
    layersBenchmark(s, SOFT_MODE_COLOR_KEY, false, 1.0f);
}

// The normal-alpha layer of a sprite, mostly transparent: what skipping transparent runs buys.
void BM_NormalAlphaSprite(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    auto renderer = rendererOf(width, height);
    auto layer = layerOf(*renderer, spriteOf(width, height));
    for (auto _ : state) {
        layer->render(CMatrix2D(), 1.0f);
        layer->clearChangeFlags();
        benchmark::ClobberMemory();
    }
    setBytes(state, width, height, 1);
}

BENCHMARK(BM_NormalAlpha)->Apply(screenSizes);
BENCHMARK(BM_NormalAlphaSprite)
    ->Args({ 1280, 720, 1 })
    ->Args({ 1920, 1080, 1 })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalPartialAlpha)->Apply(screenSizes);
BENCHMARK(BM_NormalOpaque)->Apply(screenSizes);
BENCHMARK(BM_NormalOpaquePartial)->Apply(screenSizes);
BENCHMARK(BM_Add)->Apply(screenSizes);
BENCHMARK(BM_Multiply)->Apply(screenSizes);
BENCHMARK(BM_Screen)->Apply(screenSizes);
BENCHMARK(BM_ColorKey)->Apply(screenSizes);

// The normal-alpha row of each instruction set alone (0 scalar, 1 SSE2, 2 AVX2), to show what
// each buys; a level the processor lacks is reported as skipped. Args: width, height, level.
void BM_NormalAlphaRowLevel(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    auto renderer = rendererOf(width, height);
    const SurfacePtr picture = pictureOf(width, height);
    SoftBlendParams params;
    params.sourceAlpha = true;
    const SoftBlendRow row = selectBlendRowAt(params, int(state.range(2)));
    if (!row) {
        state.SkipWithError("this processor has no loop of that level");
        return;
    }
    ISurface& target = *renderer->getBackBuffer();
    for (auto _ : state) {
        for (int y = 0; y < height; ++y)
            row(target.getLine(y), picture->getLine(y), width, params);
        benchmark::ClobberMemory();
    }
    setBytes(state, width, height, 1);
}
BENCHMARK(BM_NormalAlphaRowLevel)
    ->ArgsProduct({ { 1280 }, { 720 }, { SOFT_SIMD_NONE, SOFT_SIMD_SSE2, SOFT_SIMD_AVX2 } })
    ->Args({ 1920, 1080, SOFT_SIMD_AVX2 })
    ->Unit(benchmark::kMillisecond);

// A full-screen layer turned a little every frame: resampled each time.
void BM_RotatingLayer(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    auto renderer = rendererOf(width, height);
    auto layer = layerOf(*renderer, pictureOf(width, height));
    layer->setAnchorX(float(width) / 2);
    layer->setAnchorY(float(height) / 2);
    float angle = 0;
    for (auto _ : state) {
        angle += 0.5f;
        layer->setRotate(angle);
        layer->render(CMatrix2D(), 1.0f);
        layer->clearChangeFlags();
        benchmark::ClobberMemory();
    }
    setBytes(state, width, height, 1);
}
BENCHMARK(BM_RotatingLayer)->Args({ 1280, 720, 1 })->Args({ 1920, 1080, 1 })->Unit(benchmark::kMillisecond);

// A rule transition: the new page through a changing step of a full-screen rule mask.
void BM_RuleTransitionFrame(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    auto renderer = rendererOf(width, height);
    auto layer = layerOf(*renderer, pictureOf(width, height, ISurface::PIXEL_X8R8G8B8));
    auto rule = std::make_shared<CSurface>();
    rule->create(width, height, ISurface::PIXEL_A8, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rule->getLine(y)[x] = std::uint8_t((x + y) * 255 / (width + height));
    layer->setMask(rule);
    int step = 0;
    for (auto _ : state) {
        step = (step + 4) % 320;
        layer->setMaskTransition(64, step - 32);
        layer->render(CMatrix2D(), 1.0f);
        layer->clearChangeFlags();
        benchmark::ClobberMemory();
    }
    setBytes(state, width, height, 1);
}
BENCHMARK(BM_RuleTransitionFrame)
    ->Args({ 1280, 720, 1 })
    ->Args({ 1920, 1080, 1 })
    ->Unit(benchmark::kMillisecond);

// ---- peers

void BM_Memcpy(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const SurfacePtr picture = pictureOf(width, height);
    auto renderer = rendererOf(width, height);
    const std::size_t bytes = std::size_t(width) * height * 4;
    for (auto _ : state) {
        std::memcpy(renderer->getBackBuffer()->getLine(0), picture->getLine(0), bytes);
        benchmark::ClobberMemory();
    }
    setBytes(state, width, height, 1);
}
BENCHMARK(BM_Memcpy)->Args({ 1280, 720, 1 })->Args({ 1920, 1080, 1 })->Unit(benchmark::kMillisecond);

#ifdef VELMORA_HAVE_PIXMAN
// OVER of the same straight-alpha bytes (pixman reads them as premultiplied; the cost is
// what matters) through a solid mask carrying the layer alpha.
void pixmanOver(benchmark::State& state, std::uint16_t layerAlpha)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const SurfacePtr picture = pictureOf(width, height);
    auto renderer = rendererOf(width, height);
    pixman_image_t* source = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, width, height, reinterpret_cast<std::uint32_t*>(picture->getLine(0)), width * 4);
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height,
        reinterpret_cast<std::uint32_t*>(renderer->getBackBuffer()->getLine(0)), width * 4);
    const pixman_color_t colour { 0, 0, 0, layerAlpha };
    pixman_image_t* mask = pixman_image_create_solid_fill(&colour);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, source, mask, target, 0, 0, 0, 0, 0, 0, width, height);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(mask);
    pixman_image_unref(target);
    pixman_image_unref(source);
    setBytes(state, width, height, 1);
}
void BM_PixmanOverSolidMask(benchmark::State& s)
{
    pixmanOver(s, 0xFFFF);
}
void BM_PixmanOverHalfMask(benchmark::State& s)
{
    pixmanOver(s, 0x8080);
}
BENCHMARK(BM_PixmanOverSolidMask)
    ->Args({ 1280, 720, 1 })
    ->Args({ 1920, 1080, 1 })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanOverHalfMask)
    ->Args({ 1280, 720, 1 })
    ->Args({ 1920, 1080, 1 })
    ->Unit(benchmark::kMillisecond);
#endif

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
