// Draws the stage of a headless run in software and saves the last frame as a PNG.
#include "app/headless_screenshot.h"

#include <cstdio>
#include <fstream>

#include "app/dynamic_variables.h"
#include "render/png_loader.h"
#include "render/soft/gdi_renderer.h"
#include "script/velmora.h"
#include "stage/stage.h"

namespace velmora {

// Without a stage module, or with a module that has no stage, there is nothing to draw, and the
// error flag is set. The size falls back to 800 x 600 when either side is not positive, as in
// stageSizeFromSettings.
bool CHeadlessScreenshot::attach(CVelmora& velmora)
{
    IStageModule* module = velmora.getModules().stage.get();
    stage_ = module ? module->getStage() : nullptr;
    if (!stage_) {
        std::fprintf(stderr, "velmora: -screenshot: this build has no stage to draw\n");
        return true;
    }
    const CDynamicVariables& store = CDynamicVariables::getInstance();
    int width = store.getInt("ini.Width"), height = store.getInt("ini.Height");
    if (width <= 0 || height <= 0) {
        width = 800;
        height = 600;
    }
    renderer_ = std::make_shared<CGdiRenderer>(width, height);
    if (renderer_->initialize(nullptr)) {
        std::fprintf(stderr, "velmora: -screenshot: cannot make a %dx%d picture\n", width, height);
        return true;
    }
    stage_->setRenderer(renderer_);
    return false;
}

void CHeadlessScreenshot::renderFrame()
{
    // Does nothing until attach has set both the renderer and the stage.
    if (!renderer_ || !stage_)
        return;
    renderer_->beginFrame();
    // Draws to the back buffer, which captureScreen later reads, and clears it first so no earlier
    // frame shows through.
    renderer_->setRenderTarget(nullptr);
    renderer_->setTargetMode(0);
    renderer_->clear();
    stage_->render();
    renderer_->endFrame();
    // save checks this count to know whether any picture exists yet.
    ++framesRendered_;
}

bool CHeadlessScreenshot::save(const std::string& path)
{
    // A run that ended before its first frame still shows the stage it built.
    if (framesRendered_ == 0)
        renderFrame();
    CSurface picture;
    CPng png;
    CPng::COutputBuffer output;
    // A missing renderer, a failed capture and a failed encode all give the same message.
    if (!renderer_ || renderer_->captureScreen(picture) || png.savePng(picture, output, -1)) {
        std::fprintf(stderr, "velmora: -screenshot: cannot encode the picture\n");
        return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(output.data()), std::streamsize(output.size()));
    // The stream is closed before it is checked, so an error while flushing is reported as a
    // failed write.
    out.close();
    if (!out) {
        std::fprintf(stderr, "velmora: -screenshot: cannot write %s\n", path.c_str());
        return true;
    }
    return false;
}

}  // namespace velmora
