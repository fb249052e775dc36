// populatePages over madvise: one call maps every page of a new atlas.
#include "render/memory_pages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it with EINVAL
#endif

namespace velmora {

bool populatePages(void* data, std::size_t bytes)
{
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!data || pageSize <= 0)
        return true;
    // Whole pages inside the block only: the pages at either end may hold someone else's
    // bytes too, and a single fault each is cheap.
    const auto page = static_cast<std::uintptr_t>(pageSize);
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end <= begin)
        return false;
    return madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) != 0;
}

} // namespace velmora
