// The main window's speed: frame pacing over 3,600 frames, composing a moving sprite whole or
// in part (alone and as the engine's CPU share in a window), the idle cost of a static scene in a real
// window, the time from start to the first frame in a window and skipping 5,000 pages in one (all three under
// Xvfb).
#include "app/fps.h"
#include "app/stage_borders.h"
#include "app/stage_frame.h"
#include "render/png_loader.h"
#include "render/soft/gdi_renderer.h"
#include "stage/stage.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

SurfacePtr solid(int width, int height, std::uint32_t argb, int bits)
{
    auto surface = std::make_shared<CSurface>();
    surface->create(width, height, bits, 0);
    surface->lock();
    surface->fill(argb);
    return surface;
}

// 3,600 paced frames of a light scene: a background and a small layer that moves every frame,
// composed in software each frame as the window does. Counters: the mean period and its
// 99th percentile in ms (targets 16.667 within 0.1% and below 17.7).
void BM_PacingOf3600Frames(benchmark::State& state)
{
    auto renderer = std::make_shared<CGdiRenderer>(800, 600);
    renderer->initialize(nullptr);
    CStage stage(renderer);
    auto addImage = [&](const std::string& id, SurfacePtr surface) {
        std::shared_ptr<ILayer> image = renderer->createLayer();
        image->setSurface(std::move(surface));
        auto layer = std::make_shared<CVelmoraLayer>(renderer, image);
        stage.addLayer(id, layer);
        return layer;
    };
    addImage("bg", solid(800, 600, 0xFF203040u, ISurface::PIXEL_X8R8G8B8));
    LayerSetPtr mover = addImage("mover", solid(64, 64, 0x80FF8000u, ISurface::PIXEL_A8R8G8B8));
    stage.flip();
    CStageBorders borders;
    StageTransform identity;
    std::vector<double> periods;
    for (auto _ : state) {
        CFps fps;
        periods.clear();
        fps.wait();
        Clock::time_point last = Clock::now();
        for (int frame = 0; frame < 3600; ++frame) {
            fps.wait();
            Clock::time_point now = Clock::now();
            periods.push_back(milliseconds(now - last));
            last = now;
            mover->setLeft(static_cast<float>(frame % 700));
            if (!fps.isLate())
                drawStageFrame(*renderer, stage, identity, borders);
        }
    }
    double sum = 0;
    for (double p : periods)
        sum += p;
    std::vector<double> sorted = periods;
    std::sort(sorted.begin(), sorted.end());
    state.counters["mean_ms"] = sum / static_cast<double>(periods.size());
    state.counters["p99_ms"] = sorted[sorted.size() * 99 / 100];
    state.counters["max_ms"] = sorted.back();
}
BENCHMARK(BM_PacingOf3600Frames)->Iterations(1)->Unit(benchmark::kSecond);

// One 1280 x 720 frame of a 256 x 256 sprite tweening across a background, composed as the
// window composes it: whole (argument 0) or only where the picture changed (argument 1).
// Counters: the composed share of the back buffer.
void BM_SpriteTweenFrame(benchmark::State& state)
{
    auto renderer = std::make_shared<CGdiRenderer>(1280, 720);
    renderer->initialize(nullptr);
    renderer->setPartialComposing(state.range(0) != 0);
    CStage stage(renderer);
    auto addImage = [&](const std::string& id, SurfacePtr surface) {
        std::shared_ptr<ILayer> image = renderer->createLayer();
        image->setSurface(std::move(surface));
        auto layer = std::make_shared<CVelmoraLayer>(renderer, image);
        stage.addLayer(id, layer);
        return layer;
    };
    addImage("bg", solid(1280, 720, 0xFF203040u, ISurface::PIXEL_X8R8G8B8));
    LayerSetPtr sprite = addImage("sprite", solid(256, 256, 0xC0FF8000u, ISurface::PIXEL_A8R8G8B8));
    sprite->setTop(200);
    stage.flip();
    CStageBorders borders;
    StageTransform identity;
    int frame = 0;
    double composed = 0;
    for (auto _ : state) {
        // A tween over one second at 60 frames: 17 pixels a frame.
        sprite->setLeft(static_cast<float>((frame * 17) % 1000));
        drawStageFrame(*renderer, stage, identity, borders);
        composed += static_cast<double>(renderer->getComposedArea().getArea());
        ++frame;
    }
    state.counters["composed_share"] = composed / frame / (1280.0 * 720.0);
}
BENCHMARK(BM_SpriteTweenFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- the engine in a real window under a private Xvfb

fs::path engineBinary()
{
    // bench/bench_window sits one folder below the engine in the build tree.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "velmora";
}

class CXvfb {
public:
    CXvfb()
    {
        if (!fs::exists("/usr/bin/Xvfb"))
            return;
        display_ = ":" + std::to_string(500 + getpid() % 400);
        pid_ = fork();
        if (pid_ == 0) {
            execl("/usr/bin/Xvfb", "Xvfb", display_.c_str(), "-screen", "0", "1280x720x24", "-nolisten",
                "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        fs::path socket = "/tmp/.X11-unix/X" + display_.substr(1);
        for (int i = 0; i < 100 && pid_ > 0 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ready_ = pid_ > 0 && fs::exists(socket);
    }
    ~CXvfb()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    bool ready_ = false;
};

struct EngineRun {
    bool ok = false;
    double wallMs = 0;
    double cpuMs = 0;
};

EngineRun runEngine(const CXvfb& x, const std::vector<std::string>& arguments)
{
    EngineRun run;
    fs::path binary = engineBinary();
    Clock::time_point start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        setenv("DISPLAY", x.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("CI");
        std::vector<char*> argv { const_cast<char*>(binary.c_str()) };
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return run;
    run.wallMs = milliseconds(Clock::now() - start);
    run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// A fresh game folder in the temporary folder with a system.ini for a stage of that size.
fs::path gameFolder(const std::string& stem, int width, int height)
{
    fs::path game = fs::temp_directory_path() / (stem + std::to_string(getpid()));
    fs::create_directories(game);
    std::ofstream(game / "system.ini")
        << "[WINDOWS]\nWIDTH=" << width << "\nHEIGHT=" << height << "\nNO_SAVE=1\n";
    return game;
}

void savePng(const fs::path& path, const SurfacePtr& surface)
{
    CPng png;
    CPng::COutputBuffer output;
    png.savePng(*surface, output, -1);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(output.data()), std::streamsize(output.size()));
}

// A static 800 x 600 scene: a background, a half-transparent layer, then a click wait.
fs::path staticGame()
{
    fs::path game = gameFolder("velmora_window_bench_", 800, 600);
    std::ofstream(game / "main.iet") << "[lyc id=bg file=bg.png]\n[lyc id=spot file=spot.png]\n"
                                        "[lyprop id=spot left=200 top=150]\n[flip]\n[@]\n";
    savePng(game / "bg.png", solid(800, 600, 0xFF305070u, ISurface::PIXEL_X8R8G8B8));
    savePng(game / "spot.png", solid(300, 200, 0x80FF0000u, ISurface::PIXEL_A8R8G8B8));
    return game;
}

// CPU time of one core spent by a window showing a static scene: the difference between a
// run of 660 frames and one of 60 frames, over the difference in wall time, so that start-up
// and shutdown cancel out. Counter: percent of one core (target below 1).
void BM_IdleCostOfAStaticScene(benchmark::State& state)
{
    CXvfb x;
    if (!x.ready()) {
        state.SkipWithError("Xvfb could not start");
        return;
    }
    fs::path game = staticGame();
    double percent = 0;
    for (auto _ : state) {
        EngineRun shortRun = runEngine(x, { "-game", game.string(), "-frames", "60" });
        EngineRun longRun = runEngine(x, { "-game", game.string(), "-frames", "660" });
        if (!shortRun.ok || !longRun.ok) {
            state.SkipWithError("the engine did not run");
            break;
        }
        percent = 100.0 * (longRun.cpuMs - shortRun.cpuMs) / (longRun.wallMs - shortRun.wallMs);
        state.counters["idle_cpu_percent"] = percent;
        state.counters["steady_wall_s"] = (longRun.wallMs - shortRun.wallMs) / 1000.0;
    }
    fs::remove_all(game);
}
BENCHMARK(BM_IdleCostOfAStaticScene)->Iterations(1)->Unit(benchmark::kSecond);

// CPU time of one core spent by the engine in a window (software compositor) while a 256 x 256
// sprite tweens across a 1280 x 720 stage at 60 frames a second: the difference between a run
// of 660 frames and one of 60, as for the idle cost. Argument 1 composes only what changed
// (the engine's way), argument 0 the whole stage every frame (VELMORA_FULL_COMPOSE=1), the
// peer. Counter: percent of one core (target below 5 with argument 1).
void BM_SpriteTweenInAWindow(benchmark::State& state)
{
    CXvfb x;
    if (!x.ready()) {
        state.SkipWithError("Xvfb could not start");
        return;
    }
    fs::path game = gameFolder("velmora_sprite_bench_", 1280, 720);
    std::ofstream(game / "main.iet")
        << "[lyc id=bg file=bg.png]\n[lyc id=sprite file=sprite.png]\n"
           "[lyprop id=sprite top=200]\n[flip]\n"
           "[lytween id=sprite param=left from=0 to=1000 time=1000 loop=-1]\n[@]\n";
    savePng(game / "bg.png", solid(1280, 720, 0xFF203040u, ISurface::PIXEL_X8R8G8B8));
    savePng(game / "sprite.png", solid(256, 256, 0xC0FF8000u, ISurface::PIXEL_A8R8G8B8));
    if (state.range(0) == 0)
        setenv("VELMORA_FULL_COMPOSE", "1", 1);
    for (auto _ : state) {
        EngineRun shortRun = runEngine(x, { "-game", game.string(), "-fsr", "-frames", "60" });
        EngineRun longRun = runEngine(x, { "-game", game.string(), "-fsr", "-frames", "660" });
        if (!shortRun.ok || !longRun.ok) {
            state.SkipWithError("the engine did not run");
            break;
        }
        state.counters["cpu_percent"]
            = 100.0 * (longRun.cpuMs - shortRun.cpuMs) / (longRun.wallMs - shortRun.wallMs);
        state.counters["steady_wall_s"] = (longRun.wallMs - shortRun.wallMs) / 1000.0;
    }
    unsetenv("VELMORA_FULL_COMPOSE");
    fs::remove_all(game);
}
BENCHMARK(BM_SpriteTweenInAWindow)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// From starting the process to its first frame in a window: runs that end right after it
// (window made, game booted, the first frame composed and presented, one more update, then
// shutdown), so each figure is an upper bound. Counters: mean and best wall time of 10 runs
// and their mean CPU time, in seconds (target below 0.2).
void BM_StartToFirstFrame(benchmark::State& state)
{
    CXvfb x;
    if (!x.ready()) {
        state.SkipWithError("Xvfb could not start");
        return;
    }
    fs::path game = staticGame();
    for (auto _ : state) {
        double sum = 0;
        double cpu = 0;
        double best = 1e9;
        const int runs = 10;
        bool failed = false;
        for (int i = 0; i < runs && !failed; ++i) {
            // The update of frame 2 ends the run: frame 1 is the one composed and presented.
            EngineRun run = runEngine(x, { "-game", game.string(), "-frames", "2" });
            failed = !run.ok;
            sum += run.wallMs;
            cpu += run.cpuMs;
            best = std::min(best, run.wallMs);
        }
        if (failed) {
            state.SkipWithError("the engine did not run");
            break;
        }
        state.counters["mean_s"] = sum / runs / 1000.0;
        state.counters["best_s"] = best / 1000.0;
        // What the machine's load cannot inflate: the process's own CPU time.
        state.counters["cpu_s"] = cpu / runs / 1000.0;
    }
    fs::remove_all(game);
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(1)->Unit(benchmark::kSecond);

// 5,000 pages with click waits, skipped with Ctrl held from the first frame, in a window
// (argument 0) and headless without drawing (argument 1, the peer). Counters: wall and CPU
// seconds from start to the end of the last page (target below 1 in a window).
void BM_SkipFiveThousandPages(benchmark::State& state)
{
    CXvfb x;
    if (!x.ready()) {
        state.SkipWithError("Xvfb could not start");
        return;
    }
    fs::path game = gameFolder("velmora_skip_bench_", 1280, 720);
    {
        std::ofstream script(game / "main.iet");
        script << "[skip allow=1 unread=1]\n[fontdefault face=\"" << VELMORA_SOURCE_DIR
               << "/games/demo/font/ipag.ttf\" size=26 left=40 top=500 width=1200 height=200]\n[chgmsg "
                  "id=msg]\n";
        for (int page = 0; page < 5000; ++page)
            script << "Page " << page << " of the skipping test.[@][rp]\n";
        script << "[exit]\n";
    }
    std::ofstream(game / "input.txt") << "0 down 17\n";
    for (auto _ : state) {
        std::vector<std::string> arguments
            = { "-game", game.string(), "-frames", "100000", "-input", (game / "input.txt").string() };
        if (state.range(0) != 0)
            arguments.push_back("-headless");
        EngineRun run = runEngine(x, arguments);
        if (!run.ok) {
            state.SkipWithError("the engine did not run");
            break;
        }
        state.counters["wall_s"] = run.wallMs / 1000.0;
        state.counters["cpu_s"] = run.cpuMs / 1000.0;
    }
    fs::remove_all(game);
}
BENCHMARK(BM_SkipFiveThousandPages)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
