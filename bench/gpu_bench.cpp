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
#include "stage/stage.h"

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

// A reader who starts the game from the title once it stands still (its sprite's slide ends
// near frame 130), lets the rule wipe into the classroom run its full 1200 ms, then clicks
// every 15 frames through the pages up to frame 480, whose click shows the whole of a full
// page, and reads that page at rest.
constexpr long kStartClick = 150;
constexpr long kFirstPageClick = 240;
constexpr long kLastPageClick = 480;
constexpr long kPlayedFrames = 640;

std::string pageReader()
{
    std::string text = std::to_string(kStartClick) + " click 640 306\n";
    for (long frame = kFirstPageClick; frame <= kLastPageClick; frame += 15)
        text += std::to_string(frame) + " click 640 306\n";
    return text;
}

struct Frame {
    GpuFrameStats stats;
    bool transition = false;
    bool rule = false;
};

// Plays the demo on the GPU compositor and keeps every frame's counts. Error flag.
bool play(std::vector<Frame>& frames, int& variantsAtStart, std::string& why)
{
    GlContextPtr context = createHeadlessGlContext(&why);
    if (!context)
        return true;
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
        for (long frame = 0; frame < kPlayedFrames && velmora.getStatus() != CVelmora::End; ++frame) {
            device.beginFrame(frame, velmora.getInput());
            session.frame(headlessFrameTime(frame));
            (void)session.draw(StageTransform(), noBars);
            const CStage::TRANSITION transition = session.getStage().getTransitionState();
            frames.push_back(Frame { gpu->getLastFrameStats(), transition != CStage::TRANSITION_NONE,
                transition == CStage::TRANSITION_RULE });
        }
        session.finish();
        return { MAIN_WINDOW_RAN, 0 };
    };
    return runApplication({ "-game", demoFolder().string(), "-headless" }, window) != 0;
}

// The frames a measure covers; why says what is wrong when the demo no longer plays as the
// spans expect (a changed script moves its scenes).
using SpanPicker = bool (*)(const std::vector<Frame>& frames, long& first, long& last, std::string& why);

// Frames first..last hold still: no transition, and the same number of quads in each.
bool stillSpan(const std::vector<Frame>& frames, long first, long last, std::string& why)
{
    if (last >= long(frames.size())) {
        why = "the demo ended at frame " + std::to_string(frames.size());
        return true;
    }
    for (long frame = first; frame <= last; ++frame) {
        const Frame& f = frames[std::size_t(frame)];
        if (f.transition || f.stats.drawCalls != frames[std::size_t(first)].stats.drawCalls) {
            why = "frame " + std::to_string(frame) + " is not still";
            return true;
        }
    }
    return false;
}

// The title at rest before the click that starts the game.
bool titleSpan(const std::vector<Frame>& frames, long& first, long& last, std::string& why)
{
    first = kStartClick - 20;
    last = kStartClick - 1;
    return stillSpan(frames, first, last, why);
}

// Every frame of the rule wipe, which the reader lets run to its end.
bool ruleSpan(const std::vector<Frame>& frames, long& first, long& last, std::string& why)
{
    first = -1;
    for (long frame = 0; frame < long(frames.size()); ++frame) {
        if (!frames[std::size_t(frame)].rule)
            continue;
        if (first < 0)
            first = frame;
        last = frame;
    }
    // 1200 ms at 60 frames a second, less a frame or two of rounding.
    if (first < 0 || last - first + 1 < 70) {
        why = "no rule wipe of 1200 ms";
        return true;
    }
    return false;
}

// The last, full page at rest once its characters have all faded in.
bool pageSpan(const std::vector<Frame>& frames, long& first, long& last, std::string& why)
{
    first = kPlayedFrames - 60;
    last = kPlayedFrames - 1;
    return stillSpan(frames, first, last, why);
}

void report(benchmark::State& state, SpanPicker pick)
{
    for (auto _ : state) {
        std::vector<Frame> frames;
        int variants = 0;
        std::string why;
        if (play(frames, variants, why)) {
            state.SkipWithError(("the demo did not run on the GPU compositor: " + why).c_str());
            return;
        }
        long first = 0, last = 0;
        if (pick(frames, first, last, why)) {
            state.SkipWithError(("the demo no longer plays as measured: " + why).c_str());
            return;
        }
        GpuFrameStats sum;
        long busiest = 0;
        for (long frame = first; frame <= last; ++frame) {
            const GpuFrameStats& stats = frames[std::size_t(frame)].stats;
            sum.drawCalls += stats.drawCalls;
            sum.uploadedBytes += stats.uploadedBytes;
            sum.copiedBytes += stats.copiedBytes;
            busiest = std::max(busiest, long(stats.drawCalls));
        }
        const double count = double(last - first + 1);
        state.counters["first_frame"] = double(first);
        state.counters["frames"] = count;
        state.counters["draws_per_frame"] = double(sum.drawCalls) / count;
        state.counters["draws_most"] = double(busiest);
        state.counters["uploaded_bytes_per_frame"] = double(sum.uploadedBytes) / count;
        state.counters["copied_bytes_per_frame"] = double(sum.copiedBytes) / count;
        state.counters["variants_at_start"] = variants;
    }
}

// The title standing still: every picture element in place, the sprite's slide over.
void BM_GpuTitle(benchmark::State& state)
{
    report(state, titleSpan);
}
BENCHMARK(BM_GpuTitle)->Unit(benchmark::kMillisecond)->Iterations(1);

// The rule wipe into the classroom, every frame of its 1200 ms.
void BM_GpuRuleTransition(benchmark::State& state)
{
    report(state, ruleSpan);
}
BENCHMARK(BM_GpuRuleTransition)->Unit(benchmark::kMillisecond)->Iterations(1);

// A full message page holding still: every frame is drawn again unchanged.
void BM_GpuMessagePage(benchmark::State& state)
{
    report(state, pageSpan);
}
BENCHMARK(BM_GpuMessagePage)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
