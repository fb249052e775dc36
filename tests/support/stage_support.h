// An interpreter with the real stage, as the game session installs it, for tests of the core.
#pragma once

#include "render/null/null_renderer.h"
#include "script/velmora.h"
#include "stage/stage_module.h"

#include <memory>

namespace velmora::test {

// Installs the stage (null renderer) with its tags and queries.
inline CStageModule& installTestStage(CVelmora& vm)
{
    return installStageModule(vm, std::make_shared<CNullRenderer>());
}

inline CStageModule& stageModuleOf(CVelmora& vm)
{
    return static_cast<CStageModule&>(*vm.getModules().stage);
}

} // namespace velmora::test
