// Save and load of a large game: 10,000 variables, 2,000 stage-log records and a full
// backlog. The save's frame-thread part (state to bytes) and a whole load from the disk.
#include "input/input_script.h"
#include "render/null/null_renderer.h"
#include "save/save_data.h"
#include "script/velmora.h"
#include "stage/stage_module.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace velmora {
namespace {

// Stands in for the backlog: a thousand pages of text.
class CBigBacklog : public ISerializable {
public:
    std::vector<std::string> pages = std::vector<std::string>(1000, std::string(400, 'x'));
    void serialize(CSerializer& serializer) const override { serializer.serialize(1, pages); }
    void deserialize(CSerializer& serializer) override { serializer.deserialize(1, pages); }
};

struct CLargeGame {
    CScriptedInputDevice device;
    CVelmora velmora { device };
    CSaveData* saveData = nullptr;
    CBigBacklog backlog;
    std::string folder;

    CLargeGame()
    {
        char pattern[] = "/tmp/velmora_save_bench_XXXXXX";
        folder = ::mkdtemp(pattern) ? pattern : "/tmp";
        CVelmora::CStartup startup;
        startup.saveDataPath = folder;
        startup.encoding = 2;
        velmora.setStartup(startup);
        velmora.getScriptCache().setFileReader([](const std::string& name, std::string& contents) {
            if (name != "main.iet")
                return true;
            contents = "[stop]\n";
            return false;
        });
        CStageModule& stage = installStageModule(velmora, std::make_shared<CNullRenderer>());
        saveData = &installSaveDataModule(velmora, stage, nullptr);
        saveData->setBacklog(&backlog);
        (void)velmora.initialize(false);
        for (int i = 0; i < 10000; ++i)
            velmora.getVariables().setString("f.v" + std::to_string(i), "value number " + std::to_string(i));
        CStageLog& log = stage.getStage().getStageLog();
        for (int i = 0; i < 2000; ++i) {
            const std::string id = "l" + std::to_string(i / 4);
            log.append(id,
                CScriptBlock(i % 4 == 0 ? "lyc" : "lyprop",
                    { { "id", id }, { "width", "4" }, { "height", "4" }, { "color", "ff102030" },
                        { "left", std::to_string(i) } },
                    i + 1));
        }
    }
    ~CLargeGame() { std::filesystem::remove_all(folder); }
};

void BM_SaveFrameThreadPart(benchmark::State& state)
{
    CLargeGame game;
    size_t bytes = 0;
    for (auto _ : state) {
        CSerializer serializer(1 << 20);
        game.saveData->saveState(serializer, true);
        CMemoryPtr memory = serializer.finish();
        bytes = memory ? memory->size() : 0;
        benchmark::DoNotOptimize(memory);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveFrameThreadPart)->Unit(benchmark::kMillisecond);

void BM_LoadFromDisk(benchmark::State& state)
{
    CLargeGame game;
    game.saveData->save(true, true, "big.dat");
    game.saveData->flush();
    for (auto _ : state) {
        if (game.saveData->load(false, "big.dat")) {
            state.SkipWithError("load failed");
            return;
        }
    }
}
BENCHMARK(BM_LoadFromDisk)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmora

BENCHMARK_MAIN();
