// The whole demo game: frames per second of a skipping play-through headless (update and
// software render at 1280x720, in process), the time from process start to the first
// frame drawn headless and to the title shown in a window under Xvfb, and the peak memory
// of a full play (measured on the engine binary).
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
// (the PNG write and the shutdown are inside the figure, so it errs high). Headless: no
// window, no GL; the window figure is BM_DemoStartToTitleInWindow.
void BM_DemoStartToFirstFrame(benchmark::State& state)
{
    state.SetLabel("headless");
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

#if VELMORA_HAVE_X11
// Xlib's macros (None, Status, Bool, True) would clash with the engine's headers: last.
#include "render/png_loader.h"
#include "render/surface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <thread>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

// A private Xvfb with a screen larger than the demo's 1280 x 720 window.
class CXvfbScreen {
public:
    CXvfbScreen()
    {
        int pipeFds[2];
        if (!fs::exists("/usr/bin/Xvfb") || pipe(pipeFds) != 0)
            return;
        // The server picks a free display and writes its number: one of our own choosing
        // could be a test's server.
        std::string fd = std::to_string(pipeFds[1]);
        server = fork();
        if (server == 0) {
            close(pipeFds[0]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x900x24",
                "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        std::string digits;
        char c = 0;
        while (server > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n')
            digits += c;
        close(pipeFds[0]);
        if (digits.empty())
            return;
        name = ":" + digits;
        fs::path socket = "/tmp/.X11-unix/X" + digits;
        for (int i = 0; i < 200 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        display = XOpenDisplay(name.c_str());
    }
    ~CXvfbScreen()
    {
        if (display)
            XCloseDisplay(display);
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
    CXvfbScreen(const CXvfbScreen&) = delete;
    CXvfbScreen& operator=(const CXvfbScreen&) = delete;

    Display* display = nullptr;
    std::string name;

private:
    pid_t server = -1;
};

// A window that is still being made answers XGetImage with an error: that is "not yet".
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// What the demo's window shows against the headless picture of its settled title.
struct CPictureCheck {
    bool shown = false; // anything but black: the first picture is up
    bool title = false; // the title as the headless run draws it
};

// The cat walks in from the right along the bottom for 1.5 s after the title is up; it is
// left out of the comparison, so the figure is the title itself being on the screen.
bool inCatPath(int x, int y)
{
    return x >= 1000 && y >= 500;
}

CPictureCheck checkWindow(Display* display, CSurface& title)
{
    CPictureCheck check;
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window rootReturn = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
        return check;
    for (unsigned i = 0; i < count && !check.shown; ++i) {
        XWindowAttributes attributes {};
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable
            || attributes.width != title.getWidth() || attributes.height != title.getHeight())
            continue;
        XImage* image = XGetImage(display, children[i], 0, 0, static_cast<unsigned>(attributes.width),
            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (!image)
            continue;
        long lit = 0;
        long same = 0;
        long compared = 0;
        // Every second pixel of every second row: a quarter of the picture tells it.
        for (int y = 0; y < attributes.height; y += 2)
            for (int x = 0; x < attributes.width; x += 2) {
                auto shown = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
                auto wanted = static_cast<uint32_t>(title.getPixel(x, y)) & 0xFFFFFFu;
                int brightest = 0;
                int difference = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    int a = static_cast<int>((shown >> shift) & 0xFF);
                    int b = static_cast<int>((wanted >> shift) & 0xFF);
                    brightest = std::max(brightest, a);
                    difference = std::max(difference, std::abs(a - b));
                }
                lit += brightest > 32 ? 1 : 0;
                if (!inCatPath(x, y)) {
                    ++compared;
                    // The window's compositor may round a blend differently from the software one.
                    same += difference <= 24 ? 1 : 0;
                }
            }
        XDestroyImage(image);
        long sampled = static_cast<long>(attributes.width / 2) * (attributes.height / 2);
        check.shown = lit * 20 > sampled;
        check.title = compared > 0 && same * 100 >= compared * 99;
    }
    XFree(children);
    return check;
}

// The demo's settled title as the headless run draws it (frame 240: the crossfade, the menu's
// fade and the cat's walk are over). Error flag.
bool headlessTitle(const fs::path& folder, CSurface& title)
{
    fs::path shot = folder / "title.png";
    long maxrss = 0;
    double cpuSeconds = 0;
    if (runEngine(
            { "-game", demoFolder().string(), "-headless", "-frames", "240", "-screenshot", shot.string() },
            maxrss, cpuSeconds))
        return true;
    std::ifstream file(shot, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    CPng png;
    if (png.decode(title, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        return true;
    title.lock();
    return false;
}

// Process start to the demo's title on the screen of a real window (Xvfb): the engine runs
// as a child; its window's picture is read back through X every few milliseconds and
// compared with the headless picture of the title. The time is to the first picture that is
// the title (the 600 ms crossfade and the menu's 300 ms fade are inside it, as a player sees
// them); first_picture_ms is the first picture that is not black; cpu_ms the engine's CPU
// time up to then, which the machine's load does not inflate.
void BM_DemoStartToTitleInWindow(benchmark::State& state)
{
    state.SetLabel("window (Xvfb)");
    CXvfbScreen screen;
    if (!screen.display) {
        state.SkipWithError("Xvfb could not start");
        return;
    }
    XSetErrorHandler(ignoreXError);
    // The pointer in a corner, off the title's buttons, as in the headless run.
    XWarpPointer(screen.display, 0, DefaultRootWindow(screen.display), 0, 0, 0, 0, 0, 0);
    XSync(screen.display, False);
    fs::path folder = fs::temp_directory_path() / ("velmora_bench_title_" + std::to_string(getpid()));
    fs::create_directories(folder / "data");
    // Saves and locks in a folder of the benchmark's own, the same for both runs.
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    CSurface title;
    if (headlessTitle(folder, title)) {
        state.SkipWithError("the headless run drew no title");
        fs::remove_all(folder);
        return;
    }
    std::string game = demoFolder().string();
    std::string binary = engineBinary().string();
    double firstSum = 0;
    double cpuSum = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        pid_t child = fork();
        if (child == 0) {
            setenv("DISPLAY", screen.name.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            unsetenv("CI");
            execl(binary.c_str(), binary.c_str(), "-game", game.c_str(), "-frames", "1800",
                static_cast<char*>(nullptr));
            _exit(127);
        }
        double first = -1;
        double shown = -1;
        while (child > 0 && shown < 0) {
            double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            if (elapsed > 25 || waitpid(child, nullptr, WNOHANG) == child)
                break;
            CPictureCheck check = checkWindow(screen.display, title);
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            if (check.shown && first < 0)
                first = elapsed;
            if (check.title)
                shown = elapsed;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        rusage usage {};
        if (child > 0) {
            kill(child, SIGKILL);
            wait4(child, nullptr, 0, &usage);
        }
        if (shown < 0) {
            state.SkipWithError("the window never showed the title");
            break;
        }
        state.SetIterationTime(shown);
        firstSum += first;
        cpuSum += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    }
    auto runs = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["first_picture_ms"] = firstSum * 1000.0 / runs;
    state.counters["cpu_ms"] = cpuSum * 1000.0 / runs;
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(folder);
}
BENCHMARK(BM_DemoStartToTitleInWindow)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace
} // namespace velmora
#endif

BENCHMARK_MAIN();
