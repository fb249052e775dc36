// The PNG loader and writer (libpng), mapping PNG colour types onto surface formats.
#pragma once

#include "render/image_loader.h"

#include <map>
#include <string>

namespace velmora {

class CPng : public IImageLoader {
public:
    // Where savePng writes: capacity doubles whenever the next block would not fit.
    // A buffer made without storage only counts the bytes.
    class COutputBuffer {
    public:
        explicit COutputBuffer(std::size_t capacity = 102400)
            : bytes_(capacity)
            , countOnly_(capacity == 0)
        {
        }

        void write(const std::uint8_t* data, std::size_t size);
        const std::uint8_t* data() const { return bytes_.data(); }
        std::size_t size() const { return written_; }
        std::size_t capacity() const { return bytes_.size(); }

    private:
        std::vector<std::uint8_t> bytes_;
        std::size_t written_ = 0;
        bool countOnly_;
    };

    void getExtensions(std::vector<std::string>& extensions) const override;
    bool decode(ISurface& surface, const std::uint8_t* data, std::size_t size) override;

    // Error flag. 8-bit PNG: RGB for PIXEL_X8R8G8B8, RGB + alpha for PIXEL_A8R8G8B8, grey
    // for PIXEL_A8; no interlacing, no row filters; level -1 is zlib's default; each text
    // entry becomes an uncompressed text chunk.
    bool savePng(
        ISurface& surface, COutputBuffer& output, int level, const std::map<std::string, std::string>& texts);
    bool savePng(ISurface& surface, COutputBuffer& output, int level);

    // For fuzzing only: with checks off, chunks whose CRC does not match are used anyway, so
    // mutated inputs reach the decoder instead of stopping at the first checksum.
    void setCrcChecks(bool on) { crcChecks_ = on; }

private:
    bool crcChecks_ = true;
};

} // namespace velmora
