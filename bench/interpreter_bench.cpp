// Blocks per second of a [loop] of var assignments run in skip mode through the real
// dispatch (block copy, `$` expansion, registry lookup, read table).
#include "input/input_script.h"
#include "script/velmora.h"

#include <benchmark/benchmark.h>
#include <string>

namespace velmora {
namespace {

constexpr int kIterations = 100000;
// Blocks one pass runs: the loop test, two assignments and the jump back.
constexpr int kBlocksPerIteration = 4;

std::string loopScript()
{
    return "[var name=f.i data=0]\n"
           "[loop estimate=$f.i<"
        + std::to_string(kIterations)
        + "]\n"
          "[var name=f.i data=$f.i+1]\n"
          "[var name=f.last data=$f.i]\n"
          "[/loop]\n"
          "[stop]\n";
}

void BM_SkipThroughVarLoop(benchmark::State& state)
{
    CScriptedInputDevice device;
    CVelmora velmora(device);
    std::string script = loopScript();
    velmora.getScriptCache().setFileReader([&](const std::string& name, std::string& contents) {
        if (name != "main.iet")
            return true;
        contents = script;
        return false;
    });
    if (velmora.initialize(false)) {
        state.SkipWithError("boot failed");
        return;
    }
    velmora.setSkipUnread(true);
    velmora.setCommandSkip(true, true);
    uint32_t now = 1000;
    for (auto _ : state) {
        velmora.jumpTo("", "main.iet");
        velmora.update(now += 16);
        if (velmora.getVariables().getInt("f.i") != kIterations)
            state.SkipWithError("the loop did not finish in one frame");
    }
    state.SetItemsProcessed(state.iterations() * kIterations * kBlocksPerIteration);
}
BENCHMARK(BM_SkipThroughVarLoop)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
