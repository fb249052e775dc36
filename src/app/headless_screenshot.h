// Headless screenshots: the stage drawn by the software compositor and written as a PNG.
#pragma once

#include <memory>
#include <string>

namespace velmora {

class CGdiRenderer;
class CStage;
class CVelmora;

class CHeadlessScreenshot {
public:
    // Puts a software compositor of ini.Width x ini.Height (800 x 600 when unset) under
    // the interpreter's stage; call before initialize, which builds the tree on it.
    // Error flag, with a line on stderr.
    bool attach(CVelmora& velmora);
    // One frame as a window draws it: clear the back buffer, draw the stage.
    void renderFrame();
    // Writes the last frame as an RGB PNG (drawing one first when no frame ran).
    // Error flag, with a line on stderr.
    bool save(const std::string& path);

private:
    std::shared_ptr<CGdiRenderer> renderer_;
    CStage* stage_ = nullptr;
    long framesRendered_ = 0;
};

}  // namespace velmora
