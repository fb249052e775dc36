// CPackWriter: builds ".pfs" pack archives of every version, with the content key and scrambling.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmora {

// The newest index layout (trailer) with a content key; 9 reads the same way.
inline constexpr int kDefaultPackVersion = 8;

// Versions 4, 5, 8 and 9 XOR their contents with the SHA-1 of their own index block.
bool isScrambledPackVersion(int version);

// One file to pack: the entry name as the engine looks it up (the game's encoding, '\'
// separators) and where its bytes are on disk (a UTF-8 path).
struct CPackEntrySource {
    std::string name;
    std::string diskPath;
};

// The index block of versions 1-9 as stored: inline layout for 1-5, trailer layout for
// 6-9. Entry i lies at offsets[i] (absolute) with sizes[i] bytes; storedPath is the archive
// path each record carries (readers replace it by the name they opened).
std::string buildPackIndex(int version, const std::vector<std::string>& names,
    const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& sizes, const std::string& storedPath);

class CPackWriter {
public:
    // Called after each file: files done, files in all, bytes written so far.
    using Progress = std::function<void(size_t done, size_t total, uint64_t bytes)>;

    explicit CPackWriter(int version = kDefaultPackVersion)
        : version_(version)
    {
    }
    void setProgress(Progress progress) { progress_ = std::move(progress); }

    // Writes the archive at archivePath (UTF-8) from the entries, sorted by name byte for
    // byte, so the same files always give the same bytes. The archive appears only when
    // complete: it is written to a temporary file beside it and renamed. Error flag, with
    // the reason (the file that could not be read, a name too long for version 0, ...).
    bool write(const std::string& archivePath, std::vector<CPackEntrySource> entries, std::string& error);

private:
    int version_;
    Progress progress_;
};

} // namespace velmora
