// Folders the platform decides: the user's special folders and the runtime folder.
#pragma once

#include <string>

namespace velmora {

// The folder for a shell special-folder number (ini.SavePathCSIDL), as an absolute UTF-8
// path without a trailing '/': 5 documents, 26/28/35 the data home, 0 the desktop, all as
// the XDG user and base directories say. Error flag: true for other numbers or when the
// user's home is unknown.
bool getSpecialFolder(int csidl, std::string& folder);

// Where per-user lock files go: $XDG_RUNTIME_DIR when it names an absolute folder, else
// "velmora" in the user's cache folder ($XDG_CACHE_HOME or ~/.cache), made with mode 0700
// and accepted only as a real folder owned by the user; "" when there is none.
std::string getRuntimeFolder();

} // namespace velmora
