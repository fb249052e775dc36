// Registration of the `mouse` tag, which needs the window's cursor.
#pragma once

#include "input/cursor_state.h"

namespace velmora {

class CVelmora;

// The state and cursor must outlive the interpreter's use of the tag.
void registerMouseTag(CVelmora& velmora, CCursorState& state, ICursor& cursor);

}  // namespace velmora
