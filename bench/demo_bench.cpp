// The whole demo game: frames per second of a skipping play-through headless (update and
// software render at 1280x720, in process), the time from process start to the first
// frame drawn, and the peak memory of a full play (both measured on the engine binary).
#include "app/game_session.h"
#include "app/headless_runner.h"
#include "app/stage_borders.h"
#include "app/startup.h"
#include "app/window_geometry.h"
#include "input/input_script.h"
#include "script/velmora.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora {
namespace {

namespace fs = std::filesystem;

fs::path demoFolder()
{
    return fs::path(VELMORA_SOURCE_DIR) / "games" / "demo";
}

// The engine binary sits one folder above this benchmark's (build/bench/bench_demo).
fs::path engineBinary()
{
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "velmora";
}

// A player who holds Ctrl (control skip) and clicks the first button row: the title's start
// button, every page, then the first branch, to the end.
std::string skipPlayer()
{
    std::string text = "0 down 17\n";
    for (int frame = 10; frame <= 20000; frame += 10)
        text += std::to_string(frame) + " click 640 306\n";
    return text;
}

// The machine is shared: CPU time tells the engine's cost apart from the wait for a core.
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A reader who clicks the first button row every 15 frames and stops at frame 300, on the
// second page: from frame 312 on the scene holds still (ruby text, two sprites, the window).
std::string pageReader()
{
    std::string text;
    for (int frame = 30; frame <= 300; frame += 15)
        text += std::to_string(frame) + " click 640 306\n";
    return text;
}

struct FrameTiming {
    long frames = 0; // frames timed
    double seconds = 0;
    double cpuSeconds = 0;
};

// Plays the demo as the headless runner does, up to lastFrame or the end; frames from
// firstTimed on are counted and timed (start-up and boot are not). Error flag.
bool play(const std::string& input, long firstTimed, long lastFrame, FrameTiming& timing)
{
    auto window = [&](const LaunchOptions& options) -> MainWindowResult {
        std::vector<CInputEvent> events;
        int line = 0;
        std::string problem;
        if (parseInputScript(input, events, line, problem))
            return { MAIN_WINDOW_RAN, 2 };
        CScriptedInputDevice device(std::move(events));
        CGameSession session(options, device);
        if (session.useSoftwareRenderer())
            return { MAIN_WINDOW_RAN, 2 };
        if (session.boot())
            return { MAIN_WINDOW_BOOT_FAILED, 1 };
        CStageBorders noBars;
        auto start = std::chrono::steady_clock::now();
        double cpuStart = threadCpuSeconds();
        CVelmora& velmora = session.getInterpreter();
        for (long frame = 0; frame < lastFrame && velmora.getStatus() != CVelmora::End; ++frame) {
            if (frame == firstTimed) {
                start = std::chrono::steady_clock::now();
                cpuStart = threadCpuSeconds();
            }
            device.beginFrame(frame, velmora.getInput());
            session.frame(headlessFrameTime(frame));
            (void)session.draw(StageTransform(), noBars);
            timing.frames += frame >= firstTimed ? 1 : 0;
        }
        timing.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        timing.cpuSeconds += threadCpuSeconds() - cpuStart;
        session.finish();
        return { MAIN_WINDOW_RAN, 0 };
    };
    return runApplication({ "-game", demoFolder().string(), "-headless" }, window) != 0;
}

void reportFrames(benchmark::State& state, const FrameTiming& timing)
{
    state.counters["frames"] = static_cast<double>(timing.frames) / static_cast<double>(state.iterations());
    state.counters["fps"] = static_cast<double>(timing.frames) / timing.seconds;
    state.counters["fps_cpu"] = static_cast<double>(timing.frames) / timing.cpuSeconds;
}

// The whole demo, title to the end card, with Ctrl held: every frame runs many blocks.
void BM_DemoSkipFramesPerSecond(benchmark::State& state)
{
    FrameTiming timing;
    for (auto _ : state) {
        if (play(skipPlayer(), 0, 20000, timing)) {
            state.SkipWithError("the demo did not boot");
            return;
        }
    }
    reportFrames(state, timing);
}
BENCHMARK(BM_DemoSkipFramesPerSecond)->Unit(benchmark::kMillisecond)->Iterations(10);

// A still page drawn again and again: a full 1280x720 redraw every frame.
void BM_DemoRedrawFramesPerSecond(benchmark::State& state)
{
    FrameTiming timing;
    for (auto _ : state) {
        if (play(pageReader(), 320, 920, timing)) {
            state.SkipWithError("the demo did not boot");
            return;
        }
    }
    reportFrames(state, timing);
}
BENCHMARK(BM_DemoRedrawFramesPerSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs the engine binary and waits for it; true on failure. maxrssKb receives the child's
// peak resident set, and its CPU time (user and system) is added to cpuSeconds.
bool runEngine(const std::vector<std::string>& arguments, long& maxrssKb, double& cpuSeconds)
{
    std::vector<std::string> words = { engineBinary().string() };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return true;
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return true;
    maxrssKb = usage.ru_maxrss;
    cpuSeconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

// Process start to the first frame drawn: one frame, rendered for the screenshot, then exit
// (the PNG write and the shutdown are inside the figure, so it errs high).
void BM_DemoStartToFirstFrame(benchmark::State& state)
{
    fs::path shot = fs::temp_directory_path() / ("velmora_bench_first_" + std::to_string(getpid()) + ".png");
    long maxrss = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        if (runEngine(
                { "-game", demoFolder().string(), "-headless", "-frames", "1", "-screenshot", shot.string() },
                maxrss, cpuSeconds)) {
            state.SkipWithError("the engine did not run the demo");
            break;
        }
    }
    state.counters["cpu_ms"] = cpuSeconds * 1000.0 / static_cast<double>(state.iterations());
    fs::remove(shot);
}
BENCHMARK(BM_DemoStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_DemoPeakMemory(benchmark::State& state)
{
    fs::path dir = fs::temp_directory_path() / ("velmora_bench_memory_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "input.txt") << skipPlayer();
    fs::path shot = dir / "last.png";
    long maxrss = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        if (runEngine({ "-game", demoFolder().string(), "-headless", "-frames", "20000", "-input",
                          (dir / "input.txt").string(), "-screenshot", shot.string() },
                maxrss, cpuSeconds)) {
            state.SkipWithError("the engine did not run the demo");
            break;
        }
    }
    state.counters["peak_MB"] = static_cast<double>(maxrss) / 1024.0;
    fs::remove_all(dir);
}
BENCHMARK(BM_DemoPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
