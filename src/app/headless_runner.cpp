// The headless runner: fixed frame clock, scripted input, -log, -dumpvars, exit save.
#include "app/headless_runner.h"

#include <sys/utsname.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "app/dynamic_variables.h"
#include "app/headless_screenshot.h"
#include "app/variable_dump.h"
#include "base/log.h"
#include "input/input_script.h"
#include "script/velmora.h"
#include "storage/file.h"
#include "storage/whole_file.h"

namespace velmora {
namespace {

std::string osVersion()
{
    utsname name{};
    if (uname(&name) != 0)
        return "";
    // "6.1.0-13-amd64" -> "6.1": the major and minor numbers, as scripts expect.
    std::string release = name.release;
    size_t first = release.find('.');
    size_t second = first == std::string::npos ? std::string::npos : release.find_first_not_of("0123456789", first + 1);
    return release.substr(0, second);
}

// Reads and checks the -input file; true (with a message on stderr) when it is unusable.
bool loadInputEvents(const LaunchOptions& options, std::vector<CInputEvent>& events)
{
    if (options.inputFile.empty())
        return false;
    std::string source, error;
    if (readWholeTextFile(options.inputFile, source, error)) {
        std::fprintf(stderr, "velmora: cannot read the input file %s: %s\n", options.inputFile.c_str(), error.c_str());
        return true;
    }
    int line = 0;
    std::string problem;
    if (parseInputScript(source, events, line, problem)) {
        std::fprintf(stderr, "velmora: %s:%d: %s\n", options.inputFile.c_str(), line, problem.c_str());
        return true;
    }
    return false;
}

// Sends interpreter log lines to the -log file, and to stdout when the game asked for a console.
class CLogFiles {
public:
    CLogFiles(const LaunchOptions& options, bool console) : console(console)
    {
        if (!options.logFile.empty()) {
            file.open(options.logFile, std::ios::binary | std::ios::trunc);
            if (!file)
                std::fprintf(stderr, "velmora: cannot write the log file %s\n", options.logFile.c_str());
        }
    }
    void write(const std::string& line)
    {
        if (file) {
            file << line << '\n';
            file.flush();
        }
        if (console)
            std::fprintf(stdout, "%s\n", line.c_str());
    }

private:
    std::ofstream file;
    bool console;
};

void writeDump(const LaunchOptions& options, CVelmora& velmora)
{
    if (options.dumpVarsFile.empty())
        return;
    std::ofstream out(options.dumpVarsFile, std::ios::binary | std::ios::trunc);
    out << formatVariablesJson(velmora.getVariables().table(),
                               [&](std::string_view text) { return velmora.toUtf8(text); });
    if (!out)
        std::fprintf(stderr, "velmora: cannot write the variable dump %s\n", options.dumpVarsFile.c_str());
}

void runFrames(const LaunchOptions& options, CVelmora& velmora, CScriptedInputDevice& device,
               CHeadlessScreenshot* screenshot)
{
    for (int64_t frame = 0; !options.frames || frame < *options.frames; ++frame) {
        if (velmora.getStatus() == CVelmora::End)
            break;
        device.beginFrame(frame, velmora.getInput());
        velmora.update(headlessFrameTime(frame));
        if (screenshot)
            screenshot->renderFrame();
    }
}

}  // namespace

CVelmora::CStartup readStartup(const LaunchOptions& options)
{
    CDynamicVariables& store = CDynamicVariables::getInstance();
    CVelmora::CStartup startup;
    std::string boot = store.getString("ini.Boot");
    if (!boot.empty())
        startup.boot = boot;
    startup.debugMode = store.getInt("ini.DebugMode");
    startup.debugLevel = store.getInt("ini.DebugLevel");
    if (options.debugLevel) {
        startup.debugLevel = *options.debugLevel;
        if (startup.debugMode == 0)
            startup.debugMode = 1;
    }
    startup.gameDataPath = store.getString("GameDataPath");
    startup.saveDataPath = store.getString("SaveDataPath");
    startup.osVersion = osVersion();
    startup.encoding = getFileNameEncoding();
    return startup;
}

uint32_t headlessFrameTime(int64_t frame)
{
    return static_cast<uint32_t>(1000 + frame * 1000 / 60);
}

MainWindowResult runHeadless(const LaunchOptions& options)
{
    std::vector<CInputEvent> events;
    if (loadInputEvents(options, events))
        return {MAIN_WINDOW_RAN, 2};
    CScriptedInputDevice device(std::move(events));
    auto velmora = std::make_unique<CVelmora>(device);
    std::unique_ptr<CHeadlessScreenshot> screenshot;
    if (!options.screenshotFile.empty()) {
        screenshot = std::make_unique<CHeadlessScreenshot>();
        if (screenshot->attach(*velmora))
            return {MAIN_WINDOW_RAN, 2};
    }
    CVelmora::CStartup startup = readStartup(options);
    CLogFiles logs(options, CDynamicVariables::getInstance().getInt("ini.DebugMode") == 1);
    velmora->setStartup(startup);
    velmora->setLogOutput([&logs](int, const std::string& line) { logs.write(line); });
    // Subsystems without the interpreter at hand (the script loader among them) log here.
    setLogSink([&velmora](int level, std::string_view line) { velmora->log(level, "%s", std::string(line).c_str()); });
    MainWindowResult result{MAIN_WINDOW_RAN, 0};
    if (velmora->initialize(false)) {
        result = {MAIN_WINDOW_BOOT_FAILED, 1};
    } else {
        runFrames(options, *velmora, device, screenshot.get());
        if (screenshot && screenshot->save(options.screenshotFile))
            result = {MAIN_WINDOW_RAN, 2};
        velmora->shutdown();
        writeDump(options, *velmora);
    }
    setLogSink({});
    return result;
}

}  // namespace velmora
