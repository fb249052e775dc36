// Fuzz target: the pack-archive header and index reader over arbitrary bytes.
#include "storage/archive_reader.h"

#include <cstdint>
#include <cstring>

namespace {

// Serves the fuzzer's buffer as an archive source without copying it; it keeps only a pointer, and
// the buffer outlives it because it lives only for the one call below.
class CMemorySource : public velmora::IArchiveSource {
public:
    CMemorySource(const uint8_t* data, size_t size)
        : data_(data)
        , size_(size)
    {
    }
    uint64_t size() const override { return size_; }
    bool readAt(uint64_t offset, void* buffer, size_t length) const override
    {
        // Returns true on failure, for any read past the end. The check is length against size
        // minus offset, so the sum cannot wrap: with size 10, offset 8 and length 3, the read
        // fails.
        if (offset > size_ || length > size_ - offset)
            return true;
        if (length > 0)
            std::memcpy(buffer, data_ + offset, length);
        return false;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velmora::CPackFile::CPackFileInfo archive;
    archive.name = "fuzz.pfs";
    std::string reason;
    if (!velmora::readArchiveIndex(CMemorySource(data, size), archive, reason)) {
        // Every accepted entry must lie inside the input.
        for (const auto& [name, info] : archive.files) {
            if (info.offset > size || info.size > size - info.offset)
                __builtin_trap();
        }
    }
    return 0;
}
