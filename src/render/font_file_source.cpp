// Font files read through the engine's file factory: the adapter from CFile to IFontData.
#include "render/font.h"
#include "storage/file.h"

namespace velmora {

namespace {

class CFileFontData : public IFontData {
public:
    // open builds this only from a file that opened. The length is read once here and used for
    // every bounds check.
    explicit CFileFontData(CFilePtr file)
        : file(std::move(file))
        , length(this->file->size())
    {
    }

    // A negative length reads as an empty file, so every readAt with a nonzero count fails.
    uint64_t getSize() const override { return length < 0 ? 0 : static_cast<uint64_t>(length); }

    bool readAt(uint64_t offset, void* destination, std::size_t count) override
    {
        // This is written as count > size - offset rather than as a sum, so nothing can wrap. For
        // example, offset 10 with count 2^64 - 5 on a 100-byte file fails here.
        if (offset > getSize() || count > getSize() - offset)
            return true;
        if (file->seek(static_cast<int64_t>(offset), 0) != 0)
            return true;
        auto* bytes = static_cast<uint8_t*>(destination);
        // read may return fewer bytes than asked for, so the loop continues until every byte is
        // copied. A read of 0 fails the call, with part of destination already written.
        while (count > 0) {
            const std::size_t got = file->read(bytes, count);
            if (got == 0)
                return true;
            bytes += got;
            count -= got;
        }
        return false;
    }

private:
    CFilePtr file;
    int64_t length;
};

class CFactoryFontFileSource : public IFontFileSource {
public:
    explicit CFactoryFontFileSource(std::shared_ptr<CFileFactory> factory)
        : factory(std::move(factory))
    {
    }

    std::shared_ptr<IFontData> open(const std::string& name) override
    {
        // No factory, no file made, or open's error flag each yield none.
        CFilePtr file = factory ? factory->create() : nullptr;
        if (!file || file->open(name))
            return nullptr;
        return std::make_shared<CFileFontData>(std::move(file));
    }

private:
    std::shared_ptr<CFileFactory> factory;
};

} // namespace

std::shared_ptr<IFontFileSource> makeFontFileSource(std::shared_ptr<CFileFactory> factory)
{
    return std::make_shared<CFactoryFontFileSource>(std::move(factory));
}

} // namespace velmora
