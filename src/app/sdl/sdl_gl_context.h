// An OpenGL 3.3 core context of an SDL window, for the GPU compositor.
#pragma once

#include "render/gl/gl_context.h"

#include <functional>
#include <string>

struct SDL_Window;

namespace velmora {

class CSdlGlContext : public IGlContext {
public:
    ~CSdlGlContext() override;

    // The window must have been made with SDL_WINDOW_OPENGL and the attributes of
    // setSdlGlAttributes. Null when SDL gives no context; why says what SDL said.
    static std::shared_ptr<CSdlGlContext> create(
        SDL_Window* window, std::function<void()> onSwap, std::string& why);

    bool makeCurrent() override;
    bool hasWindow() const override { return true; }
    int getDrawableWidth() const override;
    int getDrawableHeight() const override;
    void swapBuffers() override;
    bool recreate(std::string& why) override;

private:
    // Error flag: SDL's answer in why.
    bool makeContext(std::string& why);

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    std::function<void()> onSwap_;
};

// What every GL window asks of SDL before it is made: a 3.3 core context, double buffered.
void setSdlGlAttributes();

} // namespace velmora
