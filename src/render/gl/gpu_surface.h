// CGpuSurface: a picture in an OpenGL texture. Images keep their pixels in a CPU copy that
// the loading thread fills and hit tests read, and travel to the texture when drawn after
// a change; render targets live only on the GPU, in a texture with a framebuffer object.
#pragma once

#include "render/gl/gpu_device.h"
#include "render/surface.h"

#include <atomic>
#include <memory>

namespace velmora {

class CGpuSurface : public ISurface {
public:
    explicit CGpuSurface(std::shared_ptr<CGpuDevice> device);
    ~CGpuSurface() override;
    CGpuSurface(const CGpuSurface&) = delete;
    CGpuSurface& operator=(const CGpuSurface&) = delete;

    // Render targets are made on the drawing thread with its context current; images
    // anywhere (their texture is made when first drawn).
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
    // Images: the CPU row, and the texture is sent again before the next draw. Render
    // targets have no rows.
    std::uint8_t* getLine(int y) override;
    // Render targets read the pixel back from the GPU (drawing thread only).
    std::int64_t getPixel(int x, int y) override;
    // Render targets are filled on the GPU.
    void fill(std::uint32_t value) override;
    void clear() override { fill(0); }
    void extendEdges() override { }

    // Images: a row to read only (no upload follows); null for render targets.
    const std::uint8_t* readLine(int y) { return isRenderTarget() ? nullptr : pixels_.getLine(y); }
    bool isRenderTarget() const { return (flags_ & FLAG_RENDER_TARGET) != 0; }
    // Counts every change of the pixels: layers that derive pictures from it (colour keys)
    // compare it.
    std::uint64_t getVersion() const { return version_.load(std::memory_order_acquire); }

    // Drawing thread only. The texture, made or brought up to date; 0 when there is none.
    unsigned bindableTexture();
    // Render targets: the framebuffer object (made again, cleared, after a lost context).
    unsigned getFramebuffer()
    {
        dropStaleNames();
        return framebuffer_;
    }
    // Render targets with alpha: a texture of the same size holding a copy of the given
    // rectangle (GL window coordinates) of the target, made on first need. 0 on failure.
    unsigned copyForReading(int x, int y, int width, int height);

private:
    void releaseGl();
    // Forgets names made in a context that was lost, without a GL call on them: an image
    // sends its CPU copy again when next drawn, a render target is made again, cleared.
    void dropStaleNames();
    void touch();
    bool makeTarget();

    std::shared_ptr<CGpuDevice> device_;
    CSurface pixels_; // images only
    std::atomic<bool> dirty_ { false };
    std::atomic<std::uint64_t> version_ { 0 };
    int width_ = 0;
    int height_ = 0;
    int pixelBits_ = PIXEL_A8R8G8B8;
    int flags_ = 0;
    unsigned texture_ = 0;
    unsigned framebuffer_ = 0;
    unsigned backCopy_ = 0;
    std::uint64_t glGeneration_ = 0; // the device's context the names above belong to
};

} // namespace velmora
