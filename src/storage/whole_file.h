// Reading a whole text file named on the command line, bounded and never blocking.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// The largest script, ini or input file read whole. Real scripts are a few megabytes; a
// bigger file is a mistake or an attack, and reading it would cost that much memory.
constexpr std::uint64_t MAX_TEXT_FILE = 64u << 20;

// Reads the file at the OS path `path` into `contents`. Only a regular file of at most
// `limit` bytes is read: a FIFO, device or folder fails at once instead of blocking or
// growing without end. Error flag, with the reason in `error`.
bool readWholeTextFile(
    const std::string& path, std::string& contents, std::string& error, std::uint64_t limit = MAX_TEXT_FILE);

} // namespace velmora
