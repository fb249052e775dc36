// Reading a file whole for the decoders, and the file-based load of every loader.
#include "render/image_loader.h"

#include "base/log.h"
#include "storage/file.h"

namespace velmora {
namespace {

// The largest image file we read: an uncompressed 4-channel image at the size cap with room
// for its headers.
constexpr std::uint64_t MAX_IMAGE_FILE
    = (std::uint64_t(ISurface::MAX_SIDE) * ISurface::MAX_SIDE * 4) + (64u << 20);
constexpr std::size_t READ_CHUNK = 1u << 20;

} // namespace

bool readWholeFile(CFile& file, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    if (file.seek(0, 0) != 0)
        return true;
    // The reported size only sizes the first read; what arrives is what counts.
    const std::int64_t reported = file.size();
    std::size_t expected
        = reported > 0 && std::uint64_t(reported) <= MAX_IMAGE_FILE ? std::size_t(reported) : READ_CHUNK;
    for (;;) {
        const std::size_t before = bytes.size();
        const std::size_t want = before == 0 ? expected : READ_CHUNK;
        if (before + want > MAX_IMAGE_FILE) {
            logMessage(LOG_ERROR, "image: %s is larger than any image we accept", file.getName().c_str());
            bytes.clear();
            return true;
        }
        bytes.resize(before + want);
        const std::size_t got = file.read(bytes.data() + before, want);
        bytes.resize(before + got);
        if (got == 0)
            return false;
    }
}

bool IImageLoader::load(ISurface& surface, CFile& file)
{
    std::vector<std::uint8_t> bytes;
    if (readWholeFile(file, bytes)) {
        surface.create(0, 0);
        return true;
    }
    return decode(surface, bytes.data(), bytes.size());
}

} // namespace velmora
