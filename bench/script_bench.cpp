// Script speed: parsing throughput on a large Shift_JIS script, and expression evaluations.
#include "script/script_cache.h"
#include "script/variable_store.h"

#include <benchmark/benchmark.h>
#include <string>

namespace velmora {
namespace {

// A script of about `size` bytes with the usual mix: labels, tags with parameters, text
// lines in Shift_JIS (some with trail bytes '\' and '['), click waits and comments.
std::string generateScript(std::size_t size)
{
    const char* const pieces[] = {
        "*scene_start\n",
        "[lyc id=bg file=\"image\\bg01.png\" left=0 top=0]\n",
        "[trans time=500 type=1]\n",
        "\x81\x75\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x41\x83\x5C\x83\x74\x83\x42\x81\x76@\n",
        "\x8D\xA1\x93\xFA\x82\xCD\x82\xA2\x82\xA2\x93\x56\x8B\x43\x82\xBE\x82\xCB\x81\x42[r]\n",
        "; a comment line about the scene\n",
        "[splay file=\"bgm\\theme.ogg\" loop=1 volume=80]\n",
        "[if estimate=$f.flag==1]\x83\x5B\x83\x8D[else]\x82\xA0[/if]\n",
        "\x81\x40\x81\x40\x96\xBC\x91\x4F\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82"
        "\xA2[p]\n",
        "[var name=f.count data=$f.count+1]\n",
    };
    std::string script;
    script.reserve(size + 256);
    while (script.size() < size) {
        for (const char* piece : pieces)
            script += piece;
    }
    return script;
}

void BM_ParseScript(benchmark::State& state)
{
    const std::string script = generateScript(10 * 1024 * 1024);
    for (auto _ : state) {
        CParsedScript parsed = parseScript(script, nullptr, 0);
        benchmark::DoNotOptimize(parsed.blocks.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size()));
}
BENCHMARK(BM_ParseScript)->Unit(benchmark::kMillisecond);

void BM_EvaluateIndexedName(benchmark::State& state)
{
    CVelmoraVariables store;
    store.addQuoteChar('\'');
    store.setInt("f.i", 3);
    store.setInt("f.item3", 40);
    for (auto _ : state) {
        std::optional<CVariant> value = store.evaluate("f.item(f.i)+1");
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateIndexedName);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
