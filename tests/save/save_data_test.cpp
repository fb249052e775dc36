// CSaveData in process: the backlog hook, the retry of a failed global write and the old
// form of text-tween descriptions.
#include "input/input_script.h"
#include "render/null/null_renderer.h"
#include "save/save_data.h"
#include "stage/stage_module.h"
#include "stage/text_layer.h"
#include "support/game_runner.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class CFakeBacklog : public ISerializable {
public:
    std::vector<std::string> pages;
    void serialize(CSerializer& serializer) const override { serializer.serialize(1, pages); }
    void deserialize(CSerializer& serializer) override { serializer.deserialize(1, pages); }
};

struct Engine {
    CScriptedInputDevice device;
    CVelmora velmora { device };
    CSaveData* saveData = nullptr;

    explicit Engine(const std::filesystem::path& folder)
    {
        CVelmora::CStartup startup;
        startup.saveDataPath = folder.string();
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
        saveData->setNoSave(false);
        EXPECT_FALSE(velmora.initialize(false));
    }
};

TEST(SaveData, TheBacklogIsWrittenOnlyIntoSavesThatIncludeIt)
{
    const std::filesystem::path folder = makeTempDir("backlog");
    Engine engine(folder);
    CFakeBacklog backlog;
    backlog.pages = { "first page", "second page" };
    engine.saveData->setBacklog(&backlog);
    engine.saveData->save(true, true, "with.dat");
    engine.saveData->save(false, true, "without.dat");
    engine.saveData->flush();

    backlog.pages = { "changed" };
    ASSERT_FALSE(engine.saveData->load(false, "without.dat"));
    EXPECT_EQ(backlog.pages, std::vector<std::string> { "changed" });
    ASSERT_FALSE(engine.saveData->load(false, "with.dat"));
    EXPECT_EQ(backlog.pages, (std::vector<std::string> { "first page", "second page" }));
    // Without a backlog object the save simply has none.
    engine.saveData->setBacklog(nullptr);
    engine.saveData->save(true, true, "none.dat");
    EXPECT_FALSE(engine.saveData->load(false, "none.dat"));
}

TEST(SaveData, AFailedGlobalWriteIsRetriedByTheNextSnapshot)
{
    const std::filesystem::path folder = makeTempDir("retry");
    // The save folder is blocked by a file of that name, so the first write fails.
    const std::filesystem::path saves = folder / "saves";
    writeFile(saves, "in the way");
    Engine engine(saves);
    engine.velmora.getVariables().setString("g.flag", "on");
    engine.saveData->snapshot("", false);
    engine.saveData->flush();
    EXPECT_FALSE(std::filesystem::exists(saves / "saveg.dat"));
    std::filesystem::remove(saves);
    // Nothing changed since, yet the snapshot writes the global file that never arrived.
    engine.saveData->snapshot("", false);
    engine.saveData->flush();
    ASSERT_TRUE(std::filesystem::exists(saves / "saveg.dat"));
    // Once written, an unchanged store writes nothing more.
    std::filesystem::remove(saves / "saveg.dat");
    engine.saveData->snapshot("", false);
    engine.saveData->flush();
    EXPECT_FALSE(std::filesystem::exists(saves / "saveg.dat"));
}

// The end of a debug skip copies the state through a keyless stream and back.
TEST(SaveData, TheInMemoryRoundTripKeepsTheGame)
{
    const std::filesystem::path folder = makeTempDir("roundtrip");
    Engine engine(folder);
    engine.velmora.getVariables().setString("f.name", "akari");
    engine.velmora.getVariables().setInt("f.count", 7);
    engine.velmora.getVariables().setString("g.kept", "yes");
    engine.velmora.getMacroFiles().add("extra.iet");
    engine.saveData->roundTripStage();
    EXPECT_EQ(engine.velmora.getVariables().getString("f.name"), "akari");
    EXPECT_EQ(engine.velmora.getVariables().getInt("f.count"), 7);
    EXPECT_EQ(engine.velmora.getVariables().getString("g.kept"), "yes");
    EXPECT_EQ(engine.velmora.getMacroFiles().files().back(), "extra.iet");
    EXPECT_EQ(engine.velmora.getCaret().file, "main.iet");
}

TEST(SaveData, TextTweenDescriptionsRoundTripAndOldDifferencesConvert)
{
    registerExtension(std::make_shared<CSaveData::CTweenInfoSerializer>());
    using CTweenInfo = CTextLayer::CTweenInfo;
    CTweenInfo info;
    info.kind = CTweenInfo::KIND_ROTATE;
    info.entire = true;
    info.ease = 7;
    info.diff = 12.5f;
    info.time = 300;
    info.delay = 20;
    info.randomDelay = true;
    info.yoyo = 2;
    info.outgoing = true;
    {
        CSerializer writer;
        writer.serialize(9, int32_t { 0 });
        writer.serialize(0, std::any(std::make_shared<CTweenInfo>(info)));
        CSerializer reader;
        ASSERT_FALSE(reader.beginRead(CSerializer::LAYOUT_TRAILER, writer.finish()));
        std::any value;
        reader.deserialize(0, value);
        auto* read = std::any_cast<std::shared_ptr<CTweenInfo>>(&value);
        ASSERT_TRUE(read && *read);
        EXPECT_EQ(**read, info);
    }
    struct OldCase {
        int32_t kind;
        int32_t raw;
        float expected;
    };
    for (OldCase c : { OldCase { CTweenInfo::KIND_ALPHA, 255, 1.0f },
             OldCase { CTweenInfo::KIND_XSCALE, (2 << 16) | 0x8000, 2.5f },
             OldCase { CTweenInfo::KIND_YSCALE, (1 << 16) | 0x4000, 1.25f },
             OldCase { CTweenInfo::KIND_LEFT, -30, -30.0f } }) {
        // An old description: no version key, the difference stored as an integer.
        CSerializer writer;
        writer.serialize(9, int32_t { 0 });
        writer.beginField(0, true);
        writer.serialize(5, c.kind);
        writer.serialize(3, c.raw);
        writer.closeScope();
        CSerializer reader;
        ASSERT_FALSE(reader.beginRead(CSerializer::LAYOUT_TRAILER, writer.finish()));
        std::any value;
        reader.deserialize(0, value);
        auto* read = std::any_cast<std::shared_ptr<CTweenInfo>>(&value);
        ASSERT_TRUE(read && *read);
        EXPECT_FLOAT_EQ((*read)->diff, c.expected) << c.kind;
    }
}

} // namespace
} // namespace velmora::test
