// Save and load of a large game: 10,000 variables, 2,000 stage-log records and a full
// backlog. The save's frame-thread part (the save call up to handing the bytes to the
// writer thread, whose deflate and disk work are left out) and a whole load from the disk.
#include "input/input_script.h"
#include "render/null/null_renderer.h"
#include "save/save_data.h"
#include "script/velmora.h"
#include "stage/backlog.h"
#include "stage/stage_module.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace velmora {
namespace {

struct CLargeGame {
    CScriptedInputDevice device;
    CVelmora velmora { device };
    CSaveData* saveData = nullptr;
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
        saveData->setBacklog(&stage.getBacklog());
        (void)velmora.initialize(false);
        // A full backlog: every page holds a font change, ruby and eight lines of text.
        CMessageState::FontStack fonts(2);
        fonts[1].size = 28;
        fonts[1].face = "IPAGothic";
        for (size_t page = 0; page < CBackLog::kMaxPages; ++page) {
            CMessageState::PageLog log;
            log.emplace_back("font", CScriptBlock::Params { { "size", "28" }, { "color", "ffffff" } }, 1);
            log.emplace_back("ruby", CScriptBlock::Params { { "text", "かんじ" } }, 2);
            log.emplace_back("print", CScriptBlock::Params { { "data", "漢字" } }, 2);
            log.emplace_back("/ruby", CScriptBlock::Params {}, 2);
            for (int line = 0; line < 8; ++line)
                log.emplace_back("print",
                    CScriptBlock::Params { { "data",
                        "page " + std::to_string(page)
                            + ": a line of the story, long enough to wrap once." } },
                    line + 3);
            stage.getBacklog().addPage(fonts, log, true, "", nullptr);
        }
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
    for (auto _ : state) {
        game.saveData->save(true, true, "big.dat");
        // The writer thread's deflate, write, fsync and rename are not the frame's time.
        state.PauseTiming();
        game.saveData->flush();
        state.ResumeTiming();
    }
    state.counters["file bytes"] = static_cast<double>(std::filesystem::file_size(game.folder + "/big.dat"));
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
