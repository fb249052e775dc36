// Message text: laying out a full 390-character page with a warm and with a cold glyph cache,
// and one frame of its reveal.
#include "render/font_freetype.h"
#include "render/font_glyph_cache.h"
#include "render/soft/gdi_renderer.h"
#include "stage/text_layer.h"
#include "stage/tween_table.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr const char* IPA_GOTHIC_FILE = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr int PAGE_CHARACTERS = 390; // 15 lines of 26 at 24 pixels

std::shared_ptr<CFontRenderer> ipaGothic(RendererPtr renderer)
{
    std::ifstream in(IPA_GOTHIC_FILE, std::ios::binary);
    auto files = std::make_shared<CMemoryFontFileSource>();
    files->add("IPAGothic", std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    std::vector<std::shared_ptr<CFont>> backEnds { std::make_shared<CFreeTypeFont>(files) };
    return std::make_shared<CFontRenderer>(std::move(backEnds), std::move(renderer));
}

// A page of mixed kana, kanji and punctuation, as a novel's narration looks.
std::string pageText()
{
    const char* const pieces[]
        = { "吾輩は", "猫である。", "名前は", "まだ無い。", "「どこで", "生れたか」", "、" };
    std::string text;
    int count = 0;
    for (int i = 0; count < PAGE_CHARACTERS; ++i) {
        const std::string piece = pieces[i % 7];
        for (std::size_t at = 0; at < piece.size() && count < PAGE_CHARACTERS; at += 3, ++count)
            text += piece.substr(at, 3);
    }
    return text;
}

struct Scene {
    std::shared_ptr<CGdiRenderer> renderer;
    std::shared_ptr<CTextLayer> layer;
};

Scene makeScene()
{
    Scene scene;
    scene.renderer = std::make_shared<CGdiRenderer>(1280, 720);
    scene.renderer->initialize(nullptr);
    scene.layer = std::make_shared<CTextLayer>(scene.renderer, ipaGothic(scene.renderer));
    scene.layer->setEncoding(2);
    CFontProperty font;
    font.face = font.rubyFace = "IPAGothic";
    font.left = 320.0f;
    font.top = 100.0f;
    font.width = 624.0f;
    // Kinsoku moves a few characters down: room for two lines more than 15.
    font.height = 544.0f;
    scene.layer->setFont(font);
    return scene;
}

// Args: 0 warm (every glyph of the page was drawn before: the layout's own cost), 1 cold (the
// glyph cache is emptied before each page, so every distinct glyph is rasterised again, as
// on the first page that uses a font, size or colour).
void BM_PrintPage(benchmark::State& state)
{
    const bool cold = state.range(0) != 0;
    Scene scene = makeScene();
    const std::string text = pageText();
    std::string rest;
    for (auto _ : state) {
        state.PauseTiming();
        scene.layer->clear();
        if (cold)
            glyphCache().clear();
        state.ResumeTiming();
        const std::int32_t printed = scene.layer->print(text, rest);
        scene.layer->layout();
        benchmark::DoNotOptimize(printed);
        if (printed != PAGE_CHARACTERS)
            state.SkipWithError("the page did not fit");
    }
}
BENCHMARK(BM_PrintPage)->Arg(0)->Arg(1)->ArgName("cold")->Unit(benchmark::kMicrosecond);

// Every character of the page is half way into its fade: the tweens advance, then the
// frame is drawn with each glyph blended at its own alpha.
void BM_RevealFrame(benchmark::State& state)
{
    Scene scene = makeScene();
    if (scene.layer->printAll(pageText()) != PAGE_CHARACTERS)
        state.SkipWithError("the page did not fit");
    CTextLayer::CTweenInfo fade;
    fade.kind = CTextLayer::CTweenInfo::KIND_ALPHA;
    fade.diff = -0.5f;
    fade.time = 1 << 30; // runs through the whole benchmark
    scene.layer->startTextTweens({ fade }, false);
    std::uint32_t now = 1000;
    updateTweens(now);
    for (auto _ : state) {
        now += 16;
        updateTweens(now);
        scene.renderer->clear();
        scene.layer->process(CMatrix2D(), 1.0f, LayerPointer());
        scene.layer->render(CMatrix2D(), 1.0f);
        scene.layer->clearChangeFlags();
    }
    state.counters["tweens"] = double(scene.layer->getTextTweens().size());
}
BENCHMARK(BM_RevealFrame)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
