// CMemory: a view on a shared, reference-counted byte buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora {

class CMemory {
public:
    using Buffer = std::shared_ptr<std::vector<uint8_t>>;

    // A new zero-filled buffer of `size` bytes. Callers check sizes that come from data
    // against the bytes that really exist before they get here.
    explicit CMemory(uint32_t size);
    CMemory(Buffer buffer, uint32_t size);
    // The view is clipped to the buffer: offset + size never exceeds its length.
    CMemory(Buffer buffer, uint32_t offset, uint32_t size);
    virtual ~CMemory() = default;

    uint8_t* data() { return buffer_->data() + offset_; }
    const uint8_t* data() const { return buffer_->data() + offset_; }
    uint32_t size() const { return size_; }
    uint32_t offset() const { return offset_; }
    const Buffer& buffer() const { return buffer_; }

    // Narrows the view (never widens it).
    void shrink(uint32_t size);

private:
    Buffer buffer_;
    uint32_t offset_ = 0;
    uint32_t size_ = 0;
};

using CMemoryPtr = std::shared_ptr<CMemory>;

} // namespace velmora
