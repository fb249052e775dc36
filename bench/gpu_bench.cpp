// What the GPU compositor costs per frame of the demo, in measures no driver changes: draw
// calls, texture bytes uploaded from CPU copies and target bytes copied for the blend modes
// that read the target; and the shader variants compiled at start. On llvmpipe the frame
// time says nothing about real hardware, so only these counters are reported.
#include "app/game_session.h"
#include "app/headless_runner.h"
#include "app/stage_borders.h"
#include "app/startup.h"
#include "app/window_geometry.h"
#include "input/input_script.h"
#include "render/gl/gl_context.h"
#include "render/gl/gpu_renderer.h"
#include "script/velmora.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

fs::path demoFolder()
{
    return fs::path(VELMORA_SOURCE_DIR) / "games" / "demo";
}

// A reader who clicks the first button row every 15 frames up to frame 300: the title's
// start button at frame 30, the rule wipe into the classroom right after, then pages until
// the second page holds still (frame 312 on).
std::string pageReader()
{
    std::string text;
    for (int frame = 30; frame <= 300; frame += 15)
        text += std::to_string(frame) + " click 640 306\n";
    return text;
}

struct Span {
    long first;
    long last; // inclusive
    GpuFrameStats sum;
    long frames = 0;
    long busiestDraws = 0;
};

// Plays the demo on the GPU compositor and sums each span's frames. Error flag.
bool play(std::vector<Span>& spans, int& variantsAtStart, std::string& why)
{
    GlContextPtr context = createHeadlessGlContext(&why);
    if (!context)
        return true;
    long lastFrame = 0;
    for (const Span& span : spans)
        lastFrame = std::max(lastFrame, span.last + 1);
    auto window = [&](const LaunchOptions& options) -> MainWindowResult {
        std::vector<CInputEvent> events;
        int line = 0;
        std::string problem;
        if (parseInputScript(pageReader(), events, line, problem))
            return { MAIN_WINDOW_RAN, 2 };
        CScriptedInputDevice device(std::move(events));
        CGameSession session(options, device);
        int width = 0, height = 0;
        stageSizeFromSettings(width, height);
        auto gpu = std::make_shared<CGpuRenderer>(context, width, height);
        if (gpu->initialize(nullptr)) {
            why = "the GPU compositor did not start";
            return { MAIN_WINDOW_RAN, 2 };
        }
        variantsAtStart = gpu->getCompiledVariants();
        session.useRenderer(gpu, false);
        if (session.boot())
            return { MAIN_WINDOW_BOOT_FAILED, 1 };
        CStageBorders noBars;
        CVelmora& velmora = session.getInterpreter();
        for (long frame = 0; frame < lastFrame && velmora.getStatus() != CVelmora::End; ++frame) {
            device.beginFrame(frame, velmora.getInput());
            session.frame(headlessFrameTime(frame));
            (void)session.draw(StageTransform(), noBars);
            const GpuFrameStats& stats = gpu->getLastFrameStats();
            for (Span& span : spans) {
                if (frame < span.first || frame > span.last)
                    continue;
                span.sum.drawCalls += stats.drawCalls;
                span.sum.uploadedBytes += stats.uploadedBytes;
                span.sum.copiedBytes += stats.copiedBytes;
                span.busiestDraws = std::max(span.busiestDraws, long(stats.drawCalls));
                ++span.frames;
            }
        }
        session.finish();
        return { MAIN_WINDOW_RAN, 0 };
    };
    return runApplication({ "-game", demoFolder().string(), "-headless" }, window) != 0;
}

void report(benchmark::State& state, long first, long last)
{
    for (auto _ : state) {
        std::vector<Span> spans(1);
        spans[0].first = first;
        spans[0].last = last;
        int variants = 0;
        std::string why;
        if (play(spans, variants, why)) {
            state.SkipWithError(("the demo did not run on the GPU compositor: " + why).c_str());
            return;
        }
        const Span& span = spans[0];
        const double frames = span.frames > 0 ? double(span.frames) : 1.0;
        state.counters["frames"] = double(span.frames);
        state.counters["draws_per_frame"] = double(span.sum.drawCalls) / frames;
        state.counters["draws_most"] = double(span.busiestDraws);
        state.counters["uploaded_bytes_per_frame"] = double(span.sum.uploadedBytes) / frames;
        state.counters["copied_bytes_per_frame"] = double(span.sum.copiedBytes) / frames;
        state.counters["variants_at_start"] = variants;
    }
}

// The title standing still (after its pictures arrived).
void BM_GpuTitle(benchmark::State& state)
{
    report(state, 15, 28);
}
BENCHMARK(BM_GpuTitle)->Unit(benchmark::kMillisecond)->Iterations(1);

// The rule wipe into the classroom (1200 ms from the click at frame 30).
void BM_GpuRuleTransition(benchmark::State& state)
{
    report(state, 34, 100);
}
BENCHMARK(BM_GpuRuleTransition)->Unit(benchmark::kMillisecond)->Iterations(1);

// A full message page holding still: every frame is drawn again unchanged.
void BM_GpuMessagePage(benchmark::State& state)
{
    report(state, 330, 400);
}
BENCHMARK(BM_GpuMessagePage)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
