// The GPU renderer's shared bookkeeping: deferred deletion of GL names and frame counters.
#include "render/gl/gpu_device.h"

#include <epoxy/gl.h>

namespace velmora {

// Name 0 means nothing was made and is skipped. A name from an older generation, or one released
// after markGone, is dropped because its context can no longer delete it.
void CGpuDevice::releaseTexture(unsigned name, std::uint64_t generation)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (name && !gone_ && generation == generation_)
        textures_.push_back(name);
}

void CGpuDevice::releaseFramebuffer(unsigned name, std::uint64_t generation)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (name && !gone_ && generation == generation_)
        framebuffers_.push_back(name);
}

// Queued names belong to the lost context and are dropped, not deleted. The raised generation
// makes later releases of old names drop as well.
void CGpuDevice::abandonContext()
{
    std::lock_guard<std::mutex> hold(mutex_);
    ++generation_;
    textures_.clear();
    framebuffers_.clear();
}

std::uint64_t CGpuDevice::getGeneration() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return generation_;
}

// The queues are taken under the lock and deleted outside it, so other threads can keep queuing
// during the GL calls. After markGone the taken names are only discarded. Framebuffers go before
// the textures attached to them.
void CGpuDevice::deleteReleased()
{
    std::vector<unsigned> textures;
    std::vector<unsigned> framebuffers;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        textures.swap(textures_);
        framebuffers.swap(framebuffers_);
        if (gone_)
            return;
    }
    if (!framebuffers.empty())
        glDeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
    if (!textures.empty())
        glDeleteTextures(GLsizei(textures.size()), textures.data());
}

void CGpuDevice::markGone()
{
    std::lock_guard<std::mutex> hold(mutex_);
    gone_ = true;
    textures_.clear();
    framebuffers_.clear();
}

void CGpuDevice::countUpload(std::uint64_t bytes)
{
    std::lock_guard<std::mutex> hold(mutex_);
    frame_.uploadedBytes += bytes;
    totals_.uploadedBytes += bytes;
}

void CGpuDevice::countCopy(std::uint64_t bytes)
{
    std::lock_guard<std::mutex> hold(mutex_);
    frame_.copiedBytes += bytes;
    totals_.copiedBytes += bytes;
}

void CGpuDevice::countDraw()
{
    std::lock_guard<std::mutex> hold(mutex_);
    ++frame_.drawCalls;
    ++totals_.drawCalls;
}

// Hands out the counts since the last call and starts a new frame, while totals_ keep growing.
GpuFrameStats CGpuDevice::takeFrame()
{
    std::lock_guard<std::mutex> hold(mutex_);
    GpuFrameStats frame = frame_;
    frame_ = GpuFrameStats();
    return frame;
}

} // namespace velmora
