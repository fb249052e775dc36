// CGameSession: the one place the engine is assembled: renderer, stage, interpreter and every
// module with its tags; the window and the headless runner only drive it.
#pragma once

#include "app/command_line.h"
#include "input/cursor_state.h"
#include "input/input_script.h"
#include "render/renderer.h"
#include "script/velmora.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CDebugModule;
class CDialogModule;
class CVelmoraTouch;
class CMessageState;
class CStage;
class CStageBorders;
class CStageModule;
class IRenderWindow;
struct StageTransform;

class CGameSession {
public:
    // device is what the input samples; cursor is the platform's system cursor (a headless
    // run has none, and `mouse` moves nothing then). Both must outlive the session. The
    // stage starts on the null renderer until chooseRenderer gives it a compositor.
    // clipboardWriter takes UTF-8 text for the system clipboard (none headless).
    using ClipboardWriter = std::function<void(const std::string& utf8)>;
    CGameSession(const LaunchOptions& options, IInputDevice& device, ICursor* cursor = nullptr,
        ClipboardWriter clipboardWriter = {});
    ~CGameSession();
    CGameSession(const CGameSession&) = delete;
    CGameSession& operator=(const CGameSession&) = delete;

    // Picks the stage's compositor from the backend table (for a window), best first;
    // call before boot, which builds the layer tree on it. Error flag: nothing started.
    [[nodiscard]] bool chooseRenderer(IRenderWindow* window, bool forceSoftware);
    // A headless run that keeps pictures draws in software at the stage size (ini.Width x
    // ini.Height, 800 x 600 unset). Error flag, with a line on stderr.
    [[nodiscard]] bool useSoftwareRenderer();
    // Draws with a compositor the caller started (benchmarks of the GPU compositor); call
    // before boot.
    void useRenderer(RendererPtr compositor, bool isSoftware);
    const RendererPtr& getRenderer() const { return renderer; }
    bool isSoftware() const { return software; }

    // Start-up values, the -log file and the log sink, then the boot script. Error flag:
    // the boot failed.
    [[nodiscard]] bool boot();
    // One interpreter frame at time now (ms, never 0).
    void frame(uint32_t now);
    // The run is over: the script ended, or -frames frames have run.
    bool isFinished() const;
    int64_t getFrameCount() const { return frameCount; }
    // Composes the stage through transform with the bars over it. Error flag: the compositor
    // could not begin the frame.
    [[nodiscard]] bool draw(const StageTransform& transform, CStageBorders& borders);
    // Shuts the interpreter down (exit save) and writes the -dumpvars file; runs once.
    void finish();

    CVelmora& getInterpreter() { return *velmora; }
    // The window's controls for `caption`, `openbrowser` and `exec`; headless runs keep none.
    void setWindow(std::unique_ptr<IWindowModule> window);
    CStage& getStage();
    CMessageState& getMessageState();
    CCursorState& getCursorState() { return cursorState; }
    // Dialogs, text fields and the in-game input over the stage, and the touch gestures the
    // platform feeds.
    CDialogModule& getDialogModule() { return *dialogModule; }
    CVelmoraTouch& getTouch();
    const LaunchOptions& getOptions() const { return options; }

private:
    class CNoCursor : public ICursor {
    public:
        void showCursor(bool) override { }
        void warpCursor(int, int) override { }
    };

    void installModules();
    void openLog();

    LaunchOptions options;
    ClipboardWriter clipboardWriter;
    CNoCursor noCursor;
    CCursorState cursorState;
    std::unique_ptr<CVelmora> velmora;
    CStageModule* stageModule = nullptr;
    CDebugModule* debugModule = nullptr;
    CDialogModule* dialogModule = nullptr;
    RendererPtr renderer;
    bool software = false;
    std::ofstream logFile;
    bool logSinkSet = false;
    // What the renderer choice said before the log was open: written to it at boot.
    std::vector<std::pair<int, std::string>> rendererLines;
    bool finished = false;
    int64_t frameCount = 0;
};

// The start-up values the interpreter takes from the settings store and our switches.
CVelmora::CStartup readStartup(const LaunchOptions& options);

// Reads and checks the -input file (nothing to read when path is empty). Error flag, with
// the file, line and problem on stderr.
[[nodiscard]] bool loadInputFile(const std::string& path, std::vector<CInputEvent>& events);

// Writes picture as a PNG: the one -screenshot writer of both front ends. Error flag, with
// a line on stderr.
[[nodiscard]] bool saveScreenshotPng(ISurface& picture, const std::string& path);

// The stage size of the settings, 800 x 600 when unset.
void stageSizeFromSettings(int& width, int& height);

} // namespace velmora
