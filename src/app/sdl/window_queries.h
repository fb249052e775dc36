// The `var` engine queries a real window answers: fullscreen and minimize.
#pragma once

namespace velmora {

class CGameWindow;
class CVarLibrary;

// Installs the answers; the window must outlive the interpreter that owns the library.
// Without a window (headless) the built-in answer 0 stays.
void registerWindowQueries(CVarLibrary& library, const CGameWindow& window);

} // namespace velmora
