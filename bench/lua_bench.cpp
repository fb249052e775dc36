// The Lua bridge's two hot paths: a `calllua` round trip (parameters to a table, the call,
// a result back into a variable) and the per-frame hook with an empty function.
#include "input/input_script.h"
#include "render/null/null_renderer.h"
#include "script/lua/lua_bridge.h"
#include "script/velmora.h"
#include "stage/stage_module.h"

#include <benchmark/benchmark.h>
#include <string>

namespace velmora {
namespace {

struct CBench {
    CScriptedInputDevice device;
    CVelmora velmora { device };
    CLua* lua = nullptr;

    explicit CBench(benchmark::State& state)
    {
        CStageModule& stage = installStageModule(velmora, std::make_shared<CNullRenderer>());
        lua = &installLuaModule(velmora, stage.getStage());
        velmora.getScriptCache().setFileReader([](const std::string& name, std::string& contents) {
            if (name != "main.iet")
                return true;
            contents
                = "[lua]function empty(e) end\n"
                  "function echo(e, p) last = p.a .. p.b end\n"
                  "function answer(e, p) e:tag{\"var\", name = \"f.out\", data = p.a .. p.b} end[/lua][stop]";
            return false;
        });
        if (velmora.initialize(false))
            state.SkipWithError("boot failed");
    }
};

void BM_CallLuaRoundTrip(benchmark::State& state)
{
    CBench bench(state);
    CScriptBlock block("calllua", { { "function", "answer" }, { "a", "12" }, { "b", "34" } }, 1);
    for (auto _ : state) {
        CScriptBlock copy = block;
        bench.velmora.runTag(copy, false);
    }
    if (bench.velmora.getVariables().getString("f.out") != "1234")
        state.SkipWithError("the function did not answer");
}
BENCHMARK(BM_CallLuaRoundTrip);

// The bridge alone: parameters to a table, the call, a value computed from them.
void BM_CallFunctionRoundTrip(benchmark::State& state)
{
    CBench bench(state);
    const CScriptBlock::Params params = { { "function", "echo" }, { "a", "12" }, { "b", "34" } };
    for (auto _ : state) {
        if (bench.lua->callFunction("echo", params))
            state.SkipWithError(bench.lua->getResultText().c_str());
    }
}
BENCHMARK(BM_CallFunctionRoundTrip);

// The peer: the same tag dispatch with a do-nothing handler instead of Lua.
void BM_TagDispatchPeer(benchmark::State& state)
{
    CBench bench(state);
    bench.velmora.registerTag("nothing", [](CVelmora&, CScriptBlock&, bool) {});
    CScriptBlock block("nothing", { { "function", "answer" }, { "a", "12" }, { "b", "34" } }, 1);
    for (auto _ : state) {
        CScriptBlock copy = block;
        bench.velmora.runTag(copy, false);
    }
}
BENCHMARK(BM_TagDispatchPeer);

void BM_EmptyEnterFrameHook(benchmark::State& state)
{
    CBench bench(state);
    std::string error;
    const std::string hook = "empty";
    for (auto _ : state) {
        if (bench.lua->callHook(hook, error))
            state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_EmptyEnterFrameHook);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
