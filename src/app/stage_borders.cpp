// The letterbox bars: made when the stage transform changes, drawn after the stage every frame.
#include "app/stage_borders.h"

#include "base/log.h"
#include "render/image_loaders.h"
#include "stage/layer.h"
#include "storage/pack_file.h"

#include <cstring>

namespace velmora {
namespace {

constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

// The side picture's pixel at (x, y) drawn over opaque black: bars are opaque, and an
// opaque bar is a plain row copy for the software compositor.
std::uint32_t pictureValue(ISurface& picture, int x, int y)
{
    const std::uint8_t* row = picture.getLine(y);
    if (!row)
        return kOpaqueBlack;
    // A one-byte grey pixel is copied into red, green and blue, so grey 0x80 gives 0xFF808080.
    if (picture.getPixelBits() == ISurface::PIXEL_A8) {
        std::uint32_t grey = row[x];
        return kOpaqueBlack | grey << 16 | grey << 8 | grey;
    }
    const std::uint8_t* p = row + std::size_t(x) * 4;
    // X8R8G8B8 ignores byte 3 and counts as fully opaque; otherwise each channel is scaled by
    // alpha with rounding, which is the same as drawing it over black: channel 200 at alpha 128
    // gives (25600 + 127) / 255 = 100.
    std::uint32_t alpha = picture.getPixelBits() == ISurface::PIXEL_X8R8G8B8 ? 255 : p[3];
    auto over = [alpha](std::uint32_t c) { return (c * alpha + 127) / 255; };
    return kOpaqueBlack | over(p[2]) << 16 | over(p[1]) << 8 | over(p[0]);
}

} // namespace

void CStageBorders::loadSidePicture(const std::string& name)
{
    // Cleared first, so an empty name or a failed load leaves no earlier picture behind and the
    // bars are plain black.
    sidePicture_.reset();
    if (name.empty())
        return;
    auto picture = std::make_shared<CSurface>();
    auto loaders = createStageImageLoaders(std::make_shared<CVelmoraPackFileFactory>());
    // A picture that loads with zero width or height is rejected like a failed load, because
    // fillBar tiles it by taking modulo its size.
    if (loaders->loadFile(*picture, name) || picture->getWidth() <= 0 || picture->getHeight() <= 0) {
        logMessage(
            LOG_ERROR, "window: the side picture %s cannot be read; the bars stay black", name.c_str());
        return;
    }
    sidePicture_ = std::move(picture);
}

bool CStageBorders::fillBar(ISurface& bar) const
{
    bar.lock();
    // Black is filled before the picture check, so a bar with no side picture is still complete
    // and returns no error.
    bar.fill(kOpaqueBlack);
    if (!sidePicture_ || sidePicture_->getWidth() <= 0 || sidePicture_->getHeight() <= 0)
        return false;
    ISurface& picture = *sidePicture_;
    picture.lock();
    int width = picture.getWidth();
    int height = picture.getHeight();
    for (int y = 0; y < bar.getHeight(); ++y) {
        std::uint8_t* row = bar.getLine(y);
        // A row the surface cannot give is an error, so makeBar logs it and drops the bar.
        if (!row)
            return true;
        for (int x = 0; x < bar.getWidth(); ++x) {
            // The picture is tiled from the bar's own top-left corner: in a bar 70 pixels wide
            // over a picture 64 wide, column 70 takes picture column 6.
            std::uint32_t value = pictureValue(picture, x % width, y % height);
            std::memcpy(row + std::size_t(x) * 4, &value, 4);
        }
    }
    return false;
}

std::shared_ptr<ILayer> CStageBorders::makeBar(IGraphicsRenderer& renderer, const BarRect& rect)
{
    if (rect.width <= 0 || rect.height <= 0)
        return nullptr;
    SurfacePtr surface = renderer.createSurface();
    std::shared_ptr<ILayer> layer = renderer.createLayer();
    // surface->create and fillBar both return true on failure, so either one drops the bar.
    if (!surface || !layer || surface->create(rect.width, rect.height, ISurface::PIXEL_X8R8G8B8, 0)
        || fillBar(*surface)) {
        logMessage(LOG_ERROR, "window: cannot make a %dx%d side bar", rect.width, rect.height);
        return nullptr;
    }
    layer->setSurface(std::move(surface));
    layer->setLeft(static_cast<float>(rect.left));
    layer->setTop(static_cast<float>(rect.top));
    return layer;
}

void CStageBorders::update(IGraphicsRenderer& renderer, const StageTransform& transform)
{
    // Both bars are dropped on every update, so a transform without bars leaves nothing to draw,
    // and a bar of zero size stays null.
    first_.reset();
    second_.reset();
    if (!transform.bars)
        return;
    first_ = makeBar(renderer, transform.firstBar);
    second_ = makeBar(renderer, transform.secondBar);
}

void CStageBorders::render()
{
    for (const std::shared_ptr<ILayer>& bar : { first_, second_ }) {
        if (!bar)
            continue;
        // An identity matrix at full opacity draws the bar at the left and top set in makeBar.
        bar->render(CMatrix2D(), 1.0f);
        bar->clearChangeFlags();
    }
}

} // namespace velmora
