// CBinaryStream: append-only chunked writer and bounds-checked reader of bytes.
#pragma once

#include "storage/memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velmora {

class CBinaryStream {
public:
    explicit CBinaryStream(uint32_t minimumChunkSize = 1024);
    virtual ~CBinaryStream() = default;

    // Appends; data already written never moves until toMemory flattens it.
    void write(const void* bytes, uint32_t count)
    {
        // A save writes hundreds of thousands of small values: those that fit the current
        // chunk are copied here, without a call.
        if (count != 0 && count <= freeInLastChunk_) {
            std::memcpy(lastChunkData_ + usedInLastChunk_, bytes, count);
            position_ += count;
            usedInLastChunk_ += count;
            freeInLastChunk_ -= count;
            return;
        }
        writeAcrossChunks(bytes, count);
    }
    // Writing only: replaces `count` bytes already written at `position` (a count that was
    // only known once what it counts was written). Error flag: nothing is changed when the
    // range goes past what was written.
    bool overwrite(uint32_t position, const void* bytes, uint32_t count);
    // Copies `count` bytes at the position and advances. Error flag: when fewer bytes
    // remain, nothing is copied, the destination and the position stay as they were.
    bool read(void* destination, uint32_t count);
    // Reading starts over on `memory` at position 0; written chunks are dropped.
    void attach(CMemoryPtr memory);
    // Every byte written, contiguous; null when nothing was written.
    CMemoryPtr toMemory();
    void clear();

    uint32_t getPosition() const { return position_; }
    // Reading only: any value is accepted, reads past the end simply fail.
    void setPosition(uint32_t position) { position_ = position; }
    // Bytes between the read position and the end of the attached memory.
    uint32_t getRemaining() const;
    const CMemoryPtr& getCurrent() const { return current_; }

    // Sizes of the chunks written so far, oldest first (the growth policy is observable).
    std::vector<uint32_t> getChunkSizes() const;

private:
    void appendChunk(uint32_t count);
    void writeAcrossChunks(const void* bytes, uint32_t count);

    std::vector<CMemoryPtr> chunks_;
    CMemoryPtr current_;
    uint32_t minimumChunkSize_;
    uint32_t position_ = 0;
    uint32_t usedInLastChunk_ = 0;
    uint32_t freeInLastChunk_ = 0;
    uint8_t* lastChunkData_ = nullptr;
};

} // namespace velmora
