// The interpreter's module set, every member a do-nothing module until the session replaces it.
#include "script/velmora_modules.h"

#include "script/null_modules.h"

namespace velmora {

CVelmoraModules::CVelmoraModules()
    : stage(std::make_unique<CNullStage>())
    , sound(std::make_unique<CNullSound>())
    , video(std::make_unique<CNullVideo>())
    , http(std::make_unique<CNullHttp>())
    , dialog(std::make_unique<CNullDialog>())
    , lua(std::make_unique<CNullLua>())
    , debug(std::make_unique<CNullDebug>())
    , saveData(std::make_unique<CNullSaveData>())
    , touch(std::make_unique<CNullTouch>())
    , window(std::make_unique<CNullWindow>())
    , native(std::make_unique<CNullNative>())
{
}

CVelmoraModules::~CVelmoraModules() = default;

} // namespace velmora
