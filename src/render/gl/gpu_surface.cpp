// The GPU surface: CPU copy plus lazily updated texture for images; texture plus
// framebuffer object for render targets.
#include "render/gl/gpu_surface.h"

#include "base/log.h"

#include <epoxy/gl.h>

namespace velmora {
namespace {

// Images and targets of 8 bits get a one-channel R8 texture; every other format gets RGBA8, filled
// from bytes in B, G, R, A order (GL_BGRA).
GLint internalFormatOf(int pixelBits)
{
    return pixelBits == ISurface::PIXEL_A8 ? GL_R8 : GL_RGBA8;
}

// How a texture of the given pixel bits reads in a shader: an 8-bit surface is alpha only,
// and a surface without alpha is opaque whatever its fourth byte holds.
void setSampling(int pixelBits)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With only level 0 allowed, the texture is complete without mipmaps, so linear filtering
    // samples it directly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (pixelBits == ISurface::PIXEL_A8) {
        // The single red channel becomes alpha and colour reads as zero, so a shader sees black
        // with the stored coverage.
        const GLint swizzle[4] = { GL_ZERO, GL_ZERO, GL_ZERO, GL_RED };
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else if (pixelBits == ISurface::PIXEL_X8R8G8B8) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
}

} // namespace

CGpuSurface::CGpuSurface(std::shared_ptr<CGpuDevice> device)
    : device_(std::move(device))
{
}

CGpuSurface::~CGpuSurface()
{
    releaseGl();
}

void CGpuSurface::releaseGl()
{
    // Each name goes back to the device with the generation it was made in. Afterwards the surface
    // holds no names, so a second call is harmless.
    if (device_) {
        device_->releaseFramebuffer(framebuffer_, glGeneration_);
        device_->releaseTexture(texture_, glGeneration_);
        device_->releaseTexture(backCopy_, glGeneration_);
    }
    framebuffer_ = 0;
    texture_ = 0;
    backCopy_ = 0;
}

void CGpuSurface::dropStaleNames()
{
    // Does nothing unless the names come from an earlier context generation. Such names are
    // forgotten without being deleted. A render target then gets new names at its old size and
    // format.
    if (!device_ || (!texture_ && !framebuffer_ && !backCopy_) || glGeneration_ == device_->getGeneration())
        return;
    framebuffer_ = 0;
    texture_ = 0;
    backCopy_ = 0;
    if (isRenderTarget() && makeTarget()) {
        // Out of memory in the new context: the target stays without names and draws nothing.
        releaseGl();
    }
}

void CGpuSurface::touch()
{
    // The dirty flag makes the next bindableTexture upload the CPU rows; the version counts every
    // change.
    dirty_.store(true, std::memory_order_release);
    version_.fetch_add(1, std::memory_order_acq_rel);
}

// Error flag. The surface is emptied first, so a failure leaves it empty. Images keep their CPU
// rows in pixels_ and get a texture only when first bound. Render targets have no CPU rows and get
// their texture and framebuffer at once.
bool CGpuSurface::create(int width, int height, int pixelBits, int flags)
{
    releaseGl();
    pixels_.create(0, 0);
    width_ = 0;
    height_ = 0;
    pixelBits_ = PIXEL_A8R8G8B8;
    flags_ = 0;
    touch();
    if (!(flags & FLAG_RENDER_TARGET)) {
        if (pixels_.create(width, height, pixelBits, flags))
            return true;
        width_ = width;
        height_ = height;
        pixelBits_ = pixelBits;
        flags_ = pixels_.getFlags();
        return false;
    }
    if (pixelBits < PIXEL_A8 || pixelBits > PIXEL_A8R8G8B8 || width <= 0 || height <= 0 || width > MAX_SIDE
        || height > MAX_SIDE) {
        logMessage(LOG_ERROR, "gpu surface: cannot make a %dx%d render target of format %d", width, height,
            pixelBits);
        return true;
    }
    width_ = width;
    height_ = height;
    pixelBits_ = pixelBits;
    flags_ = FLAG_RENDER_TARGET;
    if (makeTarget()) {
        releaseGl();
        width_ = height_ = 0;
        pixelBits_ = PIXEL_A8R8G8B8;
        flags_ = 0;
        return true;
    }
    return false;
}

bool CGpuSurface::makeTarget()
{
    // The caller's texture and draw-framebuffer bindings are saved and restored at the end, so
    // making a target never changes what is bound. Returns an error flag.
    GLint boundTexture = 0, boundFramebuffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &boundFramebuffer);
    if (device_)
        glGeneration_ = device_->getGeneration();
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    setSampling(pixelBits_);
    // Clears errors left by earlier calls, so the check after glTexImage2D sees only its own
    // failure, such as running out of memory.
    while (glGetError() != GL_NO_ERROR) { }
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormatOf(pixelBits_), width_, height_, 0,
        pixelBits_ == PIXEL_A8 ? GL_RED : GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    const bool textureFailed = glGetError() != GL_NO_ERROR;
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!textureFailed && complete) {
        // A new target starts as transparent black, as on every other renderer.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(boundFramebuffer));
    glBindTexture(GL_TEXTURE_2D, GLuint(boundTexture));
    if (textureFailed || !complete) {
        logMessage(LOG_ERROR, "gpu surface: no %dx%d render target (out of video memory?)", width_, height_);
        return true;
    }
    return false;
}

std::uint64_t CGpuSurface::getByteSize() const
{
    // Uses 64-bit products, e.g. 800 x 600 x 4 bytes = 1,920,000.
    return std::uint64_t(width_) * std::uint64_t(height_) * std::uint64_t(getBytesPerPixel());
}

std::uint8_t* CGpuSurface::getLine(int y)
{
    // A render target has no CPU rows. Handing out a writable row marks the texture as needing an
    // upload, because the caller may write into it.
    if (isRenderTarget())
        return nullptr;
    std::uint8_t* line = pixels_.getLine(y);
    if (line)
        touch();
    return line;
}

std::int64_t CGpuSurface::getPixel(int x, int y)
{
    if (!isRenderTarget())
        return pixels_.getPixel(x, y);
    dropStaleNames();
    // Returns -1 for a point outside the surface or a target without a framebuffer.
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || !framebuffer_)
        return -1;
    GLint bound = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    std::uint8_t pixel[4] = { 0, 0, 0, 0 };
    // Pixels are read one byte at a time, with no row alignment, into the four-byte buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (pixelBits_ == PIXEL_A8)
        glReadPixels(x, y, 1, 1, GL_RED, GL_UNSIGNED_BYTE, pixel);
    else
        glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, pixel);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(bound));
    if (pixelBits_ == PIXEL_A8)
        return pixel[0];
    if (pixelBits_ == PIXEL_X8R8G8B8)
        pixel[3] = 0xFF;
    // GL_BGRA puts blue in byte 0, so the value comes out as 0xAARRGGBB. For example, an X8 pixel
    // with R 0x12, G 0x34 and B 0x56 returns 0xFF123456.
    return std::int64_t(pixel[0]) | std::int64_t(pixel[1]) << 8 | std::int64_t(pixel[2]) << 16
        | std::int64_t(pixel[3]) << 24;
}

void CGpuSurface::fill(std::uint32_t value)
{
    if (!isRenderTarget()) {
        pixels_.fill(value);
        touch();
        return;
    }
    dropStaleNames();
    if (!framebuffer_)
        return;
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    // The value is taken as 0xAARRGGBB, so 0x80FF0000 clears to (1, 0, 0, about 0.502). An 8-bit
    // target takes only the low byte, which it stores in red.
    const float scale = 1.0f / 255.0f;
    if (pixelBits_ == PIXEL_A8)
        glClearColor(float(value & 0xFF) * scale, 0, 0, 0);
    else
        glClearColor(float((value >> 16) & 0xFF) * scale, float((value >> 8) & 0xFF) * scale,
            float(value & 0xFF) * scale, float(value >> 24) * scale);
    // glClear obeys the scissor box, so the test is turned off to clear the whole target and then
    // restored.
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(bound));
    touch();
}

unsigned CGpuSurface::bindableTexture()
{
    dropStaleNames();
    // A render target or an empty surface has nothing to upload; its current texture, possibly 0,
    // is just bound.
    if (isRenderTarget() || width_ <= 0 || height_ <= 0) {
        glBindTexture(GL_TEXTURE_2D, texture_);
        return texture_;
    }
    const bool fresh = texture_ == 0;
    // The texture is made on first use and tagged with the device's current generation, so
    // dropStaleNames can tell when a new context has replaced the one that made it.
    if (fresh) {
        if (device_)
            glGeneration_ = device_->getGeneration();
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        setSampling(pixelBits_);
    } else {
        glBindTexture(GL_TEXTURE_2D, texture_);
    }
    // The whole image is sent when the texture is new or the CPU rows changed since the last
    // upload. The exchange also clears the flag.
    if (fresh || dirty_.exchange(false, std::memory_order_acq_rel)) {
        dirty_.store(false, std::memory_order_release);
        // GL reads width_ x height_ pixels, starting at row 0, with no padding between rows.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        const GLenum format = pixelBits_ == PIXEL_A8 ? GL_RED : GL_BGRA;
        const std::uint8_t* rows = pixels_.getLine(0);
        if (fresh)
            glTexImage2D(GL_TEXTURE_2D, 0, internalFormatOf(pixelBits_), width_, height_, 0, format,
                GL_UNSIGNED_BYTE, rows);
        else
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, format, GL_UNSIGNED_BYTE, rows);
        if (device_)
            device_->countUpload(getByteSize());
    }
    return texture_;
}

// The copy of the target's pixels gives a shader a texture to sample while it draws into the same
// target. Returns 0 for images and for targets without a framebuffer.
unsigned CGpuSurface::copyForReading(int x, int y, int width, int height)
{
    dropStaleNames();
    if (!isRenderTarget() || !framebuffer_)
        return 0;
    // The copy texture is allocated once at the target's full size; later calls only refresh a
    // rectangle of it.
    if (!backCopy_) {
        glGenTextures(1, &backCopy_);
        glBindTexture(GL_TEXTURE_2D, backCopy_);
        setSampling(pixelBits_);
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormatOf(pixelBits_), width_, height_, 0,
            pixelBits_ == PIXEL_A8 ? GL_RED : GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, backCopy_);
    // A zero-sized rectangle just binds the copy as it is.
    if (width > 0 && height > 0) {
        GLint bound = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        // The rectangle keeps the same coordinates in the copy as in the framebuffer, so both are
        // addressed alike.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x, y, x, y, width, height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(bound));
        if (device_)
            device_->countCopy(
                std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(getBytesPerPixel()));
    }
    return backCopy_;
}

} // namespace velmora
