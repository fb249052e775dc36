// The backlog's page view at 1280x720 with the software compositor: the frame that opens it
// on the newest of 101 full pages, the frame that turns one page, and, as the peer, a frame
// that only draws the same page.
#include "render/font_freetype.h"
#include "render/soft/gdi_renderer.h"
#include "stage/backlog.h"
#include "stage/stage.h"
#include "stage/tween_table.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Both face and ruby face in windowFont name the font registered here, so the view can reach it
// only through this file's bytes.
constexpr const char* IPA_GOTHIC_FILE = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr int PAGE_CHARACTERS = 120; // four lines of 30 at 26 pixels: a full story window

// Loads the whole font file into an in-memory source under "IPAGothic" and wraps it in one
// FreeType back end; the returned font renderer shares the software renderer passed in.
std::shared_ptr<CFontRenderer> ipaGothic(RendererPtr renderer)
{
    std::ifstream in(IPA_GOTHIC_FILE, std::ios::binary);
    auto files = std::make_shared<CMemoryFontFileSource>();
    files->add("IPAGothic", std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    std::vector<std::shared_ptr<CFont>> backEnds { std::make_shared<CFreeTypeFont>(files) };
    return std::make_shared<CFontRenderer>(std::move(backEnds), std::move(renderer));
}

std::string pageText(int page)
{
    const char* const pieces[]
        = { "放課後の", "教室は、", "夕日で", "オレンジ色に", "染まっていた。", "「あ、", "蓮くん」" };
    std::string text;
    int count = 0;
    // Pieces are taken in turn from index page, so page 100 starts at pieces[2], "夕日で". Each
    // character is three UTF-8 bytes, so a page is 120 characters in 360 bytes, even when a piece
    // is cut in the middle.
    for (int i = page; count < PAGE_CHARACTERS; ++i) {
        const std::string piece = pieces[i % 7];
        for (std::size_t at = 0; at < piece.size() && count < PAGE_CHARACTERS; at += 3, ++count)
            text += piece.substr(at, 3);
    }
    return text;
}

CFontProperty windowFont()
{
    CFontProperty font;
    font.face = font.rubyFace = "IPAGothic";
    font.size = 26;
    font.rubySize = 12;
    // The window box spans x 110 to 1170 and y 508 to 698, inside the 1280x720 frame.
    font.left = 110.0f;
    font.top = 508.0f;
    font.width = 1060.0f;
    font.height = 190.0f;
    return font;
}

// Declaration order sets teardown: the backlog is destroyed before the tween map and stage passed
// to its constructor, and the renderer goes last.
struct Scene {
    std::shared_ptr<CGdiRenderer> renderer;
    std::unique_ptr<CStage> stage;
    CMessageState::TweenMap tweens;
    std::unique_ptr<CBackLog> backlog;
    std::shared_ptr<CLinkableTextLayer> view;

    Scene()
    {
        renderer = std::make_shared<CGdiRenderer>(1280, 720);
        // The renderer is initialized before the stage and view are built on it.
        renderer->initialize(nullptr);
        stage = std::make_unique<CStage>(renderer);
        // The demo's page turn: the new page fades in.
        CTextLayer::CTweenInfo fade;
        fade.kind = CTextLayer::CTweenInfo::KIND_ALPHA;
        fade.diff = -1.0f;
        fade.time = 180;
        // The same fade is stored under both names, so the back and forward turns in
        // BM_TurnPageFrame are set up alike.
        tweens["backlog_down_in"] = { fade };
        tweens["backlog_up_in"] = { fade };
        backlog = std::make_unique<CBackLog>(*stage, tweens, nullptr);
        view = std::make_shared<CLinkableTextLayer>(renderer, ipaGothic(renderer));
        view->setEncoding(2);
        view->setFont(windowFont());
        // Each page logs a print of its own text, an rt block, then a print of the next page's
        // text, so every page holds two full windows of text.
        for (int page = 0; page < 101; ++page) {
            const CBackLog::PageLog log { CScriptBlock("print", { { "data", pageText(page) } }, 1),
                CScriptBlock("rt", {}, 1), CScriptBlock("print", { { "data", pageText(page + 1) } }, 1) };
            backlog->addPage({ windowFont() }, log, true, "", nullptr);
        }
    }

    // Each call advances the caller's clock by 16 before updating tweens, so a 180-long fade is
    // over within 12 frames (180 / 16 = 11.25).
    void frame(std::uint32_t& now)
    {
        now += 16;
        updateTweens(now);
        renderer->clear();
        view->process(CMatrix2D(), 1.0f, LayerPointer());
        view->render(CMatrix2D(), 1.0f);
        // Change flags are cleared after drawing, so the next process pass starts from no pending
        // changes.
        view->clearChangeFlags();
    }
};

void BM_OpenBacklogFrame(benchmark::State& state)
{
    Scene scene;
    std::uint32_t now = 1000;
    for (auto _ : state) {
        // A nonzero return is treated as failure; the frame still runs.
        if (scene.backlog->openPageView(scene.view))
            state.SkipWithError("the backlog did not open");
        scene.frame(now);
        // Closing the view and settling one frame happen outside the timing, so every timed
        // iteration opens from a closed view.
        state.PauseTiming();
        scene.backlog->closeView();
        scene.frame(now);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenBacklogFrame)->Unit(benchmark::kMicrosecond);

void BM_TurnPageFrame(benchmark::State& state)
{
    Scene scene;
    std::uint32_t now = 1000;
    scene.backlog->openPageView(scene.view);
    scene.frame(now);
    // Turns alternate back and forward, so the view swings between two neighbouring pages and
    // never walks off either end of the 101.
    bool back = true;
    for (auto _ : state) {
        scene.backlog->turnPage(back, !back);
        scene.frame(now);
        back = !back;
    }
}
BENCHMARK(BM_TurnPageFrame)->Unit(benchmark::kMicrosecond);

// The peer: the same page standing still, drawn once per frame.
void BM_ShownPageFrame(benchmark::State& state)
{
    Scene scene;
    std::uint32_t now = 1000;
    scene.backlog->openPageView(scene.view);
    // Thirty frames advance the clock by 480, well past the 180-long fade, so the timed frames
    // only redraw a settled page.
    for (int i = 0; i < 30; ++i)
        scene.frame(now);
    for (auto _ : state)
        scene.frame(now);
}
BENCHMARK(BM_ShownPageFrame)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
