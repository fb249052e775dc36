// Process-wide tuning of the C allocator.
#pragma once

namespace velmora {

// Call once at process start, before the engine allocates.
void tuneAllocator();

} // namespace velmora
