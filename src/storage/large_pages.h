// Large pages under big, freshly allocated buffers, implemented by the platform backend.
#pragma once

#include <cstddef>

namespace velmora {

// The size of a large page, and the alignment that lets a buffer of that size sit in one.
inline constexpr std::size_t kLargePageBytes = std::size_t(2) << 20;

// Asks the system to back the whole large pages inside [data, data + bytes) with large pages
// when they are first written. A parse or a load fills tens of megabytes of new memory, and
// on a virtual machine the fault of each small page costs more than filling it. Only a hint:
// error flag when the system would not (the memory then comes in small pages, as before).
bool adviseLargePages(void* data, std::size_t bytes);

} // namespace velmora
