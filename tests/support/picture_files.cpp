// PNG pictures for fixture games, and the pictures that runs write, as plain pixel values.
#include "support/picture_files.h"

#include "render/png_loader.h"
#include "render/surface.h"
#include "support/game_runner.h"

#include <gtest/gtest.h>
#include <string>

namespace velmora::test {

// Fills a fresh surface through pixel(x, y) and saves it as PNG; if creating the surface or
// encoding fails, the ASSERT fails the test and returns before anything is written to path.
void writePicture(const std::filesystem::path& path, int width, int height, int bits,
    const std::function<std::uint32_t(int x, int y)>& pixel)
{
    CSurface surface;
    // A zero (false) result from create means success, as with savePng below.
    ASSERT_FALSE(surface.create(width, height, bits, 0));
    surface.lock();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<std::uint32_t*>(surface.getLine(y))[x] = pixel(x, y);
    CPng png;
    CPng::COutputBuffer output;
    // The PNG is encoded into memory first, and its bytes then go to the file in one write.
    ASSERT_FALSE(png.savePng(surface, output, -1));
    writeFile(path, std::string(reinterpret_cast<const char*>(output.data()), output.size()));
}

std::vector<std::uint32_t> readPicture(const std::filesystem::path& path, int& width, int& height)
{
    std::string bytes = readFile(path);
    CSurface picture;
    CPng png;
    // An empty or unreadable file, a failed decode (nonzero result) or an alpha-only A8 picture
    // all give an empty vector, and width and height are then left as they were.
    if (bytes.empty()
        || png.decode(picture, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())
        || picture.getPixelBits() == ISurface::PIXEL_A8)
        return {};
    width = picture.getWidth();
    height = picture.getHeight();
    std::vector<std::uint32_t> rgb;
    picture.lock();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.push_back(static_cast<std::uint32_t>(picture.getPixel(x, y)) & 0xFFFFFFu);
    return rgb;
}

} // namespace velmora::test
