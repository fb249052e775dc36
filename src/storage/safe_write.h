// Writing a file that a script names, kept inside one folder whatever links the game holds.
#pragma once

#include "storage/file.h"

#include <cstddef>
#include <string>

namespace velmora {

// Writes `size` bytes to `name` (game encoding, '\' or '/' separators, relative) below
// `folder` (an engine path such as the save folder). Folders on the way are created; the
// parent folder must resolve inside `folder`, so a link in the game's data cannot lead the
// write elsewhere. The bytes go to a temporary file opened with O_NOFOLLOW and are renamed
// over the name, so a reader never sees half a file and a link at the name is replaced, not
// followed. The file and then the folder are flushed to the disk before success is reported.
// Error flag: true on failure, with the reason in `error`.
bool writeFileInFolder(const std::string& folder, const std::string& name, const void* data, std::size_t size,
    std::string& error, int encoding = getFileNameEncoding());

// Removes the file `name` below `folder` under the same name rules; a link at the name is
// removed itself, never what it points to. Error flag, with the reason in `error`.
bool removeFileInFolder(const std::string& folder, const std::string& name, std::string& error,
    int encoding = getFileNameEncoding());

// Reads the whole file `name` below `folder` under the same name rules, never through a link
// at the name. Error flag, with the reason in `error`.
bool readFileInFolder(const std::string& folder, const std::string& name, std::string& bytes,
    std::string& error, int encoding = getFileNameEncoding());

} // namespace velmora
