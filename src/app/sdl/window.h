// CWindow and CGameWindow: the top-level SDL window, its fitting to the desktop, full
// screen as a borderless desktop-sized window and the fixed-aspect resize.
#pragma once

#include "app/window_geometry.h"

#include <string>

// SDL stays out of this header so that code without SDL's include path can use it.
struct SDL_Window;
union SDL_Event;

namespace velmora {

class CWindow {
public:
    // Style bits of the window.
    enum STYLE : unsigned {
        STYLE_FRAMELESS = 1u << 0,
        STYLE_RESIZABLE = 1u << 1,
        STYLE_HIDDEN = 1u << 2, // created unshown (tests, and re-creation before the first frame)
        STYLE_OPENGL = 1u << 3, // drawn through an OpenGL context of its own (the GPU compositor)
    };

    CWindow() = default;
    virtual ~CWindow();
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    // Error flag: true when the outer window does not fit the screen or SDL refuses it.
    // x and y of kCentredPosition centre it; a 0 x 0 client asks for the whole screen.
    virtual bool create(int x, int y, int clientWidth, int clientHeight, const std::string& className,
        const std::string& title, unsigned style);
    void destroy();
    int getX() const { return fullScreen ? 0 : x; }
    int getY() const { return fullScreen ? 0 : y; }
    int getClientWidth() const { return clientWidth; }
    int getClientHeight() const { return clientHeight; }
    float getAspectRatio() const { return aspectRatio; }
    const std::string& getTitle() const { return title; }
    void setTitle(const std::string& utf8Title);
    const std::string& getClassName() const { return className; }
    unsigned getStyle() const { return style; }
    int getScreenWidth() const { return screen.screenWidth; }
    int getScreenHeight() const { return screen.screenHeight; }
    SDL_Window* getHandle() const { return handle; }
    // Returns true when the event was for this window and is handled completely.
    virtual bool handleEvent(const SDL_Event& event);

protected:
    // Reads the desktop size and the frame the window manager adds for the style.
    void readScreen(unsigned style);
    // Takes the frame the window manager put around the window; true when it differs from
    // the one assumed.
    bool readFrame();
    bool isFullScreenNow() const { return fullScreen; }

    ScreenFrame screen;
    int frameWidth = 0; // the window manager's frame, once a framed window has shown it
    int frameHeight = 0;
    int x = 0;
    int y = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    float aspectRatio = 1.0f;
    std::string title;
    std::string className;
    unsigned style = 0;
    SDL_Window* handle = nullptr;
    bool fullScreen = false;
};

class CGameWindow : public CWindow {
public:
    // Shrinks a client area that does not fit, keeping its aspect ratio; fails only when
    // that fails too.
    bool create(int x, int y, int clientWidth, int clientHeight, const std::string& className,
        const std::string& title, unsigned style) override;
    // Borderless at the desktop's size; the display mode never changes.
    void toggleFullScreen();
    bool isFullScreen() const { return fullScreen; }
    bool isMinimized() const;
    void minimize();
    void restore();
    bool getFixedAspect() const { return fixedAspect; }
    void setFixedAspect(bool on) { fixedAspect = on; }
    bool handleEvent(const SDL_Event& event) override;
    // Whether creation had to shrink the requested client area.
    bool wasShrunk() const { return shrunk; }

protected:
    // Called after the client area changed size (resize, full-screen switch).
    virtual void onResized() { }

private:
    void applyFixedAspect(int newWidth, int newHeight);
    // Puts the window borderless over its whole display, whether or not a window manager
    // acts on the full-screen request.
    void coverDisplay();
    void restoreWindowed();

    bool fixedAspect = false;
    bool shrunk = false;
    bool correcting = false;
    ASPECT_DRIVER aspectDriver = ASPECT_NONE;
};

} // namespace velmora
