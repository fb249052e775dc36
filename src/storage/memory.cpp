// CMemory: views on shared byte buffers.
#include "storage/memory.h"

#include <algorithm>

namespace velmora {

CMemory::CMemory(uint32_t size)
    : buffer_(std::make_shared<std::vector<uint8_t>>(size))
    , size_(size)
{
}

CMemory::CMemory(Buffer buffer, uint32_t size)
    : CMemory(std::move(buffer), 0, size)
{
}

CMemory::CMemory(Buffer buffer, uint32_t offset, uint32_t size)
    : buffer_(std::move(buffer))
{
    // A null buffer is replaced by an empty one, so data() always has a vector to point into.
    if (!buffer_)
        buffer_ = std::make_shared<std::vector<uint8_t>>();
    const uint64_t length = buffer_->size();
    offset_ = static_cast<uint32_t>(std::min<uint64_t>(offset, length));
    // Clipping example: with a 10-byte buffer, offset 4 and size 100 give size 6; offset 12
    // becomes 10 with size 0.
    size_ = static_cast<uint32_t>(std::min<uint64_t>(size, length - offset_));
}

void CMemory::shrink(uint32_t size)
{
    // Asking for more than the current size keeps the current size.
    size_ = std::min(size_, size);
}

} // namespace velmora
