// CImageLoaders: the loader set that finds a file's decoder by extension, content and name.
#pragma once

#include "render/image_loader.h"

namespace velmora {

class CFileFactory;

class CImageLoaders : public IImageLoader {
public:
    explicit CImageLoaders(std::shared_ptr<CFileFactory> factory)
        : factory_(std::move(factory))
    {
    }

    void getExtensions(std::vector<std::string>& extensions) const override { extensions.clear(); }
    // Every registered loader in order; the first that decodes wins.
    bool decode(ISurface& surface, const std::uint8_t* data, std::size_t size) override;
    // Appends the loader unless it is already there; error flag only for a null loader.
    virtual bool addLoader(ImageLoaderPtr loader);
    // Error flag. The name's own extension first, then every loader on the content, then
    // the name with each loader's extensions appended (bg01 -> bg01.png, bg01.PNG, ...).
    virtual bool loadFile(ISurface& surface, const std::string& name);

    const std::vector<ImageLoaderPtr>& getLoaders() const { return loaders_; }

private:
    bool decodeByExtension(
        ISurface& surface, const std::vector<std::uint8_t>& bytes, const std::string& extension);
    bool loadByProbing(ISurface& surface, const std::string& name);
    bool readFile(const std::string& name, std::vector<std::uint8_t>& bytes);

    std::shared_ptr<CFileFactory> factory_;
    std::vector<ImageLoaderPtr> loaders_;
};

// The stage's set: PNG, JPEG and PSD (with un-matte) in this order, over `factory`.
std::shared_ptr<CImageLoaders> createStageImageLoaders(std::shared_ptr<CFileFactory> factory);

} // namespace velmora
