// The running executable's own path, as the kernel reports it.
#pragma once

#include <string>

namespace velmora {

// The absolute path of the executable (from /proc/self/exe); "" when it cannot be read.
std::string getExecutablePath();

} // namespace velmora
