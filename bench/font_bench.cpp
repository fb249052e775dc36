// Glyph rendering: cold styled glyphs against the bare FreeType render of the same glyph, and
// warm glyph-cache lookups.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "app/posix/allocator.h"
#include "render/font_freetype.h"
#include "render/font_glyph_cache.h"
#include "render/font_renderer.h"
#include "render/null/null_renderer.h"

#include <fstream>
#include <iterator>

namespace {

using namespace velmora;

constexpr const char* IPA_GOTHIC = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr uint32_t SJIS_A = 0x82A0; // あ
constexpr uint32_t UNICODE_A = 0x3042;
// Every cold glyph takes atlas space for good: bound the runs so memory stays small.
constexpr int COLD_ITERATIONS = 3000;

std::vector<uint8_t> fontBytes()
{
    std::ifstream in(IPA_GOTHIC, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::unique_ptr<CFontRenderer> makeRenderer(int size, bool shadow, bool edge)
{
    auto files = std::make_shared<CMemoryFontFileSource>();
    files->add("bench.ttf", fontBytes());
    auto font = std::make_shared<CFreeTypeFont>(files);
    // One graphics renderer for the process, as in the engine: the atlases of every size bucket
    // then make their surfaces alike and can lend each other pixels.
    static const RendererPtr graphics = std::make_shared<CNullRenderer>();
    auto renderer = std::make_unique<CFontRenderer>(std::vector<std::shared_ptr<CFont>> { font }, graphics);
    renderer->setEncoding(FONT_ENCODING_SJIS);
    renderer->setFont("bench.ttf", size, false, false, false, false);
    renderer->setEffects(shadow, edge);
    return renderer;
}

// The peer: FreeType alone loading and rendering the same glyph the same way, every time.
void BM_BareFreeTypeRender(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = fontBytes();
    FT_Library library;
    FT_Face face;
    FT_Init_FreeType(&library);
    FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
    FT_Size_RequestRec request { FT_SIZE_REQUEST_TYPE_CELL, 0, state.range(0) * 64, 0, 0 };
    FT_Request_Size(face, &request);
    const FT_UInt index = FT_Get_Char_Index(face, UNICODE_A);
    for (auto _ : state) {
        FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
        benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_BareFreeTypeRender)->Arg(16)->Arg(24)->Arg(48)->Iterations(COLD_ITERATIONS);

// The glyph cache filled to its budget, as in a game that has run a while: from then on every
// new atlas reuses the pixels of the one evicted. Without this the first sizes measured took
// fresh pages for each atlas and the later ones reused pixels, so sizes were not compared
// alike. (A fresh page costs far more than a glyph on a virtual machine, on its first write,
// whatever was done to map it before.)
void fillGlyphCache(CFontRenderer& renderer, uint32_t& colour)
{
    CGlyphCache& cache = glyphCache();
    const std::size_t atlasBytes = std::size_t(512) * 512 * 4;
    while (cache.getAtlasBytes() + atlasBytes <= cache.getByteBudget())
        renderer.getGlyphImage(SJIS_A, ++colour, 0x202020, 0x404040);
}

// A glyph never asked for before: a new main colour each time makes a new key, so every
// iteration rasterises, styles and packs the glyph. The colours go on counting across
// benchmarks and repetitions: a repetition that started over would find the last run's
// glyphs in the cache and measure lookups. Args: size, style (0 plain, 1 shadow, 2 edge,
// 3 both).
void BM_ColdGlyph(benchmark::State& state)
{
    static uint32_t colour = 0;
    const int style = static_cast<int>(state.range(1));
    auto renderer = makeRenderer(static_cast<int>(state.range(0)), style & 1, style & 2);
    fillGlyphCache(*renderer, colour);
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer->getGlyphImage(SJIS_A, ++colour, 0x202020, 0x404040));
}
BENCHMARK(BM_ColdGlyph)
    ->ArgsProduct({ { 16, 24, 48 }, { 0, 1, 2, 3 } })
    ->ArgNames({ "size", "style" })
    ->Iterations(COLD_ITERATIONS);

void BM_WarmLookup(benchmark::State& state)
{
    auto renderer = makeRenderer(24, true, true);
    renderer->getGlyphImage(SJIS_A, 0xFFFFFF, 0, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer->getGlyphImage(SJIS_A, 0xFFFFFF, 0, 0));
}
BENCHMARK(BM_WarmLookup);

} // namespace

// The engine fixes the allocator's mmap threshold at start (every atlas is then its own
// mapping); the glyphs are measured under the same allocator.
int main(int argc, char** argv)
{
    velmora::tuneAllocator();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
