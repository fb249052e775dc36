// The SDL window's OpenGL context.
#include "app/sdl/sdl_gl_context.h"

#include <SDL.h>

namespace velmora {

void setSdlGlAttributes()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

std::shared_ptr<CSdlGlContext> CSdlGlContext::create(
    SDL_Window* window, std::function<void()> onSwap, std::string& why)
{
    if (!window) {
        why = "no window";
        return nullptr;
    }
    auto made = std::shared_ptr<CSdlGlContext>(new CSdlGlContext());
    made->window_ = window;
    made->onSwap_ = std::move(onSwap);
    if (made->makeContext(why))
        return nullptr;
    return made;
}

bool CSdlGlContext::makeContext(std::string& why)
{
    // Reset notification first, so that a lost device shows in glGetGraphicsResetStatus;
    // a driver that cannot give it gets a plain context.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
    SDL_GLContext context = SDL_GL_CreateContext(window_);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
    if (!context)
        context = SDL_GL_CreateContext(window_);
    if (!context) {
        why = SDL_GetError();
        return true;
    }
    context_ = context;
    // The frame pacer already holds the frame rate; waiting for the display as well would
    // lose a refresh whenever the two drift apart.
    SDL_GL_SetSwapInterval(0);
    return false;
}

bool CSdlGlContext::recreate(std::string& why)
{
    // SDL destroys the context through the window system alone: no GL call reaches it.
    SDL_GL_MakeCurrent(window_, nullptr);
    if (context_)
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    context_ = nullptr;
    if (makeContext(why))
        return true;
    if (makeCurrent()) {
        why = SDL_GetError();
        return true;
    }
    return false;
}

CSdlGlContext::~CSdlGlContext()
{
    if (context_)
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
}

bool CSdlGlContext::makeCurrent()
{
    return SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_)) != 0;
}

int CSdlGlContext::getDrawableWidth() const
{
    int width = 0;
    SDL_GL_GetDrawableSize(window_, &width, nullptr);
    return width;
}

int CSdlGlContext::getDrawableHeight() const
{
    int height = 0;
    SDL_GL_GetDrawableSize(window_, nullptr, &height);
    return height;
}

void CSdlGlContext::swapBuffers()
{
    SDL_GL_SwapWindow(window_);
    if (onSwap_)
        onSwap_();
}

} // namespace velmora
