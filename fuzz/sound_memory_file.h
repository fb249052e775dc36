// A read-only file over the fuzz input, for the sound decoders' fuzz targets.
#pragma once

#include "storage/file.h"

#include <algorithm>
#include <cstring>

namespace velmora::fuzz {

// Serves the caller's bytes without copying them, so the data must outlive the file object.
class CInputFile : public CFile {
public:
    CInputFile(const uint8_t* data, size_t size, std::string name)
        : data_(data)
        , size_(size)
    {
        name_ = std::move(name);
    }
    bool open(const std::string&) override { return true; } // no companion files exist
    size_t read(void* buffer, size_t length) override
    {
        // at_ may lie past the end after a seek; reads there return 0 instead of touching memory.
        if (at_ >= size_)
            return 0;
        // A read is clamped to the remaining bytes: with size_ 10, at_ 8 and length 5 it copies 2
        // and returns 2.
        length = std::min(length, size_ - at_);
        std::memcpy(buffer, data_ + at_, length);
        at_ += length;
        return length;
    }
    int seek(int64_t offset, int origin) override
    {
        // Origin 0 is the start, 1 the current position, and any other value the end.
        int64_t base = origin == 0 ? 0
            : origin == 1          ? static_cast<int64_t>(at_)
                                   : static_cast<int64_t>(size_);
        // Rejects a negative target and a sum past INT64_MAX; with size_ 100, origin 2 and offset
        // -101 it returns -1. Positions past the end are allowed.
        if (offset < -base || offset > INT64_MAX - base)
            return -1;
        at_ = static_cast<size_t>(base + offset);
        return 0;
    }
    int64_t tell() override { return static_cast<int64_t>(at_); }
    int64_t size() override { return static_cast<int64_t>(size_); }
    int close() override { return 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace velmora::fuzz
