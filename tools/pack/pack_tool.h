// velmora-pack's commands: create (with patches and sub-archives), list, extract, verify.
#pragma once

#include <string>
#include <vector>

namespace velmora::pack_tool {

// Runs one command line (the words after the program name); returns the exit status:
// 0 done, 1 failed (the reason is on stderr), 2 bad usage.
int run(const std::vector<std::string>& words);

} // namespace velmora::pack_tool
