// Surfaces: the pixel buffers every picture of the stage lives in, and the memory surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmora {

class ISurface {
public:
    // Stored as B, G, R(, A) bytes: a little-endian 0xAARRGGBB. Never premultiplied.
    enum PIXEL_BITS { PIXEL_A8 = 0, PIXEL_X8R8G8B8 = 1, PIXEL_A8R8G8B8 = 2 };
    // Bit 0 of the flags: a compositor can draw into the surface.
    // FLAG_DECODER_FILLS (only for create, never kept): a decoder is about to write every row,
    // so an X8R8G8B8 surface is not filled opaque first; a picture whose data turns out to be
    // missing then costs only the rows that decoded, not the whole surface. The decoder must
    // write the fourth byte of each pixel as 0xFF or discard the surface.
    enum FLAGS { FLAG_RENDER_TARGET = 1, FLAG_DECODER_FILLS = 2 };
    // Largest width or height any surface accepts; a decoder refuses bigger images before
    // allocating, so a forged header cannot ask for gigabytes.
    static constexpr int MAX_SIDE = 16384;

    virtual ~ISurface() = default;

    // Error flag. Re-creates the pixels zeroed (X8R8G8B8: byte 3 of each pixel is 0xFF).
    // A failed create leaves an empty 0 x 0 surface without pixels.
    virtual bool create(int width, int height, int pixelBits = PIXEL_A8R8G8B8, int flags = 0) = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    virtual int getPixelBits() const = 0;
    virtual int getFlags() const = 0;
    virtual int getTextureWidth() const = 0;
    virtual int getTextureHeight() const = 0;
    virtual int getBytesPerPixel() const = 0;
    // Bytes from one row to the next.
    virtual int getPitch() const = 0;
    // Bytes per pixel x width x height: what the surface cache counts.
    virtual std::uint64_t getByteSize() const = 0;
    // Callers lock before getLine, getPixel, fill or clear.
    virtual void lock() = 0;
    // Start of row y, or null when rows are not accessible or y is outside the surface.
    virtual std::uint8_t* getLine(int y) = 0;
    // The pixel value (1 or 4 bytes, 0..0xFFFFFFFF), -1 when the pixel is not accessible.
    // Wider than the pixel so that opaque white is not mistaken for "none".
    virtual std::int64_t getPixel(int x, int y) = 0;
    // Every pixel = value (its low byte on 8-bit surfaces).
    virtual void fill(std::uint32_t value) = 0;
    // Every byte 0.
    virtual void clear() = 0;
    // Copies the last column and row into the padding of an enlarged texture.
    virtual void extendEdges() = 0;
};

using SurfacePtr = std::shared_ptr<ISurface>;

int bytesPerPixel(int pixelBits);

// A surface in process memory: one allocation, rows top to bottom without gaps.
// Its rows stay accessible with the render-target flag: the software compositor draws
// into memory surfaces.
class CSurface : public ISurface {
public:
    CSurface() = default;
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;

    bool create(int width, int height, int pixelBits = PIXEL_A8R8G8B8, int flags = 0) override;
    int getWidth() const override { return width_; }
    int getHeight() const override { return height_; }
    int getPixelBits() const override { return pixelBits_; }
    int getFlags() const override { return flags_; }
    int getTextureWidth() const override { return width_; }
    int getTextureHeight() const override { return height_; }
    int getBytesPerPixel() const override { return bytesPerPixel(pixelBits_); }
    int getPitch() const override { return width_ * getBytesPerPixel(); }
    std::uint64_t getByteSize() const override;
    void lock() override { }
    std::uint8_t* getLine(int y) override;
    std::int64_t getPixel(int x, int y) override;
    void fill(std::uint32_t value) override;
    void clear() override;
    void extendEdges() override { }

private:
    struct FreePixels {
        void operator()(std::uint8_t* pixels) const;
    };

    void reset();

    std::unique_ptr<std::uint8_t[], FreePixels> pixels_;
    int width_ = 0;
    int height_ = 0;
    int pixelBits_ = PIXEL_A8R8G8B8;
    int flags_ = 0;
};

} // namespace velmora
