// The process-wide count of render-target losses.
#include "render/target_loss.h"

#include <atomic>

namespace velmora {
namespace {

std::atomic<std::uint64_t> losses { 0 };

} // namespace

void noteRenderTargetsLost()
{
    losses.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t getRenderTargetLosses()
{
    return losses.load(std::memory_order_relaxed);
}

} // namespace velmora
