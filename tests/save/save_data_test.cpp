// CSaveData in process: the backlog hook, the retry of a failed global write and the old
// form of text-tween descriptions.
#include "input/cursor_state.h"
#include "input/input_script.h"
#include "render/null/null_renderer.h"
#include "save/save_container.h"
#include "save/save_data.h"
#include "stage/stage_module.h"
#include "stage/text_layer.h"
#include "support/game_runner.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

// Stands in for the backlog. Its whole state is the page list, kept under key 1, so a load shows
// plainly whether the backlog was restored.
class CFakeBacklog : public ISerializable {
public:
    std::vector<std::string> pages;
    void serialize(CSerializer& serializer) const override { serializer.serialize(1, pages); }
    void deserialize(CSerializer& serializer) override { serializer.deserialize(1, pages); }
};

// A cursor whose show and warp calls do nothing; this is enough for a CCursorState to be built.
class CNoCursor : public ICursor {
public:
    void showCursor(bool) override { }
    void warpCursor(int, int) override { }
};

// A minimal engine that writes saves into one folder. velmora is built from device and cursor from
// noCursor, so those members are declared before them.
struct Engine {
    CScriptedInputDevice device;
    CVelmora velmora { device };
    CNoCursor noCursor;
    CCursorState cursor { noCursor };
    CStageModule* stage = nullptr;
    // Both pointers are set in the constructor from the install calls.
    CSaveData* saveData = nullptr;

    explicit Engine(const std::filesystem::path& folder)
    {
        CVelmora::CStartup startup;
        // Saves go directly into the given folder.
        startup.saveDataPath = folder.string();
        startup.encoding = 2;
        velmora.setStartup(startup);
        // The reader serves only main.iet, which holds just a stop tag. Returning true for any
        // other name reports a failure, in keeping with the false-on-success convention of the
        // other calls.
        velmora.getScriptCache().setFileReader([](const std::string& name, std::string& contents) {
            if (name != "main.iet")
                return true;
            contents = "[stop]\n";
            return false;
        });
        // The null renderer lets the stage run without a display.
        stage = &installStageModule(velmora, std::make_shared<CNullRenderer>());
        // The save module is given the stage and the cursor state; the cursor's auto-hide time is
        // saved under key 79 further down.
        saveData = &installSaveDataModule(velmora, *stage, nullptr, &cursor);
        // setNoSave(false) lets saves reach the disk.
        saveData->setNoSave(false);
        // initialize returns false on success.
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
    // The first argument of save chooses whether the backlog goes in: with.dat includes it,
    // without.dat does not.
    engine.saveData->save(true, true, "with.dat");
    engine.saveData->save(false, true, "without.dat");
    // flush waits for the queued writes, so both files exist before they are loaded.
    engine.saveData->flush();

    // The pages are changed first so that a load which restores them is visible.
    backlog.pages = { "changed" };
    ASSERT_FALSE(engine.saveData->load(false, "without.dat"));
    // Loading a save without a backlog leaves the running backlog as it is.
    EXPECT_EQ(backlog.pages, std::vector<std::string> { "changed" });
    ASSERT_FALSE(engine.saveData->load(false, "with.dat"));
    EXPECT_EQ(backlog.pages, (std::vector<std::string> { "first page", "second page" }));
    // Without a backlog object the save simply has none.
    engine.saveData->setBacklog(nullptr);
    // With no backlog object set, saving with the backlog flag must still produce a file that
    // loads.
    engine.saveData->save(true, true, "none.dat");
    EXPECT_FALSE(engine.saveData->load(false, "none.dat"));
}

TEST(SaveData, AFailedGlobalWriteIsRetriedByTheNextSnapshot)
{
    const std::filesystem::path folder = makeTempDir("retry");
    // The save folder is blocked by a file of that name, so the first write fails.
    const std::filesystem::path saves = folder / "saves";
    // writeFile puts a plain file at the saves path, so the folder cannot be created there.
    writeFile(saves, "in the way");
    Engine engine(saves);
    engine.velmora.getVariables().setString("g.flag", "on");
    // snapshot writes the global file saveg.dat, and this first attempt fails.
    engine.saveData->snapshot("", false);
    engine.saveData->flush();
    EXPECT_FALSE(std::filesystem::exists(saves / "saveg.dat"));
    // Removing the blocking file lets the next write succeed.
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

// One root key of a save file, read straight from the file.
template <class T> T readRootKey(const std::filesystem::path& file, uint32_t key)
{
    // Decodes the container, copies its body into a CMemory and reads one root field. On any
    // failure it reports through gtest and returns a value-initialized T.
    const std::string bytes = readFile(file);
    save_container::Decoded decoded;
    std::string error;
    T value {};
    if (save_container::decode(
            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), decoded, error)) {
        ADD_FAILURE() << file << ": " << error;
        return value;
    }
    // The CMemory is sized from the decoded body, so the copy fills it exactly.
    auto memory = std::make_shared<CMemory>(static_cast<uint32_t>(decoded.data.size()));
    std::copy(decoded.data.begin(), decoded.data.end(), memory->data());
    CSerializer reader;
    // The layout from the container header chooses how the serializer parses the body.
    EXPECT_FALSE(reader.beginRead(decoded.layout, memory));
    // findField returns false when the key is present. The read below runs even when the key is
    // missing.
    EXPECT_FALSE(reader.findField(key, false)) << "key " << key << " is missing from " << file;
    reader.deserialize(key, value);
    return value;
}

using Icons = std::map<std::string, std::pair<bool, std::string>>;

// Reduces each icon to its enabled flag and layer so live and stored maps compare as plain values.
Icons iconsOf(const std::map<std::string, CVelmora::CIconInfo>& icons)
{
    Icons out;
    for (const auto& [name, icon] : icons)
        out[name] = { icon.enabled, icon.layer };
    return out;
}

// Keys that live beside the recorded tags: each is written under its number, comes back on
// load (even where a reset leaves the running value alone), and is written the same again.
TEST(SaveData, TheIndicatorCompanionCursorWindowButtonAndStageKeysRoundTrip)
{
    const std::filesystem::path folder = makeTempDir("keys");
    Engine engine(folder);
    CVelmora& v = engine.velmora;
    CStageModule& stage = *engine.stage;
    // The same reduction for the backlog companions, read from the live stage.
    auto companions = [&stage] {
        Icons out;
        for (const auto& [name, companion] : stage.getBacklogSettings().companions)
            out[name] = { companion.on, companion.layer };
        return out;
    };
    // The names of the stage's named objects, which include the message layers, in the map's own
    // order.
    auto messageLayers = [&stage] {
        std::vector<std::string> out;
        for (const auto& [name, object] : stage.getStage().getNamedObjects())
            out.push_back(name);
        return out;
    };
    // One saved key. set builds the state to save, change alters the game after saving, live reads
    // the running value and stored reads the key from a file. expected is the text both must give.
    struct Case {
        uint32_t key;
        std::function<void()> set; // the state saved
        std::function<void()> change; // a different state in the running game
        std::function<std::string()> live; // the running game's value, as text
        std::function<std::string(const std::filesystem::path&)> stored; // the file's value
        std::string expected;
    };
    // Writes each entry as name=on:layer; or name=off:layer;. For example, msg enabled with layer
    // auto_icon becomes msg=on:auto_icon;.
    auto iconsText = [](const Icons& icons) {
        std::string text;
        for (const auto& [name, icon] : icons)
            text += name + "=" + (icon.first ? "on:" : "off:") + icon.second + ";";
        return text;
    };
    // Builds a reader for one key that decodes the icon map from a file and formats it exactly
    // like the live value.
    auto storedIcons = [iconsText](uint32_t key) {
        return [iconsText, key](const std::filesystem::path& file) {
            return iconsText(iconsOf(readRootKey<std::map<std::string, CVelmora::CIconInfo>>(file, key)));
        };
    };
    auto listText = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names)
            text += "[" + name + "]";
        return text;
    };
    const std::vector<Case> cases = {
        { 19,
            [&] {
                // Reassigning msg resets it before its fields are set. side is created by
                // operator[] with its defaults, which the expected text shows as off.
                v.autoModeIndicators()["msg"] = CVelmora::CIconInfo();
                v.autoModeIndicators()["msg"].enabled = true;
                v.autoModeIndicators()["msg"].layer = "auto_icon";
                v.autoModeIndicators()["side"].layer = "old_icon";
            },
            [&] { v.autoModeIndicators()["msg"].layer = "other"; },
            [&] { return iconsText(iconsOf(v.autoModeIndicators())); }, storedIcons(19),
            "msg=on:auto_icon;side=off:old_icon;" },
        { 20,
            [&] {
                // Companions are pairs of an on flag and a layer, written directly into the
                // stage's backlog settings.
                stage.getBacklogSettings().companions["msg"] = { true, "log_frame" };
                stage.getBacklogSettings().companions["side"] = { false, "side_frame" };
            },
            [&] {
                // Only msg is changed; the load must put it back and keep side as it was.
                stage.getBacklogSettings().companions["msg"] = { false, "x" };
            },
            [&] { return iconsText(companions()); }, storedIcons(20),
            "msg=on:log_frame;side=off:side_frame;" },
        { 79, [&] { engine.cursor.setAutoHide(1500, v.getNow()); },
            [&] { engine.cursor.setAutoHide(90, v.getNow()); },
            [&] { return std::to_string(engine.cursor.getAutoHide()); },
            [](const std::filesystem::path& file) { return std::to_string(readRootKey<int32_t>(file, 79)); },
            "1500" },
        { 82, [&] { v.setAvoidWindowButtonMode(2); }, [&] { v.setAvoidWindowButtonMode(1); }, nullptr,
            [](const std::filesystem::path& file) { return std::to_string(readRootKey<int32_t>(file, 82)); },
            "2" },
        { 64,
            [&] {
                // Selects side, has the message state adopt its name, then goes back to the ""
                // layer. The stored list must then hold only side.
                stage.getStage().selectMessageLayer("side", 0);
                stage.getMessageState().adoptLayerName("side");
                stage.getStage().selectMessageLayer("", 0);
            },
            [] {}, [&] { return listText(messageLayers()); },
            [listText](const std::filesystem::path& file) {
                return listText(readRootKey<std::vector<std::string>>(file, 64));
            },
            "[side]" },
    };
    // All states are set before a single save, so every key lands in the same file.
    for (const Case& c : cases)
        c.set();
    engine.saveData->save(false, true, "keys.dat");
    engine.saveData->flush();
    // The running game is moved away from the saved state, so the load must restore it.
    for (const Case& c : cases)
        c.change();
    ASSERT_FALSE(engine.saveData->load(false, "keys.dat"));
    // Saving again after the load checks that each key is written back unchanged.
    engine.saveData->save(false, true, "again.dat");
    engine.saveData->flush();
    for (const Case& c : cases) {
        EXPECT_EQ(c.stored(folder / "keys.dat"), c.expected) << "key " << c.key;
        EXPECT_EQ(c.stored(folder / "again.dat"), c.expected) << "key " << c.key << " after a load";
    }
    // Key 82 has no live reader, so only its stored value is checked.
    EXPECT_EQ(cases[0].live(), cases[0].expected);
    EXPECT_EQ(cases[1].live(), cases[1].expected);
    EXPECT_EQ(cases[2].live(), "1500");
    // The engine's own "" and "backlog" layers come with every reset; "side" came from the save.
    EXPECT_EQ(cases[4].live(), "[][backlog][side]");
}

// A loaded game saved again keeps every layer: the replay must not eat the records it
// replays (a replayed lyc forgets the logs of its id, as a script's does).
TEST(SaveData, ALoadedGameSavedAgainKeepsItsLayers)
{
    const std::filesystem::path folder = makeTempDir("resave");
    Engine engine(folder);
    CVelmora& v = engine.velmora;
    CStage& stage = engine.stage->getStage();
    // Two layers and one property change: bg gets one record, and fg gets two, its lyc and its
    // lyprop.
    for (CScriptBlock tag :
        { CScriptBlock(
              "lyc", { { "id", "bg" }, { "width", "8" }, { "height", "8" }, { "color", "ff204060" } }, 1),
            CScriptBlock(
                "lyc", { { "id", "fg" }, { "width", "4" }, { "height", "4" }, { "color", "ffff0000" } }, 2),
            CScriptBlock("lyprop", { { "id", "fg" }, { "left", "3" } }, 3) })
        v.runTag(tag, false);
    // The logs taken before any save are the reference for every later load.
    const CStageLog::Logs logs = stage.getStageLog().getLogs();
    std::string ids;
    for (const auto& [id, records] : logs)
        ids += id + ":" + std::to_string(records.size()) + " ";
    ASSERT_EQ(ids, "bg:1 fg:2 ");
    // Three save-and-load cycles in a row. Each load replays the records, so a record lost in one
    // cycle would show in the next cycle's logs.
    for (const char* name : { "first.dat", "second.dat", "third.dat" }) {
        engine.saveData->save(false, true, name);
        ASSERT_FALSE(engine.saveData->load(false, name)) << name;
        EXPECT_EQ(stage.getStageLog().getLogs(), logs) << "after loading " << name;
        DisplayObjectPtr layer = stage.findLayer("fg");
        ASSERT_TRUE(layer) << "after loading " << name;
        // The lyprop left of 3 must survive every replay.
        EXPECT_EQ(layer->getLeft(), 3.0f);
    }
}

// The end of a debug skip copies the state through a keyless stream and back.
TEST(SaveData, TheInMemoryRoundTripKeepsTheGame)
{
    const std::filesystem::path folder = makeTempDir("roundtrip");
    Engine engine(folder);
    // A play variable, a numeric variable, a global variable and an added macro file must all come
    // back unchanged.
    engine.velmora.getVariables().setString("f.name", "akari");
    engine.velmora.getVariables().setInt("f.count", 7);
    engine.velmora.getVariables().setString("g.kept", "yes");
    engine.velmora.getMacroFiles().add("extra.iet");
    engine.saveData->roundTripStage();
    EXPECT_EQ(engine.velmora.getVariables().getString("f.name"), "akari");
    EXPECT_EQ(engine.velmora.getVariables().getInt("f.count"), 7);
    EXPECT_EQ(engine.velmora.getVariables().getString("g.kept"), "yes");
    EXPECT_EQ(engine.velmora.getMacroFiles().files().back(), "extra.iet");
    // The caret stays in main.iet, the only script the reader serves.
    EXPECT_EQ(engine.velmora.getCaret().file, "main.iet");
}

// The uncompressed serializer bytes of a save file.
std::vector<uint8_t> storedBytes(const std::filesystem::path& file)
{
    // Decodes a save container and returns its body; any failure is reported through gtest.
    const std::string bytes = readFile(file);
    save_container::Decoded decoded;
    std::string error;
    EXPECT_FALSE(
        save_container::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), decoded, error))
        << file << ": " << error;
    return decoded.data;
}

std::vector<uint8_t> bytesOf(CSerializer& serializer)
{
    // finish ends writing and hands back the buffer, which is copied into a vector for comparison.
    const CMemoryPtr memory = serializer.finish();
    return std::vector<uint8_t>(memory->data(), memory->data() + memory->size());
}

// The files keep the form of ordered maps (script name to set of read indexes, variable name
// to text) however the live tables hold their entries, so older readers take them as before.
TEST(SaveData, TheGlobalAndSystemFilesAreStoredAsOrderedMaps)
{
    const std::filesystem::path folder = makeTempDir("globalform");
    Engine engine(folder);
    {
        // The read table comes from a global file written in the stored form.
        CSerializer form;
        // The keys are given out of order and one set is empty. std::map sorts them, so these
        // bytes are the ordered stored form.
        form.serialize(1,
            std::map<std::string, std::set<int32_t>> {
                { "z.iet", { 0, 2, 3 } }, { "a.iet", { 1 } }, { "none.iet", {} } });
        // The file also brings in g.loaded, which counts among the five globals checked below.
        form.serialize(2, std::map<std::string, std::string> { { "g.loaded", "from the file" } });
        const std::vector<uint8_t> body = bytesOf(form);
        std::vector<uint8_t> file;
        ASSERT_FALSE(save_container::encode(save_container::KIND_GLOBAL, body.data(), body.size(), file));
        writeFile(folder / "saveg.dat", std::string(file.begin(), file.end()));
        // Loading saveg.dat fills the read table and the global variables from the file.
        ASSERT_FALSE(engine.saveData->load(false, "saveg.dat"));
    }
    CVelmoraVariables& variables = engine.velmora.getVariables();
    for (const char* name : { "g.zeta", "g.alpha", "g.mid" })
        variables.setString(name, std::string(name) + " text");
    variables.setInt("g.number", -12);
    variables.setString("s.zz", "last");
    variables.setString("s.aa", "first");
    // f. and t. variables belong in neither file, so they must not appear in the expected forms.
    variables.setString("f.play", "not global");
    variables.setString("t.temporary", "not stored");
    // Saving a game also writes saveg.dat and system.dat.
    engine.saveData->save(false, true, "game.dat");
    engine.saveData->flush();

    using ReadTable = std::map<std::string, std::set<int32_t>>;
    const auto read = readRootKey<ReadTable>(folder / "saveg.dat", 1);
    EXPECT_EQ(read.at("z.iet"), (std::set<int32_t> { 0, 2, 3 }));
    EXPECT_EQ(read.at("a.iet"), (std::set<int32_t> { 1 }));
    EXPECT_TRUE(read.at("none.iet").empty());
    std::map<std::string, std::string> global;
    std::map<std::string, std::string> system;
    // The expected maps are built from the live table by prefix. std::map sorts them, whatever
    // order the table holds them in.
    for (const auto& [name, value] : variables.table())
        if (name.starts_with("g."))
            global[name] = value.toString();
        else if (name.starts_with("s."))
            system[name] = value.toString();
    // Five globals: the three strings, g.number and g.loaded from the file.
    ASSERT_EQ(global.size(), 5u);
    // Integers are stored as text, so -12 becomes "-12".
    EXPECT_EQ(global.at("g.number"), "-12");
    CSerializer globalForm;
    globalForm.serialize(1, read);
    globalForm.serialize(2, global);
    // Byte equality with a serializer fed std::maps shows that the global file keeps the ordered
    // form, key 1 first, then key 2.
    EXPECT_EQ(storedBytes(folder / "saveg.dat"), bytesOf(globalForm));
    CSerializer systemForm;
    systemForm.serialize(1, system);
    // The system file holds only the s. variables, under key 1.
    EXPECT_EQ(storedBytes(folder / "system.dat"), bytesOf(systemForm));
}

// The bytes are taken when save returns; the writer thread only compresses and stores them.
TEST(SaveData, ASaveHoldsTheStateOfItsInstantNotOfItsWrite)
{
    const std::filesystem::path folder = makeTempDir("instant");
    Engine engine(folder);
    CVelmoraVariables& variables = engine.velmora.getVariables();
    // 2000 play variables give the writer a sizeable body to compress.
    for (int i = 0; i < 2000; ++i)
        variables.setString("f.v" + std::to_string(i), "saved");
    variables.setString("g.moment", "saved");
    // save takes the bytes at this moment; the values are then changed before flush lets the
    // writer finish.
    engine.saveData->save(false, true, "instant.dat");
    for (int i = 0; i < 2000; ++i)
        variables.setString("f.v" + std::to_string(i), "later");
    variables.setString("g.moment", "later");
    engine.saveData->flush();

    // The global file also carries the value from the moment of the save.
    const auto global = readRootKey<std::map<std::string, std::string>>(folder / "saveg.dat", 2);
    EXPECT_EQ(global.at("g.moment"), "saved");
    ASSERT_FALSE(engine.saveData->load(false, "instant.dat"));
    // Every 97th variable is sampled: 0, 97, and so on up to 1940.
    for (int i = 0; i < 2000; i += 97)
        EXPECT_EQ(variables.getString("f.v" + std::to_string(i)), "saved") << i;
}

TEST(SaveData, TextTweenDescriptionsRoundTripAndOldDifferencesConvert)
{
    // Registers the serializer extension that writes and reads CTextLayer tween descriptions held
    // in std::any.
    registerExtension(std::make_shared<CSaveData::CTweenInfoSerializer>());
    using CTweenInfo = CTextLayer::CTweenInfo;
    // Every field is set, so the equality check below covers all of them.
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
        // A root key 9 with value 0 is written first, in both the new form and the old form.
        writer.serialize(9, int32_t { 0 });
        writer.serialize(0, std::any(std::make_shared<CTweenInfo>(info)));
        CSerializer reader;
        ASSERT_FALSE(reader.beginRead(CSerializer::LAYOUT_TRAILER, writer.finish()));
        std::any value;
        reader.deserialize(0, value);
        auto* read = std::any_cast<std::shared_ptr<CTweenInfo>>(&value);
        ASSERT_TRUE(read && *read);
        // The description read back must compare equal to the one written.
        EXPECT_EQ(**read, info);
    }
    struct OldCase {
        int32_t kind;
        int32_t raw;
        float expected;
    };
    // The old integer difference converts by kind. Alpha divides by 255, so 255 gives 1.0. The
    // scales read 16.16 fixed point: (2 << 16) | 0x8000 is 163840, and 163840 / 65536 = 2.5. A
    // position is taken as is, so -30 stays -30.
    for (OldCase c : { OldCase { CTweenInfo::KIND_ALPHA, 255, 1.0f },
             OldCase { CTweenInfo::KIND_XSCALE, (2 << 16) | 0x8000, 2.5f },
             OldCase { CTweenInfo::KIND_YSCALE, (1 << 16) | 0x4000, 1.25f },
             OldCase { CTweenInfo::KIND_LEFT, -30, -30.0f } }) {
        // An old description: no version key, the difference stored as an integer.
        CSerializer writer;
        writer.serialize(9, int32_t { 0 });
        // Field 0 is opened as a scope holding the kind under key 5 and the raw difference under
        // key 3, with no version key.
        writer.beginField(0, true);
        writer.serialize(5, c.kind);
        writer.serialize(3, c.raw);
        writer.closeScope();
        CSerializer reader;
        ASSERT_FALSE(reader.beginRead(CSerializer::LAYOUT_TRAILER, writer.finish()));
        std::any value;
        // The extension must read this old form and turn the integer difference into the float
        // diff.
        reader.deserialize(0, value);
        auto* read = std::any_cast<std::shared_ptr<CTweenInfo>>(&value);
        ASSERT_TRUE(read && *read);
        EXPECT_FLOAT_EQ((*read)->diff, c.expected) << c.kind;
    }
}

} // namespace
} // namespace velmora::test
