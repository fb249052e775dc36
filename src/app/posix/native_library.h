// Native plug-in libraries of a game, loaded by full path from inside the game folder.
#pragma once

#include <string>

namespace velmora {

// Calls the function `method` of the shared library `module` with param as a NUL-terminated
// text and returns the text it hands back, released again through the library's "Delete".
// module is a relative UTF-8 name inside gameFolder (".so" is added when it has no
// extension); it is never looked up on the library search path. Every failure (no such
// library or function, a null answer, no "Delete") gives "". Libraries stay loaded until the
// process ends.
std::string callNativeLibrary(const std::string& gameFolder, const std::string& module,
    const std::string& method, const std::string& param);

} // namespace velmora
