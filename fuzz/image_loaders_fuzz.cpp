// Fuzz target: finding an image's decoder: by the name's extension, by probing the content
// with every loader, and by trying each loader's extensions after a bare name.
#include "base/log.h"
#include "fuzz_folder.h"
#include "render/image_loaders.h"
#include "render/png_loader.h"
#include "render/surface.h"
#include "storage/file.h"
#include "storage/pack_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace velmora;

const std::string& folder()
{
    return fuzz::fuzzFolder("velmora-fuzz-images");
}

void put(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    fuzz::putFile(folder(), name, data, size);
}

} // namespace

// Byte 0 picks the name the file is stored under and the name asked for; the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const char* const stored[] = { "pic", "pic.png", "pic.jpg", "pic.psd", "pic.PNG", "pic.bmp" };
    static const char* const asked[] = { "pic", "pic.png", "pic.jpg", "pic.psd", "PIC", "pic.bmp", "pic." };
    setLogSink([](int, std::string_view) {});
    if (size < 1)
        return 0;
    setFileNameEncoding(FILE_NAME_SJIS);
    setCurrentFolder(folder());
    const char* storedName = stored[data[0] % 6];
    put(storedName, data + 1, size - 1);
    clearFileCaches();
    auto loaders = createStageImageLoaders(std::make_shared<CVelmoraPackFileFactory>());
    CSurface surface;
    loaders->loadFile(surface, asked[(data[0] / 6) % 7]);
    loaders->decode(surface, data + 1, size - 1);
    std::remove((folder() + "/" + storedName).c_str());
    return 0;
}
