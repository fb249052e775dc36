// Backing fresh memory with pages up front, implemented by the platform backend.
#pragma once

#include <cstddef>

namespace velmora {

// Asks the system to back [data, data + bytes) with writable pages now, in one go, so that
// the first writes into a freshly made surface take no page fault each. The bytes keep their
// values. Only a hint: error flag when the system would not (the pages then come on first
// use, as they always did).
bool populatePages(void* data, std::size_t bytes);

} // namespace velmora
