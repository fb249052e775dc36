// Registration of the `mouse` tag, which edits the session's cursor state.
#pragma once

#include "input/cursor_state.h"

namespace velmora {

class CVelmora;

// The state (and its cursor) must outlive the interpreter's use of the tag.
void registerMouseTag(CVelmora& velmora, CCursorState& state);

} // namespace velmora
