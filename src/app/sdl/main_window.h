// CMainWindow: the game's window, a driver of the game session: turns window and device
// events into input and script events, and presents the compositor's picture.
#pragma once

#include "app/command_line.h"
#include "app/game_application.h"
#include "app/game_session.h"
#include "app/sdl/run_main_window.h"
#include "app/sdl/window.h"
#include "app/stage_borders.h"
#include "app/stage_redraw.h"
#include "app/startup.h"
#include "input/cursor_state.h"
#include "input/input_script.h"
#include "input/sdl/sdl_input_device.h"
#include "render/gl/gl_context.h"
#include "render/render_window.h"
#include "render/renderer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Rect;
struct SDL_Renderer;
struct SDL_Texture;

namespace velmora {

class CGdiRenderer;
class CGpuRenderer;
class CVelmora;

class CMainWindow : public CGameApplication,
                    public CGameWindow,
                    public IRenderWindow,
                    public IGlWindow,
                    public ICursor {
public:
    explicit CMainWindow(const LaunchOptions& options, CFps fps = CFps());
    ~CMainWindow() override;

    // Creates the window from the ini settings, the renderer and the interpreter, and boots.
    MainWindowResult open(unsigned extraStyle = 0);
    // Finishes the interpreter (exit save) and writes the variable dump; run calls it too.
    void close();
    // Runs, saves the -screenshot picture when one was asked for, and closes.
    int runToEnd();

    void updateFrame() override;
    void drawFrame() override;

    // What scripts read through `var` system=fullscreen / minimize.
    int queryFullScreen() const { return isFullScreen() ? 1 : 0; }
    int queryMinimize() const { return isMinimized() ? 1 : 0; }
    CGameSession* getSession() { return session.get(); }
    // `exec` command=fullscreen: what Alt+Enter does.
    void toggleFullScreenFromScript();
    // How many frames were composed so far (a still stage composes none).
    int64_t getComposedCount() const { return composedCount; }
    // open failed because SDL's video could not start (no reachable display).
    bool hasNoDisplay() const { return noDisplay; }
    // Reads back the picture the window shows (the last composed frame as SDL draws it into
    // the window) as PIXEL_X8R8G8B8. Error flag.
    bool captureWindow(ISurface& picture);
    // The window's picture as a PNG; error flag, with a line on stderr.
    bool saveScreenshot(const std::string& path);

    // IRenderWindow: the current client area (the desktop while in full screen).
    int getClientWidth() const override;
    int getClientHeight() const override;
    bool isMinimized() const override { return CGameWindow::isMinimized(); }
    void restore() override { CGameWindow::restore(); }
    void present(ISurface& backBuffer, int left, int top, int right, int bottom) override;
    // IGlWindow: a context for the GPU compositor when the window was made for OpenGL.
    GlContextPtr createGlContext() override;

    // ICursor
    void showCursor(bool show) override;
    void warpCursor(int clientX, int clientY) override;

protected:
    bool handleOneEvent() override;
    void onResized() override;

private:
    bool createWindow(unsigned style);
    bool makeSdlRenderer();
    void placeGpuPicture();
    bool startRenderer();
    void dispatchEvent(const SDL_Event& event);
    void handleWindowEvent(const SDL_Event& event);
    void handleKeyDown(const SDL_Event& event);
    bool windowButton(int button);
    void requestClose();
    void endScreenSaverOnInput(CSdlInputDevice::EVENT_KIND kind, const SDL_Event& event);
    void rescale();
    void usePartialComposing();
    void makeBarTextures();
    SDL_Rect placedStage() const;
    void invalidatePicture();
    bool refreshDue();
    void drawNow();
    void composeFrame();
    void presentCleared();
    void presentAgain();
    void copyTextureToWindow();
    void feedScriptedInput();
    // Starts SDL's text input while a dialog, text field or in-game input wants typed text,
    // keeps the input method at the caret, and redraws when the boxes over the stage change.
    void followTextInput();
    // Tells the touch input how the screen is turned: what SDL reports for the window's
    // display, else the window's shape.
    void followScreenDirection();

    // Scripted input enters SDL's queue like real events, on the shared schedule.
    class CScriptedEvents : public IScriptedInputSink {
    public:
        explicit CScriptedEvents(CMainWindow& window)
            : window(window)
        {
        }
        void movePointer(int stageX, int stageY) override;
        void pressKey(int key) override;
        void releaseKey(int key) override;
        void turnWheel(int notch) override;
        void commitText(const std::string& utf8) override;
        void composeText(const std::string& utf8) override;
        void touch(TOUCH_PHASE phase, int id, int stageX, int stageY) override;
        void turnScreen(int direction) override;
        void closeWindow() override;

    private:
        void pushButton(int key, bool down);
        void pushKey(int key, bool down);

        CMainWindow& window;
        int x = 0;
        int y = 0;
    };

    LaunchOptions options;
    CSdlInputDevice device;
    std::unique_ptr<CGameSession> session;
    IGraphicsRenderer* compositor = nullptr;
    CGdiRenderer* partial = nullptr; // the software compositor, composing only what changed
    CGpuRenderer* gpu = nullptr; // the GPU compositor, drawing through the window's GL context
    unsigned windowStyle = 0;
    SDL_Renderer* sdlRenderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    bool presented = false;
    bool needsClearedFrame = true;
    bool needsPresentAgain = false;
    CStageRedraw redraw;
    CStageBorders borders;
    int64_t composedCount = 0;
    // While skipping: the display's refresh period and when the last picture was drawn.
    uint32_t refreshMilliseconds = 16;
    uint32_t lastDrawTime = 0;
    bool drawnOnce = false;
    uint64_t overlayGeneration = 0;
    bool textInputWanted = false;
    int displayOrientation = 0; // SDL_DisplayOrientation of the window's display, 0 unknown
    // Where the input method's window was last put (window pixels: x, y, width, height).
    int textInputRect[4] = { -1, -1, 0, 0 };
    bool software = false;
    bool videoStarted = false;
    bool noDisplay = false;
    bool closed = false;
    bool screenSaver = false;
    bool firstMotionSeen = false;
    int firstMouseX = 0;
    int firstMouseY = 0;
    int stageWidth = 800;
    int stageHeight = 600;
    bool sideCut = false;
    // The stage in the client area (what the mouse maps back through), and the transform the
    // compositor draws with: the same, or none when the window scales the picture itself.
    StageTransform stageTransform;
    StageTransform composeTransform;
    bool scaling = false;
    SDL_Texture* barTextures[2] = { nullptr, nullptr };
    CInputSchedule scripted;
};

// Names SDL's video driver explicitly (an unnamed one may quietly pick an off-screen
// driver) and starts video and game controllers. Error flag.
bool startSdlVideo();
void stopSdlVideo();

} // namespace velmora
