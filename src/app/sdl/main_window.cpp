// CMainWindow: window events to script events, device events to input, frames to the screen.
#include "app/sdl/main_window.h"

#include "app/headless_runner.h"
#include "app/sdl/sdl_gl_context.h"
#include "app/sdl/window_control.h"
#include "app/sdl/window_queries.h"
#include "base/log.h"
#include "dialog/dialog_module.h"
#include "input/key_codes.h"
#include "input/sdl/sdl_key_map.h"
#include "render/gl/gpu_renderer.h"
#include "render/renderer_note.h"
#include "render/soft/gdi_renderer.h"
#include "render/surface.h"
#include "script/velmora.h"
#include "stage/stage.h"
#include "storage/dynamic_variables.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace velmora {
namespace {

unsigned styleFromSettings(const CDynamicVariables& store)
{
    if (store.getBool("ini.Frameless"))
        return CWindow::STYLE_FRAMELESS;
    return store.getBool("ini.Resizable") ? CWindow::STYLE_RESIZABLE : 0u;
}

bool isScreenSaverRun()
{
    CDynamicVariables& store = CDynamicVariables::getInstance();
    if (!store.getBool("ini.ScreenSaver"))
        return false;
    CDynamicVariables::StringMap arguments;
    store.tryGetMap("ApplicationArguments", arguments);
    return arguments.count("s") || arguments.count("S");
}

constexpr SDL_TouchID kScriptedTouchDevice = 0x5A17;

} // namespace

bool startSdlVideo()
{
    if (!std::getenv("SDL_VIDEODRIVER")) {
        const char* driver = std::getenv("WAYLAND_DISPLAY") && !std::getenv("DISPLAY") ? "wayland" : "x11";
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    }
    // A refused close must leave the game running, so closing the window is not quitting.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    // The software compositor's picture goes straight to the window surface; left to itself
    // SDL backs that surface with a GL texture, and starting GL costs most of the time to
    // the first frame (measured: 0.8 s against 0.3 s under Xvfb).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Touches reach the gesture machine as fingers; a synthetic mouse event beside each one
    // would be the same touch seen twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // SDL does not report the candidate list on X11: the input method shows its own.
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    // Without it a composition longer than 31 bytes (ten Japanese characters) arrives cut.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    // The caller says what happens next (the game plays headless); SDL_GetError keeps why.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        logMessage(LOG_NOTE, "input: no game controllers: %s", SDL_GetError());
    return false;
}

void stopSdlVideo()
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
}

CMainWindow::CMainWindow(const LaunchOptions& launchOptions, CFps pacer)
    : CGameApplication(std::move(pacer))
    , options(launchOptions)
{
}

CMainWindow::~CMainWindow()
{
    close();
    if (texture)
        SDL_DestroyTexture(texture);
    for (SDL_Texture* bar : barTextures)
        if (bar)
            SDL_DestroyTexture(bar);
    if (sdlRenderer)
        SDL_DestroyRenderer(sdlRenderer);
    // The redraw check still holds the last frame's layers: they go with the stage.
    redraw = CStageRedraw();
    borders = CStageBorders();
    compositor = nullptr;
    partial = nullptr;
    gpu = nullptr;
    // The renderer holds the window's GL context: it goes before the window.
    session.reset();
    destroy();
    if (videoStarted)
        stopSdlVideo();
}

bool CMainWindow::createWindow(unsigned style)
{
    if (sdlRenderer)
        SDL_DestroyRenderer(sdlRenderer);
    sdlRenderer = nullptr;
    texture = nullptr;
    for (SDL_Texture*& bar : barTextures)
        bar = nullptr;
    windowStyle = style;
    if (style & STYLE_OPENGL)
        setSdlGlAttributes();
    if (create(kCentredPosition, kCentredPosition, stageWidth, stageHeight, "Velmora", "", style))
        return true;
    setFixedAspect(CDynamicVariables::getInstance().getBool("ini.FixedAspectRatio"));
    // A window for the GPU compositor is shown through its GL context alone.
    return (style & STYLE_OPENGL) ? false : makeSdlRenderer();
}

bool CMainWindow::makeSdlRenderer()
{
    // The compositor composes in memory; SDL's own software renderer only shows the result
    // and starts far faster than a GL context.
    sdlRenderer = SDL_CreateRenderer(getHandle(), -1, SDL_RENDERER_SOFTWARE);
    if (!sdlRenderer) {
        logMessage(LOG_ERROR, "window: no SDL renderer: %s", SDL_GetError());
        return true;
    }
    return false;
}

GlContextPtr CMainWindow::createGlContext()
{
    if (!(windowStyle & STYLE_OPENGL)) {
        noteRendererStart("the window was made without OpenGL");
        return nullptr;
    }
    std::string why;
    GlContextPtr context = CSdlGlContext::create(
        getHandle(),
        [this] {
            presented = true;
            needsClearedFrame = false;
        },
        why);
    if (!context)
        noteRendererStart("no OpenGL context: " + why);
    return context;
}

bool CMainWindow::startRenderer()
{
    CDynamicVariables& store = CDynamicVariables::getInstance();
    bool forceSoftware = options.forceSoftwareRender || store.getBool("ini.ForceSoftwareRender");
    if (session->chooseRenderer(this, forceSoftware))
        return true;
    compositor = session->getRenderer().get();
    software = session->isSoftware();
    gpu = dynamic_cast<CGpuRenderer*>(compositor);
    if (gpu) {
        // Composed at the stage's size like the software picture; GL scales it into place.
        if (gpu->resizeBackBuffer(stageWidth, stageHeight))
            return true;
        scaling = true;
        return false;
    }
    // Another compositor shows its picture through SDL's renderer, which a GL window may
    // not carry: the window is made again without GL (nothing has been shown yet).
    if (!sdlRenderer && makeSdlRenderer()) {
        if (!(windowStyle & STYLE_OPENGL) || createWindow(windowStyle & ~STYLE_OPENGL))
            return true;
    }
    if (!software)
        return false;
    usePartialComposing();
    // The picture keeps the stage's size and SDL scales it into the window, whatever size
    // the window has or takes: a window shrunk to the desktop still shows the whole stage.
    if (partial) {
        if (partial->resizeBackBuffer(stageWidth, stageHeight))
            return true;
        scaling = true;
    }
    return false;
}

void CMainWindow::usePartialComposing()
{
    // The window keeps the last picture in its texture, so only what changed is composed
    // and uploaded.
    partial = dynamic_cast<CGdiRenderer*>(compositor);
    // VELMORA_FULL_COMPOSE=1 composes the whole stage every frame, so the cost of a frame
    // can be compared with and without it.
    const char* full = std::getenv("VELMORA_FULL_COMPOSE");
    if (partial)
        partial->setPartialComposing(!(full && std::string_view(full) == "1"));
}

void CMainWindow::invalidatePicture()
{
    redraw.forceRedraw();
    if (partial)
        partial->invalidate();
}

MainWindowResult CMainWindow::open(unsigned extraStyle)
{
    std::vector<CInputEvent> events;
    if (loadInputFile(options.inputFile, events))
        return { MAIN_WINDOW_RAN, 2 };
    scripted = CInputSchedule(std::move(events));
    if (startSdlVideo()) {
        noDisplay = true;
        return { MAIN_WINDOW_NOT_CREATED, 1 };
    }
    videoStarted = true;
    CDynamicVariables& store = CDynamicVariables::getInstance();
    stageWidth = store.getInt("ini.Width") > 0 ? store.getInt("ini.Width") : 800;
    stageHeight = store.getInt("ini.Height") > 0 ? store.getInt("ini.Height") : 600;
    sideCut = store.getBool("ini.SideCut");
    screenSaver = isScreenSaverRun();
    session = std::make_unique<CGameSession>(options, device, static_cast<ICursor*>(this),
        [](const std::string& utf8) { SDL_SetClipboardText(utf8.c_str()); });
    // The GPU compositor comes first unless software is forced: the window is made for GL.
    const bool forceSoftware = options.forceSoftwareRender || store.getBool("ini.ForceSoftwareRender");
    const unsigned gl = forceSoftware ? 0u : unsigned(STYLE_OPENGL);
    if (createWindow(styleFromSettings(store) | extraStyle | gl) || startRenderer())
        return { MAIN_WINDOW_NOT_CREATED, 1 };
    device.openController();
    device.setForeground((SDL_GetWindowFlags(getHandle()) & SDL_WINDOW_INPUT_FOCUS) != 0);
    // Fingers are timed on the clock the frames run on.
    device.setTouch(&session->getTouch(), [] { return monotonicMilliseconds(); });
    session->getTouch().setSupported(SDL_GetNumTouchDevices() > 0);
    displayOrientation = SDL_GetDisplayOrientation(std::max(0, SDL_GetWindowDisplayIndex(getHandle())));
    registerWindowQueries(*session->getInterpreter().getModules().varLibrary, *this);
    session->setWindow(std::make_unique<CSdlWindowControl>(*this, [this] { toggleFullScreenFromScript(); }));
    redraw.forceRedraw();
    borders.loadSidePicture(store.getString("ini.SidePicture"));
    rescale();
    if (session->boot())
        return { MAIN_WINDOW_BOOT_FAILED, 1 };
    return { MAIN_WINDOW_RAN, 0 };
}

void CMainWindow::close()
{
    if (closed || !session)
        return;
    closed = true;
    session->finish();
}

int CMainWindow::runToEnd()
{
    int status = run();
    if (!options.screenshotFile.empty() && saveScreenshot(options.screenshotFile) && status == 0)
        status = 2;
    close();
    return status;
}

int CMainWindow::getClientWidth() const
{
    int w = CGameWindow::getClientWidth();
    if (getHandle())
        SDL_GetWindowSize(getHandle(), &w, nullptr);
    return w;
}

int CMainWindow::getClientHeight() const
{
    int h = CGameWindow::getClientHeight();
    if (getHandle())
        SDL_GetWindowSize(getHandle(), nullptr, &h);
    return h;
}

void CMainWindow::makeBarTextures()
{
    for (SDL_Texture*& bar : barTextures) {
        if (bar)
            SDL_DestroyTexture(bar);
        bar = nullptr;
    }
    if (gpu) {
        // GL draws the bars itself on every present, from pictures it keeps.
        std::vector<GpuBarPicture> bars;
        const BarRect rects[2] = { stageTransform.firstBar, stageTransform.secondBar };
        for (int i = 0; stageTransform.bars && i < 2; ++i) {
            auto picture = std::make_shared<CSurface>();
            if (rects[i].width <= 0 || rects[i].height <= 0
                || picture->create(rects[i].width, rects[i].height, ISurface::PIXEL_X8R8G8B8, 0))
                continue;
            picture->lock();
            if (!borders.fillBar(*picture))
                bars.push_back(GpuBarPicture { rects[i].left, rects[i].top, std::move(picture) });
        }
        gpu->setBarPictures(std::move(bars));
        return;
    }
    if (!sdlRenderer || !stageTransform.bars)
        return;
    const BarRect rects[2] = { stageTransform.firstBar, stageTransform.secondBar };
    for (int i = 0; i < 2; ++i) {
        CSurface picture;
        if (rects[i].width <= 0 || rects[i].height <= 0
            || picture.create(rects[i].width, rects[i].height, ISurface::PIXEL_X8R8G8B8, 0))
            continue;
        picture.lock();
        if (borders.fillBar(picture))
            continue;
        barTextures[i] = SDL_CreateTexture(
            sdlRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, rects[i].width, rects[i].height);
        if (!barTextures[i]) {
            logMessage(LOG_ERROR, "window: cannot make a side bar: %s", SDL_GetError());
            continue;
        }
        SDL_SetTextureBlendMode(barTextures[i], SDL_BLENDMODE_NONE);
        SDL_UpdateTexture(barTextures[i], nullptr, picture.getLine(0), picture.getPitch());
    }
}

void CMainWindow::followScreenDirection()
{
    int direction = 0;
    switch (displayOrientation) {
    case SDL_ORIENTATION_PORTRAIT:
        direction = 1;
        break;
    case SDL_ORIENTATION_LANDSCAPE_FLIPPED:
        direction = 2;
        break;
    case SDL_ORIENTATION_PORTRAIT_FLIPPED:
        direction = 3;
        break;
    case SDL_ORIENTATION_LANDSCAPE:
        break;
    default:
        // Desktops rarely know how the screen is turned (X11 never tells): the shape of the
        // window, the whole screen in full screen, says landscape or portrait.
        direction = getClientHeight() > getClientWidth() ? 1 : 0;
        break;
    }
    session->getTouch().setScreenDirection(direction);
}

void CMainWindow::rescale()
{
    device.setClientSize(getClientWidth(), getClientHeight());
    if (session)
        followScreenDirection();
    SDL_DisplayMode mode {};
    int display = getHandle() ? SDL_GetWindowDisplayIndex(getHandle()) : -1;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        refreshMilliseconds = static_cast<uint32_t>(std::max(1, 1000 / mode.refresh_rate));
    if (scaling) {
        // Composed at the stage's size; the window places and scales the picture, and the
        // mouse maps back through the same transform.
        stageTransform
            = computeStageTransform(getClientWidth(), getClientHeight(), stageWidth, stageHeight, sideCut);
        composeTransform = StageTransform();
        makeBarTextures();
        placeGpuPicture();
    } else {
        int w = compositor ? compositor->getWidth() : getClientWidth();
        int h = compositor ? compositor->getHeight() : getClientHeight();
        stageTransform = computeStageTransform(w, h, stageWidth, stageHeight, sideCut);
        composeTransform = stageTransform;
    }
    if (session) {
        session->getInterpreter().getInput().setMouseScale(stageTransform.inputScale());
        session->getInterpreter().getInput().setMouseOffset(stageTransform.offsetX, stageTransform.offsetY);
    }
    if (compositor && !scaling)
        borders.update(*compositor, stageTransform);
    needsClearedFrame = true;
    invalidatePicture();
}

void CMainWindow::onResized()
{
    rescale();
}

bool CMainWindow::handleOneEvent()
{
    SDL_Event event;
    if (!SDL_PollEvent(&event))
        return false;
    dispatchEvent(event);
    return true;
}

void CMainWindow::dispatchEvent(const SDL_Event& event)
{
    if (event.type == SDL_QUIT) {
        requestClose();
        return;
    }
    if (event.type == SDL_WINDOWEVENT)
        handleWindowEvent(event);
    if (event.type == SDL_DISPLAYEVENT && event.display.event == SDL_DISPLAYEVENT_ORIENTATION && session
        && getHandle() && static_cast<int>(event.display.display) == SDL_GetWindowDisplayIndex(getHandle())) {
        displayOrientation = event.display.data1;
        followScreenDirection();
    }
    if (event.type == SDL_KEYDOWN)
        handleKeyDown(event);
    if (!session)
        return;
    CVelmora& velmora = session->getInterpreter();
    CSdlInputDevice::EVENT_KIND kind = device.handleEvent(event, velmora.getInput());
    if (kind == CSdlInputDevice::EVENT_MOTION)
        session->getCursorState().onMouseMove(velmora.getNow());
    if (kind != CSdlInputDevice::EVENT_OTHER) {
        // The mouse cursor object and dragged sliders follow input without a tree change the
        // redraw check can see from outside the stage; an idle window gets no input events.
        redraw.forceRedraw();
        // Like any input, ends a screen-saver blanking of the desktop.
        SDL_DisableScreenSaver();
        endScreenSaverOnInput(kind, event);
    }
}

void CMainWindow::endScreenSaverOnInput(CSdlInputDevice::EVENT_KIND kind, const SDL_Event& event)
{
    if (!screenSaver)
        return;
    if (kind == CSdlInputDevice::EVENT_MOTION) {
        if (!firstMotionSeen) {
            firstMotionSeen = true;
            firstMouseX = event.motion.x;
            firstMouseY = event.motion.y;
            return;
        }
        if (event.motion.x == firstMouseX && event.motion.y == firstMouseY)
            return;
    }
    requestClose();
}

void CMainWindow::handleWindowEvent(const SDL_Event& event)
{
    if (!getHandle() || event.window.windowID != SDL_GetWindowID(getHandle()))
        return;
    CGameWindow::handleEvent(event);
    switch (event.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
        if (!windowButton(0))
            requestClose();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        // Reported after the fact: there is nothing to undo when a script takes it.
        windowButton(2);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        if (windowButton(1))
            SDL_RestoreWindow(getHandle());
        else {
            // Maximising a window means full screen.
            SDL_RestoreWindow(getHandle());
            toggleFullScreen();
        }
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        // The last picture is still in the texture: show it again without composing.
        if (texture || gpu)
            needsPresentAgain = true;
        else {
            needsClearedFrame = true;
            invalidatePicture();
        }
        break;
    default:
        break;
    }
}

void CMainWindow::handleKeyDown(const SDL_Event& event)
{
    const SDL_Keysym& key = event.key.keysym;
    bool alt = (key.mod & KMOD_ALT) != 0;
    if (!alt || event.key.repeat)
        return;
    if (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER) {
        if (!windowButton(1))
            toggleFullScreen();
    } else if (key.scancode == SDL_SCANCODE_F4) {
        if (!windowButton(0))
            requestClose();
    }
}

bool CMainWindow::windowButton(int button)
{
    return session && session->getInterpreter().onWindowButton(button);
}

void CMainWindow::toggleFullScreenFromScript()
{
    // As Alt+Enter: the software picture has no full-screen mode.
    if (!software)
        toggleFullScreen();
}

void CMainWindow::requestClose()
{
    postQuit(0);
}

void CMainWindow::updateFrame()
{
    feedScriptedInput();
    uint32_t now = fps.getFrameTime();
    // The interpreter keeps 0 for "no deadline".
    session->frame(now == 0 ? 1 : now);
    device.endSample();
    followTextInput();
    // -frames bounds a windowed run as it bounds a headless one.
    if (session->isFinished())
        requestClose();
    fps.setFreeRun(session->getInterpreter().isSkipping());
}

bool CMainWindow::refreshDue()
{
    // Skipping runs the loop unpaced; drawing every page there would hold the skip back to
    // the speed of presenting, so the picture follows at most once per display refresh and
    // the updates run on in between.
    if (!fps.isFreeRun())
        return true;
    uint32_t now = fps.getFrameTime();
    if (drawnOnce && now - lastDrawTime < refreshMilliseconds)
        return false;
    return true;
}

void CMainWindow::drawFrame()
{
    if (refreshDue())
        drawNow();
}

void CMainWindow::followTextInput()
{
    CDialogModule& dialogs = session->getDialogModule();
    if (dialogs.getOverlayGeneration() != overlayGeneration) {
        // The boxes over the stage are no part of the layer tree the redraw check watches.
        overlayGeneration = dialogs.getOverlayGeneration();
        invalidatePicture();
    }
    if (!dialogs.wantsTextInput()) {
        textInputWanted = false;
        return;
    }
    if (!textInputWanted) {
        textInputWanted = true;
        SDL_StartTextInput();
    }
    // The input method's window sits at the caret, in window pixels.
    CBox box = dialogs.getTextInputBox();
    float scale = stageTransform.identity ? 1.0f : stageTransform.scale;
    float offsetX = stageTransform.identity ? 0.0f : stageTransform.offsetX;
    float offsetY = stageTransform.identity ? 0.0f : stageTransform.offsetY;
    SDL_Rect rect { static_cast<int>(static_cast<float>(box.left) * scale + offsetX),
        static_cast<int>(static_cast<float>(box.top) * scale + offsetY),
        std::max(1, static_cast<int>(static_cast<float>(box.width) * scale)),
        std::max(1, static_cast<int>(static_cast<float>(box.height) * scale)) };
    if (rect.x != textInputRect[0] || rect.y != textInputRect[1] || rect.w != textInputRect[2]
        || rect.h != textInputRect[3]) {
        textInputRect[0] = rect.x;
        textInputRect[1] = rect.y;
        textInputRect[2] = rect.w;
        textInputRect[3] = rect.h;
        SDL_SetTextInputRect(&rect);
    }
}

void CMainWindow::drawNow()
{
    drawnOnce = true;
    lastDrawTime = fps.getFrameTime();
    presented = false;
    // A lost GL context is looked for once a frame; the next composed frame makes a new one
    // and draws everything into it.
    if (gpu && gpu->pollContextLoss())
        invalidatePicture();
    if (compositor && session && redraw.needsRedraw(session->getStage()))
        composeFrame();
    // A static stage costs neither composing nor presenting; an exposed window gets its
    // last picture again, and a window without one shows black.
    if (!presented && needsPresentAgain)
        presentAgain();
    if (!presented && needsClearedFrame)
        presentCleared();
}

void CMainWindow::composeFrame()
{
    // A video draws its frames into its picture without marking anything.
    const VelmoraLayerPtr& root = session->getStage().getRoot();
    if (partial && root && root->isBusy(false))
        partial->invalidate();
    // A frame that could not begin shows nothing: compose again on the next one.
    if (session->draw(composeTransform, borders) || (gpu && gpu->isContextLost())) {
        invalidatePicture();
        return;
    }
    redraw.composed();
    ++composedCount;
}

void CMainWindow::placeGpuPicture()
{
    if (!gpu)
        return;
    auto pixel = [](float v) { return static_cast<int>(std::lround(v)); };
    gpu->setPresentRect(pixel(stageTransform.offsetX), pixel(stageTransform.offsetY),
        pixel(static_cast<float>(stageWidth) * stageTransform.scale),
        pixel(static_cast<float>(stageHeight) * stageTransform.scale));
}

SDL_Rect CMainWindow::placedStage() const
{
    if (!scaling || stageTransform.identity)
        return SDL_Rect { 0, 0, textureWidth, textureHeight };
    auto pixel = [](float v) { return static_cast<int>(std::lround(v)); };
    return SDL_Rect { pixel(stageTransform.offsetX), pixel(stageTransform.offsetY),
        pixel(static_cast<float>(textureWidth) * stageTransform.scale),
        pixel(static_cast<float>(textureHeight) * stageTransform.scale) };
}

void CMainWindow::copyTextureToWindow()
{
    SDL_SetRenderDrawColor(sdlRenderer, 0, 0, 0, 255);
    SDL_RenderClear(sdlRenderer);
    if (scaling) {
        const BarRect rects[2] = { stageTransform.firstBar, stageTransform.secondBar };
        for (int i = 0; i < 2; ++i) {
            if (!barTextures[i])
                continue;
            SDL_Rect bar { rects[i].left, rects[i].top, rects[i].width, rects[i].height };
            SDL_RenderCopy(sdlRenderer, barTextures[i], nullptr, &bar);
        }
    }
    SDL_Rect area { 0, 0, textureWidth, textureHeight };
    SDL_Rect placed = placedStage();
    SDL_RenderCopy(sdlRenderer, texture, &area, &placed);
}

void CMainWindow::presentAgain()
{
    needsPresentAgain = false;
    if (gpu) {
        gpu->presentAgain();
        return;
    }
    if (!sdlRenderer || !texture)
        return;
    copyTextureToWindow();
    SDL_RenderPresent(sdlRenderer);
    presented = true;
    needsClearedFrame = false;
}

bool CMainWindow::captureWindow(ISurface& picture)
{
    if (gpu) {
        if (gpu->captureWindow(picture)) {
            logMessage(LOG_ERROR, "window: cannot read the window back");
            return true;
        }
        return false;
    }
    // A scaled picture is read as the whole client area shows it, bars included.
    int width = textureWidth;
    int height = textureHeight;
    if (scaling && !stageTransform.identity && sdlRenderer)
        SDL_GetRendererOutputSize(sdlRenderer, &width, &height);
    if (!sdlRenderer || !texture || picture.create(width, height, ISurface::PIXEL_X8R8G8B8, 0))
        return true;
    // What the last present drew, drawn again into the renderer's buffer and read back.
    copyTextureToWindow();
    picture.lock();
    SDL_Rect area { 0, 0, width, height };
    if (SDL_RenderReadPixels(
            sdlRenderer, &area, SDL_PIXELFORMAT_ARGB8888, picture.getLine(0), picture.getPitch())
        != 0) {
        logMessage(LOG_ERROR, "window: cannot read the window back: %s", SDL_GetError());
        return true;
    }
    return false;
}

bool CMainWindow::saveScreenshot(const std::string& path)
{
    // The last update may have ended the loop before its frame was drawn.
    if (session)
        drawNow();
    CSurface picture;
    if (captureWindow(picture)) {
        std::fprintf(stderr, "velmora: -screenshot: cannot read the window's picture back\n");
        return true;
    }
    return saveScreenshotPng(picture, path);
}

void CMainWindow::presentCleared()
{
    if (gpu) {
        // Before its first frame the back buffer is black.
        gpu->presentAgain();
        needsClearedFrame = false;
        return;
    }
    if (!sdlRenderer)
        return;
    SDL_SetRenderDrawColor(sdlRenderer, 0, 0, 0, 255);
    SDL_RenderClear(sdlRenderer);
    SDL_RenderPresent(sdlRenderer);
    needsClearedFrame = false;
}

void CMainWindow::present(ISurface& backBuffer, int left, int top, int right, int bottom)
{
    if (!sdlRenderer || backBuffer.getPixelBits() == ISurface::PIXEL_A8)
        return;
    int w = backBuffer.getWidth();
    int h = backBuffer.getHeight();
    if (!texture || textureWidth != w || textureHeight != h) {
        if (texture)
            SDL_DestroyTexture(texture);
        // B, G, R, A bytes in memory are SDL's ARGB8888 on a little-endian machine.
        texture = SDL_CreateTexture(sdlRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        textureWidth = w;
        textureHeight = h;
        if (!texture)
            return;
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        // A new texture holds nothing yet: the whole picture travels.
        left = 0;
        top = 0;
        right = w - 1;
        bottom = h - 1;
    }
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, w - 1);
    bottom = std::min(bottom, h - 1);
    backBuffer.lock();
    if (left > right || top > bottom || !backBuffer.getLine(top))
        return;
    SDL_Rect area { left, top, right - left + 1, bottom - top + 1 };
    // Only the rows of the rectangle travel; the texture keeps the rest of the last frame.
    SDL_UpdateTexture(texture, &area, backBuffer.getLine(top) + std::size_t(left) * 4, backBuffer.getPitch());
    // A scaled picture goes to the window whole, so that no seam shows where parts meet.
    if ((area.w == w && area.h == h) || (scaling && !stageTransform.identity))
        copyTextureToWindow();
    else
        SDL_RenderCopy(sdlRenderer, texture, &area, &area);
    SDL_RenderPresent(sdlRenderer);
    presented = true;
    needsClearedFrame = false;
}

void CMainWindow::showCursor(bool show)
{
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void CMainWindow::warpCursor(int clientX, int clientY)
{
    if (getHandle())
        SDL_WarpMouseInWindow(getHandle(), clientX, clientY);
}

void CMainWindow::CScriptedEvents::movePointer(int stageX, int stageY)
{
    // The file speaks in stage pixels; SDL's events in client pixels.
    const StageTransform& transform = window.stageTransform;
    float scale = transform.inputScale();
    x = static_cast<int>(static_cast<float>(stageX) / scale + transform.offsetX + 0.5f);
    y = static_cast<int>(static_cast<float>(stageY) / scale + transform.offsetY + 0.5f);
    SDL_Event e {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(window.getHandle());
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

void CMainWindow::CScriptedEvents::pressKey(int key)
{
    if (key == KEY_LBUTTON || key == KEY_RBUTTON)
        pushButton(key, true);
    else
        pushKey(key, true);
}

void CMainWindow::CScriptedEvents::releaseKey(int key)
{
    if (key == KEY_LBUTTON || key == KEY_RBUTTON)
        pushButton(key, false);
    else
        pushKey(key, false);
}

void CMainWindow::CScriptedEvents::pushButton(int key, bool down)
{
    SDL_Event e {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(window.getHandle());
    e.button.button = static_cast<Uint8>(key == KEY_LBUTTON ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // A still queued motion has not moved the device yet: the press carries the point.
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

void CMainWindow::CScriptedEvents::pushKey(int key, bool down)
{
    SDL_Event e {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(window.getHandle());
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancodeFromVirtualKey(key));
    SDL_PushEvent(&e);
}

void CMainWindow::CScriptedEvents::turnWheel(int notch)
{
    SDL_Event e {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = SDL_GetWindowID(window.getHandle());
    e.wheel.y = notch;
    SDL_PushEvent(&e);
}

void CMainWindow::CScriptedEvents::commitText(const std::string& utf8)
{
    // As SDL delivers long committed text: several events, each cut at a character boundary.
    size_t start = 0;
    while (start < utf8.size()) {
        SDL_Event e {};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(window.getHandle());
        size_t end = std::min(utf8.size(), start + sizeof(e.text.text) - 1);
        while (end > start + 1 && end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            --end;
        std::memcpy(e.text.text, utf8.data() + start, end - start);
        SDL_PushEvent(&e);
        start = end;
    }
}

void CMainWindow::CScriptedEvents::composeText(const std::string& utf8)
{
    SDL_Event e {};
    if (utf8.size() < sizeof(e.edit.text)) {
        e.type = SDL_TEXTEDITING;
        e.edit.windowID = SDL_GetWindowID(window.getHandle());
        std::strncpy(e.edit.text, utf8.c_str(), sizeof(e.edit.text) - 1);
        e.edit.start = static_cast<Sint32>(utf8.size());
    } else {
        // Too long for the plain event: the extended one, whose text the reader frees.
        e.type = SDL_TEXTEDITING_EXT;
        e.editExt.windowID = SDL_GetWindowID(window.getHandle());
        e.editExt.text = SDL_strdup(utf8.c_str());
        e.editExt.start = static_cast<Sint32>(utf8.size());
    }
    SDL_PushEvent(&e);
}

void CMainWindow::CScriptedEvents::turnScreen(int direction)
{
    static constexpr SDL_DisplayOrientation kOrientations[] = { SDL_ORIENTATION_LANDSCAPE,
        SDL_ORIENTATION_PORTRAIT, SDL_ORIENTATION_LANDSCAPE_FLIPPED, SDL_ORIENTATION_PORTRAIT_FLIPPED };
    SDL_Event e {};
    e.type = SDL_DISPLAYEVENT;
    e.display.event = SDL_DISPLAYEVENT_ORIENTATION;
    e.display.display = static_cast<Uint32>(std::max(0, SDL_GetWindowDisplayIndex(window.getHandle())));
    e.display.data1 = kOrientations[direction & 3];
    SDL_PushEvent(&e);
}

void CMainWindow::CScriptedEvents::closeWindow()
{
    // What the window manager sends for the close button.
    SDL_Event e {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(window.getHandle());
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
}

void CMainWindow::CScriptedEvents::touch(TOUCH_PHASE phase, int id, int stageX, int stageY)
{
    const StageTransform& transform = window.stageTransform;
    float scale = transform.inputScale();
    int width = std::max(1, window.getClientWidth());
    int height = std::max(1, window.getClientHeight());
    SDL_Event e {};
    e.type = phase == TOUCH_DOWN ? SDL_FINGERDOWN : phase == TOUCH_MOVE ? SDL_FINGERMOTION : SDL_FINGERUP;
    e.tfinger.windowID = SDL_GetWindowID(window.getHandle());
    // A touch device of our own number: SDL knows nothing of it, as of no scripted device.
    e.tfinger.touchId = kScriptedTouchDevice;
    e.tfinger.fingerId = id;
    e.tfinger.x = (static_cast<float>(stageX) / scale + transform.offsetX) / static_cast<float>(width);
    e.tfinger.y = (static_cast<float>(stageY) / scale + transform.offsetY) / static_cast<float>(height);
    e.tfinger.pressure = 1.0f;
    SDL_PushEvent(&e);
}

void CMainWindow::feedScriptedInput()
{
    if (scripted.isEmpty())
        return;
    CScriptedEvents events(*this);
    // Frame k of the file is the k-th update of the window, counted from 0.
    scripted.beginFrame(session->getFrameCount(), events);
    // Drain what was just queued, so this frame samples it.
    SDL_Event e;
    while (SDL_PollEvent(&e))
        dispatchEvent(e);
}

MainWindowResult runMainWindow(const LaunchOptions& options)
{
    std::string reason;
    {
        CMainWindow window(options);
        MainWindowResult result = window.open();
        if (!window.hasNoDisplay()) {
            if (result.status == MAIN_WINDOW_RAN && result.exitCode == 0)
                result.exitCode = window.runToEnd();
            return result;
        }
        reason = SDL_GetError();
    }
    // A display that is named but cannot be opened is no display: the game still plays.
    std::fprintf(stderr, "velmora: cannot open the display (%s); running headless\n", reason.c_str());
    return runHeadless(options);
}

} // namespace velmora
