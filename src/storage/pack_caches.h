// The process-wide archive cache, miss cache and alias table (private to storage/).
#pragma once

#include "storage/pack_file.h"

#include <string>

namespace velmora::pack_caches {

// Both threads (main and image loading) come through here: every call is locked.
CPackFile::CPackFileInfoPtr findArchive(const std::string& name);
// Loads (once, even when both threads ask) and enters the archive and its patches.
CPackFile::CPackFileInfoPtr loadArchive(const std::string& name, bool nested, int encoding);
bool isMiss(const std::string& name);
void addMiss(const std::string& name);
void clear();

} // namespace velmora::pack_caches
