// State the GPU renderer shares with its surfaces: what they cost per frame, and the GL
// objects of surfaces that died on a thread where no context was current.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace velmora {

// What a frame cost that does not depend on the driver.
struct GpuFrameStats {
    std::uint64_t drawCalls = 0;
    std::uint64_t uploadedBytes = 0; // texture bytes sent from CPU copies
    std::uint64_t copiedBytes = 0; // target bytes copied for the modes that read the target
};

class CGpuDevice {
public:
    // GL names are only deleted on the drawing thread: a surface released anywhere queues
    // its objects here, and the renderer deletes them at the next frame or when it ends.
    // Names belong to the context of their generation: a name of a context that was lost
    // is dropped unseen, never deleted in the new one (which hands out the same numbers).
    void releaseTexture(unsigned name, std::uint64_t generation);
    void releaseFramebuffer(unsigned name, std::uint64_t generation);
    // Deletes what was queued; the context must be current.
    void deleteReleased();
    // The context went away: queued and later names are dropped unseen.
    void markGone();
    // The context was lost and another takes its place: every name made so far is stale.
    void abandonContext();
    // The context the names made now belong to.
    std::uint64_t getGeneration() const;

    void countUpload(std::uint64_t bytes);
    void countCopy(std::uint64_t bytes);
    void countDraw();
    GpuFrameStats takeFrame();
    const GpuFrameStats& getTotals() const { return totals_; }

private:
    mutable std::mutex mutex_;
    std::vector<unsigned> textures_;
    std::vector<unsigned> framebuffers_;
    bool gone_ = false;
    std::uint64_t generation_ = 1;
    GpuFrameStats frame_;
    GpuFrameStats totals_;
};

} // namespace velmora
