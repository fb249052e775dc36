// The headless runner: the interpreter frame by frame on a fixed clock, driven by scripted
// input, with the log, variable dump and exit save of a normal run.
#pragma once

#include "app/command_line.h"
#include "app/startup.h"

#include <cstdint>

namespace velmora {

// Frame k runs at 1000 + floor(k * 1000 / 60) ms: the clock never reads 0, which the
// interpreter keeps for "no deadline".
uint32_t headlessFrameTime(int64_t frame);

// Boots ini.Boot and runs until the status is End or options.frames have run, then shuts
// down as a window close would. A malformed -input file stops the run before the first
// frame with exit status 2; a boot failure reports MAIN_WINDOW_BOOT_FAILED.
MainWindowResult runHeadless(const LaunchOptions& options);

} // namespace velmora
