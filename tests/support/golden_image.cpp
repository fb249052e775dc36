// Golden-image comparison: decode two PNG files and compare them exactly.
#include "golden_image.h"

#include "game_runner.h"
#include "render/png_loader.h"
#include "render/surface.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace velmora::test {
namespace {

// Returns true on failure: an empty or missing file, or a nonzero result from CPng::decode.
// Callers read true as "cannot decode".
bool decodeFile(const std::filesystem::path& path, CSurface& surface)
{
    const std::string bytes = readFile(path);
    CPng png;
    return bytes.empty()
        || png.decode(surface, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::uint32_t pixelMask(const CSurface& surface)
{
    // Picks which bits take part in the comparison: all 32 for A8R8G8B8, the low 8 for A8, and the
    // low 24 colour bits for any other format, where 0x00336699 and 0xFF336699 count as equal.
    return surface.getPixelBits() == ISurface::PIXEL_A8R8G8B8 ? 0xFFFFFFFFu
        : surface.getPixelBits() == ISurface::PIXEL_A8        ? 0xFFu
                                                              : 0xFFFFFFu;
}

} // namespace

std::filesystem::path goldenImagePath(const std::string& folder, const std::string& name)
{
    return std::filesystem::path(VELMORA_SOURCE_DIR) / "tests" / folder / "golden" / (name + ".png");
}

::testing::AssertionResult matchesGoldenImage(
    const std::filesystem::path& actual, const std::filesystem::path& golden)
{
    // The update mode copies the actual file over the golden one before any decoding, so the check
    // passes even when the actual file does not decode.
    const char* update = std::getenv("VELMORA_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(golden.parent_path());
        writeFile(golden, readFile(actual));
        return ::testing::AssertionSuccess() << "updated " << golden;
    }
    CSurface got, want;
    if (decodeFile(actual, got))
        return ::testing::AssertionFailure() << "cannot decode " << actual;
    if (decodeFile(golden, want))
        return ::testing::AssertionFailure()
            << "cannot decode " << golden << " (VELMORA_UPDATE_GOLDEN=1 writes it)";
    // Size and format are compared before the pixels, so the loop below never reads outside either
    // picture.
    if (got.getWidth() != want.getWidth() || got.getHeight() != want.getHeight()
        || got.getPixelBits() != want.getPixelBits())
        return ::testing::AssertionFailure()
            << actual << " is " << got.getWidth() << "x" << got.getHeight() << " bits " << got.getPixelBits()
            << ", golden " << want.getWidth() << "x" << want.getHeight() << " bits " << want.getPixelBits();
    // Sizes and formats are already equal here, so one mask serves both pictures.
    const std::uint32_t mask = pixelMask(want);
    long differing = 0;
    std::ostringstream first;
    for (int y = 0; y < want.getHeight(); ++y)
        for (int x = 0; x < want.getWidth(); ++x) {
            const std::int64_t a = got.getPixel(x, y) & mask, b = want.getPixel(x, y) & mask;
            if (a == b)
                continue;
            // Every difference is counted, but only the first one is described.
            if (differing++ == 0)
                first << std::hex << "first at " << std::dec << x << "," << y << ": 0x" << std::hex << a
                      << " instead of 0x" << b;
        }
    if (differing)
        return ::testing::AssertionFailure()
            << differing << " pixels differ from " << golden << "; " << first.str();
    return ::testing::AssertionSuccess();
}

} // namespace velmora::test
