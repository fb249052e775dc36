// CGameSession: builds the engine once for both front ends and runs its frames.
#include "app/game_session.h"

#include "app/movie_backends.h"
#include "app/posix/native_library.h"
#include "app/posix/os_version.h"
#include "app/posix/shell_execute.h"
#include "app/renderer_backends.h"
#include "app/sound_backends.h"
#include "app/stage_frame.h"
#include "app/variable_dump.h"
#include "base/log.h"
#include "dialog/dialog_module.h"
#include "net/posix/debug_module.h"
#include "net/velmora_http.h"
#include "render/fontconfig/system_font.h"
#include "render/null/null_renderer.h"
#include "render/png_loader.h"
#include "render/soft/gdi_renderer.h"
#include "save/save_data.h"
#include "script/lua/lua_bridge.h"
#include "script/mouse_tag.h"
#include "script/var_function_args.h"
#include "sound/sound_module.h"
#include "stage/stage.h"
#include "stage/stage_module.h"
#include "storage/dynamic_variables.h"
#include "storage/file.h"
#include "storage/whole_file.h"
#include "video/video_tags.h"

#include <cstdio>
#include <iterator>
#include <utility>

namespace velmora {
namespace {

// Registers the `get_font` query: it stores the system font faces, filtered by the block's
// `monospace` and `vertical` flags and given in the interpreter's encoding, as an array under the
// block's result variable.
void registerFontQuery(CVarLibrary& library)
{
    library.setQuery("get_font", [](CVelmora& velmora, const CScriptBlock& block) {
        storeArray(velmora.getVariables(), resultName(block),
            listSystemFontFaces(
                isFlagOn(block, "monospace"), isFlagOn(block, "vertical"), velmora.getEncoding()));
    });
}

// `callnative`'s libraries come from the game folder of the running game.
class CNativeLibraries : public INativeModule {
public:
    // Keeps a reference to the interpreter that owns this object through getModules().native, so
    // the reference lives exactly as long as the module does.
    explicit CNativeLibraries(CVelmora& velmora)
        : velmora(velmora)
    {
    }
    std::string call(const std::string& module, const std::string& method, const std::string& param) override
    {
        // Only the module name is converted to UTF-8; method and param pass through unchanged, and
        // the library is looked up under the startup's gameDataPath as it stands at call time.
        return callNativeLibrary(velmora.getStartup().gameDataPath, velmora.toUtf8(module), method, param);
    }

private:
    CVelmora& velmora;
};

} // namespace

// A null cursor binds cursorState to noCursor, which is declared before cursorState and so is
// already built; the modules are installed only after every member exists.
CGameSession::CGameSession(
    const LaunchOptions& launchOptions, IInputDevice& device, ICursor* cursor, ClipboardWriter clipboard)
    : options(launchOptions)
    , clipboardWriter(std::move(clipboard))
    , cursorState(cursor ? *cursor : static_cast<ICursor&>(noCursor))
    , velmora(std::make_unique<CVelmora>(device))
{
    installModules();
}

// The sink set by openLog captures this, so it is cleared here; otherwise later log calls would
// reach a destroyed session.
CGameSession::~CGameSession()
{
    if (logSinkSet)
        setLogSink({});
}

namespace {

// The debug server's Lua route: what a chunk or function hands to setHttpResponse is the answer.
void wireDebugLua(CDebugLua& route, CLua& lua)
{
    // The result text is emptied first, so text holds only what this chunk handed over; the bool
    // is the failure flag from the Lua side. Both routes capture lua by reference, so it must live
    // as long as the route can be called.
    route.doString = [&lua](const std::string& code, std::string& text) {
        lua.setResultText("");
        bool failed = lua.doString(code);
        text = lua.getResultText();
        return failed;
    };
    route.callFunction = [&lua](const std::string& function, std::string& text) {
        lua.setResultText("");
        bool failed = lua.callFunction(function, {});
        text = lua.getResultText();
        return failed;
    };
}

} // namespace

// Order matters: the stage module comes first because later modules take its stage, message state
// and backlog; sound comes before video, which mixes into sound's mixer; save data comes after
// sound and the cursor state it is given.
void CGameSession::installModules()
{
    CVelmora& v = *velmora;
    // ===== Modules: one install call each, in this one place ==========================
    stageModule = &installStageModule(v, std::make_shared<CNullRenderer>());
    registerMouseTag(v, cursorState);
    registerFontQuery(*v.getModules().varLibrary);
    CLua& lua = installLuaModule(v, stageModule->getStage(), clipboardWriter);
    lua.setShellExecutor(&shellExecute);
    v.getModules().native = std::make_unique<CNativeLibraries>(v);
    debugModule
        = &installDebugModule(v, CDynamicVariables::getInstance().getString("ini.DebugServerAddress"));
    wireDebugLua(debugModule->getSettings().lua, lua);
    installHttpModule(v);
    // Headless runs mix into the null output, whose clock is the frame clock.
    CSoundModule& sound = installSoundModule(v,
        chooseSoundOutput(defaultSoundOutputBackends(), options.headless ? "null" : options.soundOutput),
        &stageModule->getMessageState());
    installVideoModule(v, stageModule->getStage(), movieDecoderBackend(), sound.getOutput().getMixer());
    CSaveData& saveData = installSaveDataModule(v, *stageModule, &sound, &cursorState);
    saveData.setBacklog(&stageModule->getBacklog());
    dialogModule = &installDialogModule(v, *stageModule);
    // ===== end of modules =============================================================
}

void CGameSession::setWindow(std::unique_ptr<IWindowModule> window)
{
    velmora->getModules().window = std::move(window);
}

CVelmoraTouch& CGameSession::getTouch()
{
    return dialogModule->getTouch();
}

CStage& CGameSession::getStage()
{
    return stageModule->getStage();
}

CMessageState& CGameSession::getMessageState()
{
    return stageModule->getMessageState();
}

// Before openLog, a temporary sink collects the choice's lines. Only LOG_ERROR lines are written
// right away; every line is kept in rendererLines for boot. After openLog, lines go straight to
// the log.
bool CGameSession::chooseRenderer(IRenderWindow* window, bool forceSoftware)
{
    // The window starts its renderer before the log file is open: the choice's lines are
    // kept for it, and errors still reach stderr now.
    std::vector<std::pair<int, std::string>> lines;
    if (!logSinkSet)
        setLogSink(
            [&lines](int level, std::string_view line) { lines.emplace_back(level, std::string(line)); });
    RendererChoice choice = velmora::chooseRenderer(defaultRendererBackends(), window, forceSoftware);
    if (!logSinkSet) {
        // The sink captures the local lines by reference, so it must be cleared before this
        // function returns.
        setLogSink({});
        for (const auto& [level, line] : lines)
            if (level == LOG_ERROR)
                logText(level, line);
        rendererLines.insert(rendererLines.end(), lines.begin(), lines.end());
    }
    // On failure the stage keeps the renderer it had, and renderer and software are left
    // unchanged.
    if (!choice.renderer)
        return true;
    renderer = choice.renderer;
    software = choice.software;
    getStage().setRenderer(renderer);
    return false;
}

// Unlike chooseRenderer, this takes the compositor as given: it does not start it and logs
// nothing.
void CGameSession::useRenderer(RendererPtr compositor, bool isSoftware)
{
    renderer = std::move(compositor);
    software = isSoftware;
    getStage().setRenderer(renderer);
}

// The compositor has no window (initialize gets nullptr) and draws off screen at the settings'
// stage size.
bool CGameSession::useSoftwareRenderer()
{
    int width = 0;
    int height = 0;
    stageSizeFromSettings(width, height);
    auto soft = std::make_shared<CGdiRenderer>(width, height);
    if (soft->initialize(nullptr)) {
        std::fprintf(stderr, "velmora: -screenshot: cannot make a %dx%d picture\n", width, height);
        return true;
    }
    renderer = soft;
    software = true;
    getStage().setRenderer(renderer);
    return false;
}

// A log file that cannot be opened is only reported; lines still reach stdout when console output
// is on.
void CGameSession::openLog()
{
    if (!options.logFile.empty()) {
        logFile.open(options.logFile, std::ios::binary | std::ios::trunc);
        if (!logFile)
            std::fprintf(stderr, "velmora: cannot write the log file %s\n", options.logFile.c_str());
    }
    // Console echo needs ini.DebugMode to be exactly 1 when the log opens; any other value, for
    // example 2, writes only to the file.
    bool console = CDynamicVariables::getInstance().getInt("ini.DebugMode") == 1;
    velmora->setLogOutput([this, console](int, const std::string& line) {
        // Each line is flushed, so the file holds everything logged up to a crash.
        if (logFile)
            logFile << line << '\n' << std::flush;
        if (console)
            std::fprintf(stdout, "%s\n", line.c_str());
    });
    // Subsystems without the interpreter at hand (the script loader among them) log here.
    setLogSink(
        [this](int level, std::string_view line) { velmora->log(level, "%s", std::string(line).c_str()); });
    logSinkSet = true;
}

// Startup values come first, so the log and initialize see the configured paths; the log opens
// before initialize so the boot's own lines reach it.
bool CGameSession::boot()
{
    velmora->setStartup(readStartup(options));
    openLog();
    // The debug server lists the surfaces of the compositor the stage draws with.
    CStage& stage = getStage();
    // This points at the surfaces of the renderer in use now, which is why a compositor must be
    // chosen before boot.
    debugModule->getSettings().surfaces = &stage.getTagState().images.surfaces(stage.getRenderer());
    const bool failed = velmora->initialize(false);
    // Only now does the interpreter know its debug level.
    for (const auto& [level, line] : rendererLines)
        logText(level, line);
    // Cleared so that a later boot would not replay the lines a second time.
    rendererLines.clear();
    return failed;
}

// The cursor is advanced with the same time value as the interpreter; frameCount feeds the -frames
// limit in isFinished.
void CGameSession::frame(uint32_t now)
{
    velmora->update(now);
    cursorState.onFrame(now);
    ++frameCount;
}

bool CGameSession::isFinished() const
{
    // options.frames is tested for presence, not for being nonzero: with -frames 120 the run ends
    // after the 120th frame, and with -frames 0 it ends before the first.
    return velmora->getStatus() == CVelmora::End || (options.frames && frameCount >= *options.frames);
}

bool CGameSession::draw(const StageTransform& transform, CStageBorders& borders)
{
    // Having no renderer counts as a failed frame.
    if (!renderer)
        return true;
    return drawStageFrame(*renderer, getStage(), transform, borders,
        [this](IGraphicsRenderer& compositor, const CMatrix2D& placement) {
            dialogModule->renderOverlay(compositor, placement);
        });
}

void CGameSession::finish()
{
    // The finished flag makes repeated calls do nothing, so the exit save and the dump happen at
    // most once.
    if (finished)
        return;
    finished = true;
    // Unless the script ended by itself, it still writes its exit save.
    velmora->shutdown();
    if (options.dumpVarsFile.empty())
        return;
    // The dump is written after shutdown, so it shows the variables as they stand after the exit
    // save; text is converted to UTF-8 from the interpreter's encoding.
    std::ofstream out(options.dumpVarsFile, std::ios::binary | std::ios::trunc);
    CVelmora& v = *velmora;
    out << formatVariablesJson(
        v.getVariables().table(), [&v](std::string_view text) { return v.toUtf8(text); });
    if (!out)
        std::fprintf(stderr, "velmora: cannot write the variable dump %s\n", options.dumpVarsFile.c_str());
}

CVelmora::CStartup readStartup(const LaunchOptions& options)
{
    CDynamicVariables& store = CDynamicVariables::getInstance();
    CVelmora::CStartup startup;
    std::string boot = store.getString("ini.Boot");
    // An empty ini.Boot keeps the boot script that CStartup already holds.
    if (!boot.empty())
        startup.boot = boot;
    startup.debugMode = store.getInt("ini.DebugMode");
    startup.debugLevel = store.getInt("ini.DebugLevel");
    // A -debuglevel switch overrides ini.DebugLevel and turns debug mode 0 into 1 so the level
    // applies. For example, DebugMode=0 with -debuglevel 3 gives mode 1 and level 3; DebugMode=2
    // stays 2.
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

bool loadInputFile(const std::string& path, std::vector<CInputEvent>& events)
{
    // An empty path is not an error: events stays as it was.
    if (path.empty())
        return false;
    std::string source;
    std::string error;
    if (readWholeTextFile(path, source, error)) {
        std::fprintf(stderr, "velmora: cannot read the input file %s: %s\n", path.c_str(), error.c_str());
        return true;
    }
    int line = 0;
    std::string problem;
    if (parseInputScript(source, events, line, problem)) {
        std::fprintf(stderr, "velmora: %s:%d: %s\n", path.c_str(), line, problem.c_str());
        return true;
    }
    return false;
}

bool saveScreenshotPng(ISurface& picture, const std::string& path)
{
    CPng png;
    CPng::COutputBuffer output;
    if (png.savePng(picture, output, -1)) {
        std::fprintf(stderr, "velmora: -screenshot: cannot encode the picture\n");
        return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(output.data()), std::streamsize(output.size()));
    // The stream is closed before it is checked, so an error while flushing the last bytes is also
    // caught.
    out.close();
    if (!out) {
        std::fprintf(stderr, "velmora: -screenshot: cannot write %s\n", path.c_str());
        return true;
    }
    return false;
}

void stageSizeFromSettings(int& width, int& height)
{
    const CDynamicVariables& store = CDynamicVariables::getInstance();
    width = store.getInt("ini.Width");
    height = store.getInt("ini.Height");
    // If either side is not positive, both are replaced: a Width of 1024 with a Height of 0 gives
    // 800 x 600, not 1024 x 600.
    if (width <= 0 || height <= 0) {
        width = 800;
        height = 600;
    }
}

} // namespace velmora
