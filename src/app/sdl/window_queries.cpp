// fullscreen and minimize read the window's state at the moment the script asks.
#include "app/sdl/window_queries.h"

#include "app/sdl/window.h"
#include "script/velmora.h"

#include <functional>

namespace velmora {
namespace {

// The answer goes into the variable named by `name`, as the built-in queries do.
CVarLibrary::Query windowQuery(std::function<bool()> answer)
{
    return [answer = std::move(answer)](CVelmora& velmora, const CScriptBlock& block) {
        velmora.getVariables().setInt(block.getParam("name"), answer() ? 1 : 0);
    };
}

} // namespace

void registerWindowQueries(CVarLibrary& library, const CGameWindow& window)
{
    library.setQuery("fullscreen", windowQuery([&window] { return window.isFullScreen(); }));
    library.setQuery("minimize", windowQuery([&window] { return window.isMinimized(); }));
}

} // namespace velmora
