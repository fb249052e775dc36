// Render targets whose pixels a compositor lost: a GPU context lost and made anew comes back
// with every render target cleared. Whoever keeps a picture in a render target from frame to
// frame (the stage's transition page) draws it again when the count moves.
#pragma once

#include <cstdint>

namespace velmora {

void noteRenderTargetsLost();
std::uint64_t getRenderTargetLosses();

} // namespace velmora
