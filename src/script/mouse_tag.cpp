// The `mouse` tag: move, hide or auto-hide the system cursor. Registered by the game session
// in every mode; the cursor is the window's, or none in a headless run.
#include "script/mouse_tag.h"

#include "base/number.h"
#include "script/velmora.h"

#include <cmath>

namespace velmora {
namespace {

bool isOn(const CScriptBlock& block, const char* name)
{
    return block.getFlagOrOn(name);
}

void mouseTag(CVelmora& velmora, CScriptBlock& block, CCursorState& state, ICursor& cursor)
{
    CInputBase& input = velmora.getInput();
    if (block.hasParam("left") && block.hasParam("top")) {
        // Stage point to client point: the inverse of the input's transform.
        float scale = input.getMouseScale() == 0 ? 1.0f : input.getMouseScale();
        float x = static_cast<float>(atoi32(block.getParam("left"))) / scale + input.getMouseOffsetX();
        float y = static_cast<float>(atoi32(block.getParam("top"))) / scale + input.getMouseOffsetY();
        cursor.warpCursor(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    }
    if (block.hasParam("hide"))
        state.setHiddenByScript(isOn(block, "hide"));
    if (block.hasParam("autohide")) {
        int32_t ms = atoi32(block.getParam("autohide"));
        state.setAutoHide(ms > 0 ? static_cast<uint32_t>(ms) : 0u, velmora.getNow());
    }
}

} // namespace

void registerMouseTag(CVelmora& velmora, CCursorState& state)
{
    velmora.registerTag("mouse",
        [&state](CVelmora& v, CScriptBlock& block, bool) { mouseTag(v, block, state, state.getCursor()); });
}

} // namespace velmora
