// The main window's entry for start-up, free of SDL headers so the process entry can call it.
#pragma once

#include "app/command_line.h"
#include "app/startup.h"

namespace velmora {

// Opens the main window, boots, runs until it closes, then finishes as a close would.
MainWindowResult runMainWindow(const LaunchOptions& options);

} // namespace velmora
