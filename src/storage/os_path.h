// The OS boundary of file names: encoding conversion and case-tolerant opening (private).
#pragma once

#include <string>

namespace velmora::os_path {

// A name in the game's file-name encoding as UTF-8; ASCII-only names pass unchanged.
std::string nameToUtf8(const std::string& name, int encoding);

// Opens an absolute UTF-8 path read-only as a regular file. When the exact path does not
// exist, each missing component is matched case-insensitively (ASCII letters) against
// its folder. A directory never opens. -1 on failure.
int openRegularFile(const std::string& path);

} // namespace velmora::os_path
