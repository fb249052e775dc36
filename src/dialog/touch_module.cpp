// The touch points as the Lua functions read them.
#include "dialog/touch_module.h"

namespace velmora {

std::vector<ITouchModule::CTouchPoint> CTouchModule::touchPoints()
{
    std::vector<CTouchPoint> points;
    for (const auto& [id, point] : touch.getTouchPoints())
        points.push_back({ id, static_cast<float>(point.x), static_cast<float>(point.y) });
    return points;
}

} // namespace velmora
