// Headless OpenGL through EGL: a surfaceless (or 1 x 1 pbuffer) core context on the
// default device, so tests and off-screen capture need no display server.
#include "render/gl/gl_context.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace velmora {
namespace {

// Owns one EGL context and, only when the display lacks EGL_KHR_surfaceless_context, a 1 x 1
// pbuffer. open must succeed before any other method is used, and createHeadlessGlContext hands
// the object out only then.
class CEglContext : public IGlContext {
public:
    // Unbinds first, because EGL defers destroying a context or surface that is still current. A
    // display that never initialised holds nothing to release.
    ~CEglContext() override
    {
        if (display_ == EGL_NO_DISPLAY)
            return;
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_ != EGL_NO_CONTEXT)
            eglDestroyContext(display_, context_);
        if (surface_ != EGL_NO_SURFACE)
            eglDestroySurface(display_, surface_);
        // The display is left initialised: other contexts of the process may share it, and
        // EGL counts no references.
    }

    // Error flag, with the reason in why. Prefers the Mesa surfaceless platform and falls back to
    // the default display. Config, API binding and context follow in that order because
    // eglCreateContext takes the config and the API bound at that moment.
    bool open(std::string& why)
    {
        if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
            display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY)
            display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        EGLint major = 0, minor = 0;
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor)) {
            why = "no EGL display";
            // Reset so the destructor, which tests only the display, touches no display that
            // failed to initialise.
            display_ = EGL_NO_DISPLAY;
            return true;
        }
        // Without EGL_PBUFFER_BIT Mesa's surfaceless platform offers no configuration.
        const EGLint configAttributes[] = { EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
            EGL_OPENGL_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE };
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(display_, configAttributes, &config, 1, &count) || count < 1) {
            why = "no EGL configuration for OpenGL";
            return true;
        }
        if (!eglBindAPI(EGL_OPENGL_API)) {
            why = "EGL cannot bind OpenGL";
            return true;
        }
        config_ = config;
        // Packed as tens and units for createContext: EGL 1.5 becomes 15 and 1.4 becomes 14.
        eglVersion_ = major * 10 + minor;
        if (createContext()) {
            why = "no OpenGL 3.3 core context";
            return true;
        }
        // A driver with surfaceless contexts can make the context current with EGL_NO_SURFACE.
        // Others need a surface, and a 1 x 1 pbuffer is the smallest one.
        if (!epoxy_has_egl_extension(display_, "EGL_KHR_surfaceless_context")) {
            const EGLint pbufferAttributes[] = { EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE };
            surface_ = eglCreatePbufferSurface(display_, config, pbufferAttributes);
            if (surface_ == EGL_NO_SURFACE) {
                why = "no EGL pbuffer";
                return true;
            }
        }
        if (makeCurrent()) {
            why = "the EGL context cannot be made current";
            return true;
        }
        return false;
    }

    // Error flag. surface_ stays EGL_NO_SURFACE on the surfaceless path, which
    // EGL_KHR_surfaceless_context allows.
    bool makeCurrent() override { return !eglMakeCurrent(display_, surface_, surface_, context_); }

    // Keeps the display, the config and any pbuffer and replaces only the context, so the new one
    // is made with the attributes open chose.
    bool recreate(std::string& why) override
    {
        if (display_ == EGL_NO_DISPLAY) {
            why = "no EGL display";
            return true;
        }
        // EGL calls only: the old context's objects are dropped with it, never deleted.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_ != EGL_NO_CONTEXT)
            eglDestroyContext(display_, context_);
        // Cleared before creating, so a failed createContext leaves no handle the destructor would
        // destroy a second time.
        context_ = EGL_NO_CONTEXT;
        if (createContext()) {
            why = "no OpenGL 3.3 core context";
            return true;
        }
        if (makeCurrent()) {
            why = "the EGL context cannot be made current";
            return true;
        }
        return false;
    }
    // No window: size 0, and swapping does nothing, so the renderer presents with glFlush only.
    bool hasWindow() const override { return false; }
    int getDrawableWidth() const override { return 0; }
    int getDrawableHeight() const override { return 0; }
    void swapBuffers() override { }

private:
    // Error flag. Asks for reset notification first (EGL 1.5), so a lost device shows in
    // glGetGraphicsResetStatus; a driver without it gets a plain context.
    bool createContext()
    {
        // Only EGL 1.5 defines the reset-notification attribute, so an older display goes straight
        // to the plain request.
        if (eglVersion_ >= 15) {
            const EGLint robustAttributes[] = { EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY, EGL_LOSE_CONTEXT_ON_RESET, EGL_NONE };
            context_ = eglCreateContext(display_, config_, EGL_NO_CONTEXT, robustAttributes);
            if (context_ != EGL_NO_CONTEXT)
                return false;
        }
        const EGLint contextAttributes[] = { EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE };
        context_ = eglCreateContext(display_, config_, EGL_NO_CONTEXT, contextAttributes);
        return context_ == EGL_NO_CONTEXT;
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLConfig config_ = nullptr;
    int eglVersion_ = 0;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
};

} // namespace

GlContextPtr createHeadlessGlContext(std::string* why)
{
    auto context = std::make_shared<CEglContext>();
    std::string reason;
    if (context->open(reason)) {
        if (why)
            *why = reason;
        return nullptr;
    }
    return context;
}

} // namespace velmora
