// CBinaryStream: chunks that double as they fill, flattened once; bounds-checked reads.
#include "storage/binary_stream.h"

#include <algorithm>
#include <cstring>

namespace velmora {

// A minimum of 0 is raised to 1, so every new chunk has room for at least one byte.
CBinaryStream::CBinaryStream(uint32_t minimumChunkSize)
    : minimumChunkSize_(std::max<uint32_t>(minimumChunkSize, 1))
{
}

void CBinaryStream::appendChunk(uint32_t count)
{
    // A new chunk is twice the last one (which is full whenever a chunk is appended), or the
    // remaining count when that is larger. With the default 1024, chunks grow 1024 then 2048, and
    // a 5000-byte write into a full 2048 chunk gets 5000 rather than 4096.
    const uint32_t previous = chunks_.empty() ? 0 : usedInLastChunk_;
    const uint64_t doubled = 2ull * previous;
    const uint64_t capacity = std::max<uint64_t>({ minimumChunkSize_, count, doubled });
    chunks_.push_back(
        std::make_shared<CMemory>(static_cast<uint32_t>(std::min<uint64_t>(capacity, UINT32_MAX))));
    usedInLastChunk_ = 0;
    freeInLastChunk_ = chunks_.back()->size();
    lastChunkData_ = chunks_.back()->data();
}

void CBinaryStream::writeAcrossChunks(const void* bytes, uint32_t count)
{
    const auto* source = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        // Passing the remaining count lets the whole rest of the write fit in one new chunk.
        if (freeInLastChunk_ == 0)
            appendChunk(count);
        const uint32_t piece = std::min(count, freeInLastChunk_);
        std::memcpy(lastChunkData_ + usedInLastChunk_, source, piece);
        source += piece;
        count -= piece;
        position_ += piece;
        usedInLastChunk_ += piece;
        freeInLastChunk_ -= piece;
    }
}

bool CBinaryStream::overwrite(uint32_t position, const void* bytes, uint32_t count)
{
    // Every chunk but the last is full, so positions map onto the chunks in order.
    uint64_t written = 0;
    // Only usedInLastChunk_ counts for the last chunk; every earlier chunk is full.
    for (size_t i = 0; i < chunks_.size(); ++i)
        written += i + 1 == chunks_.size() ? usedInLastChunk_ : chunks_[i]->size();
    if (uint64_t { position } + count > written)
        return true;
    const auto* source = static_cast<const uint8_t*>(bytes);
    uint64_t chunkStart = 0;
    for (size_t i = 0; i < chunks_.size() && count > 0; ++i) {
        const uint64_t chunkEnd = chunkStart + chunks_[i]->size();
        // Chunks wholly before position are skipped, and a range crossing a boundary is split: a
        // 4-byte overwrite at 1022 with a 1024-byte first chunk puts 2 bytes in each chunk.
        if (position < chunkEnd) {
            const auto piece = static_cast<uint32_t>(std::min<uint64_t>(count, chunkEnd - position));
            std::memcpy(chunks_[i]->data() + (position - chunkStart), source, piece);
            source += piece;
            position += piece;
            count -= piece;
        }
        chunkStart = chunkEnd;
    }
    return false;
}

uint32_t CBinaryStream::getRemaining() const
{
    // No attached memory, or a position set past the end, gives 0.
    if (!current_ || position_ >= current_->size())
        return 0;
    return current_->size() - position_;
}

bool CBinaryStream::read(void* destination, uint32_t count)
{
    if (count > getRemaining())
        return true;
    // A zero-byte read succeeds even at the end or with nothing attached.
    if (count > 0)
        std::memcpy(destination, current_->data() + position_, count);
    position_ += count;
    return false;
}

void CBinaryStream::attach(CMemoryPtr memory)
{
    chunks_.clear();
    usedInLastChunk_ = 0;
    freeInLastChunk_ = 0;
    lastChunkData_ = nullptr;
    current_ = std::move(memory);
    position_ = 0;
}

CMemoryPtr CBinaryStream::toMemory()
{
    if (chunks_.empty())
        return nullptr;
    // Shrinking to the used bytes makes total exactly what was written. Setting freeInLastChunk_
    // to 0 makes the next write start a new chunk instead of writing into the buffer handed out.
    chunks_.back()->shrink(usedInLastChunk_);
    freeInLastChunk_ = 0;
    uint64_t total = 0;
    for (const CMemoryPtr& chunk : chunks_)
        total += chunk->size();
    if (total == 0)
        return nullptr;
    // A stream that fit its first chunk (save size hints see to that) is handed out as it
    // is: no second buffer, no copy. Later writes start a new chunk and never touch it.
    if (chunks_.size() == 1) {
        current_ = chunks_.front();
        return current_;
    }
    // Several chunks are copied in order into one buffer, which also becomes the memory that reads
    // use.
    auto memory = std::make_shared<CMemory>(static_cast<uint32_t>(total));
    uint8_t* target = memory->data();
    for (const CMemoryPtr& chunk : chunks_) {
        std::memcpy(target, chunk->data(), chunk->size());
        target += chunk->size();
    }
    current_ = memory;
    return memory;
}

void CBinaryStream::clear()
{
    // Unlike attach, this also drops the memory being read.
    chunks_.clear();
    current_.reset();
    position_ = 0;
    usedInLastChunk_ = 0;
    freeInLastChunk_ = 0;
    lastChunkData_ = nullptr;
}

std::vector<uint32_t> CBinaryStream::getChunkSizes() const
{
    std::vector<uint32_t> sizes;
    for (const CMemoryPtr& chunk : chunks_)
        sizes.push_back(chunk->size());
    return sizes;
}

} // namespace velmora
