// Reads the header and index of a ".pfs" pack archive from any byte source.
#pragma once

#include "storage/pack_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

// Random access to the bytes of an archive file (a descriptor, or memory in tests).
class IArchiveSource {
public:
    virtual ~IArchiveSource() = default;
    virtual uint64_t size() const = 0;
    // Error flag: true unless exactly `length` bytes were read.
    virtual bool readAt(uint64_t offset, void* buffer, size_t length) const = 0;
};

// The reason given for an executable that carries no pack: not damage, just no data.
inline constexpr const char* kExecutableWithoutPack = "executable without a pack";

// Fills `archive` (name set by the caller) with the entries of the archive in `source`:
// finds the pack base (MZ rule), checks the version, reads the index and derives the
// content key. Every count, offset and size is checked against the source's size. Error
// flag; `reason` says why for the log line.
bool readArchiveIndex(const IArchiveSource& source, CPackFile::CPackFileInfo& archive, std::string& reason);

} // namespace velmora
