// adviseLargePages over madvise(MADV_HUGEPAGE).
#include "storage/large_pages.h"

#include <cstdint>
#include <sys/mman.h>

namespace velmora {

bool adviseLargePages(void* data, std::size_t bytes)
{
    if (!data)
        return true;
    // Whole large pages inside the buffer only: the memory at either end may be someone else's.
    const auto page = static_cast<std::uintptr_t>(kLargePageBytes);
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end <= begin)
        return true;
    return madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) != 0;
}

} // namespace velmora
