// CPackContents: one archive file opened on its own (no patches, no caches), for the pack tool.
#pragma once

#include "storage/pack_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CPackContents {
public:
    CPackContents();
    ~CPackContents();
    CPackContents(const CPackContents&) = delete;
    CPackContents& operator=(const CPackContents&) = delete;

    // Reads the archive's header and index (path in UTF-8). Error flag with the reason.
    bool open(const std::string& path, std::string& error);

    // The version digit of the header (0-9).
    int getVersion() const { return version_; }
    bool isScrambled() const { return archive_.scrambled; }
    // Entry names in table order.
    const std::vector<std::string>& getNames() const { return archive_.order; }
    // Null when the archive has no such entry.
    const CPackFile::CFileInfo* find(const std::string& name) const;

    // The whole entry, descrambled. Error flag with the reason.
    bool readEntry(const std::string& name, std::string& bytes, std::string& error) const;

private:
    class CSource;
    std::unique_ptr<CSource> source_;
    CPackFile::CPackFileInfo archive_;
    int version_ = 0;
};

} // namespace velmora
