// The running kernel's version as scripts read it in s.windowsversion.
#pragma once

#include <string>

namespace velmora {

// "6.1.0-13-amd64" -> "6.1": the major and minor numbers; empty when it cannot be read.
std::string osVersion();

} // namespace velmora
