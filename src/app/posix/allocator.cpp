// Process-wide tuning of the C allocator.
#include "app/posix/allocator.h"

#include <malloc.h>

namespace velmora {

void tuneAllocator()
{
    // Surfaces are megabytes each and come and go with every transition. glibc raises its
    // mmap threshold each time such a block is freed, after which they come from the heap
    // and fragment it; a fixed threshold keeps them mapped and hands them back on free.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

} // namespace velmora
