// The loader set: extension first, content second, then names probed with each extension.
#include "render/image_loaders.h"

#include "base/log.h"
#include "render/jpeg_loader.h"
#include "render/png_loader.h"
#include "render/psd_loader.h"
#include "storage/file.h"
#include "storage/file_name.h"

#include <algorithm>

namespace velmora {
namespace {

// Asks the loader for its list on every call and matches case-sensitively, so "Png" matches
// neither of CPng's "png" and "PNG".
bool claims(const IImageLoader& loader, const std::string& extension)
{
    std::vector<std::string> extensions;
    loader.getExtensions(extensions);
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

} // namespace

// Duplicates are found by pointer identity. Adding the same object twice keeps one entry and still
// returns success. Two separate CPng objects are both kept.
bool CImageLoaders::addLoader(ImageLoaderPtr loader)
{
    if (!loader)
        return true;
    if (std::find(loaders_.begin(), loaders_.end(), loader) == loaders_.end())
        loaders_.push_back(std::move(loader));
    return false;
}

// Tries loaders in registration order and stops at the first that returns success; its picture is
// what the surface holds. An empty set reports failure.
bool CImageLoaders::decode(ISurface& surface, const std::uint8_t* data, std::size_t size)
{
    for (const ImageLoaderPtr& loader : loaders_)
        if (!loader->decode(surface, data, size))
            return false;
    return true;
}

// A missing factory or a failed open reports failure and leaves `bytes` as it was. Otherwise
// readWholeFile clears and refills it.
bool CImageLoaders::readFile(const std::string& name, std::vector<std::uint8_t>& bytes)
{
    CFilePtr file = factory_ ? factory_->create() : nullptr;
    if (!file || file->open(name))
        return true;
    return readWholeFile(*file, bytes);
}

bool CImageLoaders::decodeByExtension(
    ISurface& surface, const std::vector<std::uint8_t>& bytes, const std::string& extension)
{
    // With no extension this stage fails at once and loadFile falls through to content sniffing.
    if (extension.empty())
        return true;
    for (const ImageLoaderPtr& loader : loaders_)
        if (claims(*loader, extension) && !loader->decode(surface, bytes.data(), bytes.size()))
            return false;
    return true;
}

// For "bg01", CPng tries bg01.png and then bg01.PNG, then CJpg tries bg01.jpg and so on. Each read
// file is decoded only by the loader whose extension built the name, and the first success ends
// the search.
bool CImageLoaders::loadByProbing(ISurface& surface, const std::string& name)
{
    std::vector<std::uint8_t> bytes;
    for (const ImageLoaderPtr& loader : loaders_) {
        std::vector<std::string> extensions;
        loader->getExtensions(extensions);
        for (const std::string& extension : extensions)
            if (!readFile(name + "." + extension, bytes)
                && !loader->decode(surface, bytes.data(), bytes.size()))
                return false;
    }
    return true;
}

bool CImageLoaders::loadFile(ISurface& surface, const std::string& name)
{
    // The file is read once and every loader decodes the same bytes.
    std::vector<std::uint8_t> bytes;
    // An unreadable name skips both byte-based stages. A readable file that no loader decodes
    // still goes on to probing, so "x.dat" also tries "x.dat.png".
    if (!readFile(name, bytes)) {
        if (!decodeByExtension(surface, bytes, CFileName(name).getExtension()))
            return false;
        if (!decode(surface, bytes.data(), bytes.size()))
            return false;
    }
    if (!loadByProbing(surface, name))
        return false;
    // Reached only after all three stages have failed.
    logMessage(LOG_NOTE, "image: %s is missing or in no format we read", name.c_str());
    return true;
}

std::shared_ptr<CImageLoaders> createStageImageLoaders(std::shared_ptr<CFileFactory> factory)
{
    // The order of the addLoader calls below is the lookup order used by decode and loadByProbing.
    auto loaders = std::make_shared<CImageLoaders>(std::move(factory));
    loaders->addLoader(std::make_shared<CPng>());
    loaders->addLoader(std::make_shared<CJpg>());
    loaders->addLoader(std::make_shared<CPsdLoader>(true));
    return loaders;
}

} // namespace velmora
