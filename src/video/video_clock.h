// The clock layer videos play by: the stage's animation clock (ms), which follows the
// frame clock and stands still while animated content is paused.
#pragma once

#include <cstdint>
#include <functional>

namespace velmora {

using VideoClock = std::function<std::uint32_t()>;

} // namespace velmora
