// What the GPU compositor needs of an OpenGL context, and of a window that can give one.
#pragma once

#include <memory>
#include <string>

namespace velmora {

// An OpenGL 3.3 core (or later) context. The compositor makes it current before it draws.
class IGlContext {
public:
    virtual ~IGlContext() = default;

    // Error flag.
    virtual bool makeCurrent() = 0;
    // Whether a default framebuffer (a window) stands behind the context; a context
    // without one composes off screen only (tests, capture).
    virtual bool hasWindow() const = 0;
    // The size of the default framebuffer in pixels (0 without a window).
    virtual int getDrawableWidth() const = 0;
    virtual int getDrawableHeight() const = 0;
    // Shows what was drawn into the default framebuffer.
    virtual void swapBuffers() = 0;
    // After a reset (a lost device): drops the dead context without a single GL call on it,
    // makes a new one of the same kind and makes it current. Everything the old one held is
    // gone. Error flag, with the reason in why.
    virtual bool recreate(std::string& why) = 0;
};

using GlContextPtr = std::shared_ptr<IGlContext>;

// A window that can make an OpenGL context for itself; the GPU compositor asks its window
// for one in initialize. Null when the window cannot have one (the reason is logged).
class IGlWindow {
public:
    virtual ~IGlWindow() = default;
    virtual GlContextPtr createGlContext() = 0;
};

// A context without any window or display server (EGL surfaceless, or a pbuffer when the
// driver has no surfaceless platform); null when none can be made, with the reason in why.
GlContextPtr createHeadlessGlContext(std::string* why = nullptr);

} // namespace velmora
