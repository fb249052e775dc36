// CSaveData: saving, loading and the rebuilding of the stage by replaying recorded tags.
#include "save/save_data.h"

#include "base/log.h"
#include "input/cursor_state.h"
#include "save/save_container.h"
#include "save/save_state.h"
#include "save/save_writer.h"
#include "sound/sound_module.h"
#include "stage/stage_module.h"
#include "stage/text_layer.h"
#include "storage/dynamic_variables.h"
#include "storage/file.h"
#include "storage/os_path.h"
#include "storage/whole_file.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace velmora {
namespace {

using CTweenInfo = CTextLayer::CTweenInfo;

// Log formats for repairCaret: the file, the saved index and the index found (as unsigned long);
// the failure form takes the file and the saved index.
constexpr char kMsgRepaired[] = "ロードデータを自己修復しました file:%s index:%d->%lu";
constexpr char kMsgRepairFailed[] = "ロードデータの自己修復に失敗しました file:%s index:%d";

// The key configuration's stored form: the key set of every role.
class CKeyTableForm : public ISerializable {
public:
    // Written and read under key 1, as a map from role to key set.
    std::map<int32_t, std::set<int32_t>> keys;
    void serialize(CSerializer& serializer) const override { serializer.serialize(1, keys); }
    void deserialize(CSerializer& serializer) override { serializer.deserialize(1, keys); }
};

// A byte-exact block comparison for position repair: line, name and parameters.
bool sameBlock(const CScriptBlock& a, const CScriptBlock& b)
{
    // All three must match; a block with equal text on another line does not count.
    return a.getLine() == b.getLine() && a.getName() == b.getName() && a.getParams() == b.getParams();
}

bool validStatus(int32_t status)
{
    // Accepts the range from Run to Dialog, plus Loading and End. loadState treats any other
    // status as a damaged save.
    return (status >= CVelmora::Run && status <= CVelmora::Dialog) || status == CVelmora::Loading
        || status == CVelmora::End;
}

CGameState::TweenDescriptions toDescriptions(const CMessageState::TweenMap& map)
{
    // Each tween is copied into a shared_ptr inside std::any, the form that CTweenInfoSerializer
    // writes and reads.
    CGameState::TweenDescriptions out;
    for (const auto& [name, list] : map) {
        std::vector<std::any>& values = out[name];
        for (const CTweenInfo& info : list)
            values.emplace_back(std::make_shared<CTweenInfo>(info));
    }
    return out;
}

CMessageState::TweenMap fromDescriptions(const CGameState::TweenDescriptions& descriptions)
{
    CMessageState::TweenMap out;
    for (const auto& [name, values] : descriptions) {
        CMessageState::TweenList& list = out[name];
        for (const std::any& value : values)
            if (const auto* info = std::any_cast<std::shared_ptr<CTweenInfo>>(&value); info && *info)
                list.push_back(**info);
    }
    return out;
}

// Old saves kept the difference as an integer in the property's script unit.
float convertOldDifference(int32_t kind, int32_t raw)
{
    // Alpha was 0 to 255: a raw value of 255 becomes 1.0 and 128 becomes about 0.502.
    if (kind == CTweenInfo::KIND_ALPHA)
        return static_cast<float>(raw) / 255.0f;
    if (kind == CTweenInfo::KIND_XSCALE || kind == CTweenInfo::KIND_YSCALE) {
        // Scales were 16.16 fixed point. Example: raw 0x18000 gives whole 1 and fraction 0x8000;
        // 0x8000*100>>16 = 50, so 150/100 = 1.5. Precision below a hundredth is cut off.
        const int32_t whole = raw >> 16;
        const uint32_t fraction = static_cast<uint32_t>(raw) & 0xFFFFu;
        const int32_t hundredths = static_cast<int32_t>((fraction * 100u) >> 16);
        return static_cast<float>(whole * 100 + hundredths) / 100.0f;
    }
    // Other kinds keep their integer value.
    return static_cast<float>(raw);
}

} // namespace

// ---- CTweenInfoSerializer -----------------------------------------------------------------

bool CSaveData::CTweenInfoSerializer::serialize(CSerializer& serializer, const std::any& value)
{
    // Returns false for an any that holds no tween pointer; nothing is written then.
    const auto* held = std::any_cast<std::shared_ptr<CTweenInfo>>(&value);
    if (!held)
        return false;
    const CTweenInfo fallback;
    // A null pointer writes a default-constructed tween, so every field is still present.
    const CTweenInfo& info = *held && held->get() ? **held : fallback;
    // Key 10 set to 1 marks the float form of the difference under key 3; deserialize falls back
    // to convertOldDifference when it reads 0.
    serializer.serialize(10, int32_t { 1 });
    serializer.serialize(5, info.kind);
    serializer.serialize(8, info.entire);
    serializer.serialize(4, info.ease);
    serializer.serialize(3, info.diff);
    serializer.serialize(7, info.time);
    serializer.serialize(6, info.delay);
    serializer.serialize(9, info.randomDelay);
    serializer.serialize(2, info.yoyo);
    serializer.serialize(1, info.outgoing);
    return true;
}

bool CSaveData::CTweenInfoSerializer::deserialize(CSerializer& serializer, std::any& value)
{
    // An empty any or one that already holds a tween is accepted; an any holding any other type is
    // left alone.
    if (value.has_value() && !std::any_cast<std::shared_ptr<CTweenInfo>>(&value))
        return false;
    auto info = std::make_shared<CTweenInfo>();
    int32_t version = 0;
    serializer.deserialize(10, version);
    serializer.deserialize(5, info->kind);
    serializer.deserialize(8, info->entire);
    serializer.deserialize(4, info->ease);
    // Version 0 means key 3 holds the old integer, which depends on the kind read just above.
    if (version == 0) {
        int32_t raw = 0;
        serializer.deserialize(3, raw);
        info->diff = convertOldDifference(info->kind, raw);
    } else {
        serializer.deserialize(3, info->diff);
    }
    serializer.deserialize(7, info->time);
    serializer.deserialize(6, info->delay);
    serializer.deserialize(9, info->randomDelay);
    serializer.deserialize(2, info->yoyo);
    serializer.deserialize(1, info->outgoing);
    value = std::move(info);
    return true;
}

// ---- lifecycle ------------------------------------------------------------------------------

CSaveData::CSaveData(CVelmora& velmora, CStageModule& stage, CSoundModule* sound, CCursorState* cursor)
    : velmora_(velmora)
    , stage_(stage)
    , sound_(sound)
    , cursor_(cursor)
    , writer_(std::make_unique<CSaveWriter>())
    , globalWriteFailed_(std::make_shared<std::atomic<bool>>(false))
{
    // A function-local static registers the extension once per process, however many CSaveData
    // objects are built.
    static const bool registered = [] {
        registerExtension(std::make_shared<CTweenInfoSerializer>());
        return true;
    }();
    (void)registered;
}

CSaveData::~CSaveData() = default;

void CSaveData::flush()
{
    writer_->flush();
}

bool CSaveData::isSafeSaveName(const std::string& name)
{
    // Also rejects names ending in either separator, which isSafeScriptName alone allows.
    return CVelmora::isSafeScriptName(name) && name.back() != '/' && name.back() != '\\';
}

// ---- ISaveDataModule -------------------------------------------------------------------------

void CSaveData::snapshot(const std::string& name, bool finalWrite)
{
    // Never includes the backlog; finalWrite forces the global and system files even when nothing
    // changed.
    save(false, finalWrite, name);
}

void CSaveData::loadSystemFiles()
{
    // saveg.dat (the read table and the global variables) is read before system.dat.
    load(false, "saveg.dat");
    load(false, "system.dat");
}

void CSaveData::clearGameRecords()
{
    // The records live with the stage and the sound, which initialize already emptied.
}

void CSaveData::roundTripStage()
{
    // Keyless bytes, written and read back at once, send the current stage through loadState and
    // so rebuild it by replaying. A missing buffer or a failed beginRead leaves everything
    // unchanged.
    CSerializer serializer;
    serializer.setKeyless(true);
    saveState(serializer, false);
    CMemoryPtr bytes = serializer.finish();
    if (!bytes)
        return;
    CSerializer reader;
    reader.setKeyless(true);
    if (reader.beginRead(CSerializer::LAYOUT_TRAILER, bytes))
        return;
    loadState(reader);
}

void CSaveData::exitSave()
{
    // At End no game save is made. Otherwise the game goes to autosave.dat when autosave is on,
    // and with an empty name only the global and system files are written.
    if (velmora_.getStatus() != CVelmora::End) {
        // A damaged file never reaches the running game (loadState reads it whole first), so
        // what is saved here is always a state the game really had.
        save(true, true, velmora_.autosaveMode != 0 ? "autosave.dat" : "");
    }
    // Waits for every queued write, including the one just pushed, before exit continues.
    writer_->flush();
}

// ---- saving ----------------------------------------------------------------------------------

void CSaveData::callSaveHook(const char* hook, const std::string& name)
{
    // luaHook returns a reference, so clearing it after an error turns the hook off for the rest
    // of the run.
    std::string& hookName = velmora_.luaHook(hook);
    if (hookName.empty())
        return;
    std::string error;
    // callFunction returns an error flag; the file name is passed to the hook as "file".
    if (velmora_.getModules().lua->callFunction(hookName, { { "file", name } }, error)) {
        velmora_.log(LOG_ERROR, "[Lua] %s %s: %s", hook, hookName.c_str(), error.c_str());
        hookName.clear();
    }
}

void CSaveData::save(bool includeBacklog, bool force, const std::string& name)
{
    CVelmoraVariables& variables = velmora_.getVariables();
    if (!name.empty()) {
        callSaveHook("onSave", name);
        // gameSizeHint_ presizes the buffer; writeFile grows it for the next save.
        CSerializer serializer(gameSizeHint_);
        // Thousands of variables: the one walk of the table that writes the game's also
        // collects those of the global and system files.
        writeState(serializer, includeBacklog, savedEntries_);
        writeFile(save_container::KIND_GAME, serializer, name, gameSizeHint_);
    } else {
        // With no game file, nothing is written unless forced, variables changed, or the last
        // global write failed.
        if (!force && !variables.hasChanged() && !globalWriteFailed_->load())
            return;
        variables.collectSaved(savedEntries_);
    }
    // Both branches end here with the entries collected, so the global and system files are
    // written on every save that is not skipped.
    writeGlobalFiles(savedEntries_);
    // The pointers are not kept past this save; the capacity is, for the next one.
    savedEntries_.play.clear();
    savedEntries_.global.clear();
    savedEntries_.system.clear();
}

namespace {

using SavedEntry = CVelmoraVariables::Table::value_type;
using ReadTable = std::unordered_map<std::string, std::vector<bool>>;

// The form of a map of names to texts, written from the table's own entries in name order.
void writeVariables(CSerializer& serializer, uint32_t key, std::vector<const SavedEntry*>& entries)
{
    // Sorting by name gives the output the order of a map, so equal tables write equal bytes.
    std::sort(entries.begin(), entries.end(),
        [](const SavedEntry* a, const SavedEntry* b) { return a->first < b->first; });
    serializer.beginField(key, false);
    // The layout is the count followed by name/text pairs, all under key 0 inside the field.
    serializer.serialize(0, static_cast<uint32_t>(entries.size()));
    for (const SavedEntry* entry : entries) {
        serializer.serialize(0, entry->first);
        serializer.serialize(0, entry->second.toString());
    }
}

// The form of a map of script names to sets of block indexes, straight from the flags.
void writeReadTable(CSerializer& serializer, uint32_t key, const ReadTable& table)
{
    std::vector<const ReadTable::value_type*> files;
    files.reserve(table.size());
    for (const auto& file : table)
        files.push_back(&file);
    std::sort(files.begin(), files.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    serializer.beginField(key, false);
    serializer.serialize(0, static_cast<uint32_t>(files.size()));
    std::vector<int32_t> indexes;
    for (const auto* file : files) {
        indexes.clear();
        const std::vector<bool>& flags = file->second;
        // Only set flags are stored: flags 0,1,1,0,1 give the indexes 1, 2 and 4.
        for (size_t i = 0; i < flags.size(); ++i)
            if (flags[i])
                indexes.push_back(static_cast<int32_t>(i));
        serializer.serialize(0, file->first);
        serializer.serialize(0, static_cast<uint32_t>(indexes.size()));
        // The indexes are written as raw int32 bytes in host byte order, preceded by their count.
        serializer.writeBytes(indexes.data(), static_cast<uint32_t>(indexes.size() * sizeof(int32_t)));
    }
}

} // namespace

void CSaveData::writeGlobalFiles(CVelmoraVariables::CSavedEntries& entries)
{
    CSerializer globalFile(globalSizeHint_);
    writeReadTable(globalFile, 1, velmora_.readTable);
    writeVariables(globalFile, 2, entries.global);
    // The flag is cleared now and raised again by the writer if the file never reached the
    // disk, so a failed write is retried by the next snapshot.
    globalWriteFailed_->store(false);
    // Changes are cleared before the write, so any change made after this point marks the next
    // snapshot.
    velmora_.getVariables().clearChanged();
    // The final true attaches the done callback that reports a failed global write.
    writeFile(save_container::KIND_GLOBAL, globalFile, "saveg.dat", globalSizeHint_, true);
    CSerializer systemFile(systemSizeHint_);
    writeVariables(systemFile, 1, entries.system);
    writeFile(save_container::KIND_SYSTEM, systemFile, "system.dat", systemSizeHint_);
}

void CSaveData::writeFile(
    char kind, CSerializer& serializer, const std::string& name, uint32_t& sizeHint, bool globalFile)
{
    // With ini.NoSave set, every file write is silently skipped.
    if (noSave_)
        return;
    if (!isSafeSaveName(name)) {
        velmora_.log(LOG_ERROR, "save: the name %s must stay inside the save folder", name.c_str());
        return;
    }
    CMemoryPtr bytes = serializer.finish();
    const uint32_t size = bytes ? bytes->size() : 0;
    // The hint doubles until it covers the data. Example: 4096 with 10000 bytes goes to 8192, then
    // 16384. The loop also stops once the hint reaches MAX_DATA_SIZE.
    while (sizeHint < size && sizeHint < save_container::MAX_DATA_SIZE)
        sizeHint *= 2;
    CSaveWriter::Job job;
    job.folder = velmora_.getStartup().saveDataPath;
    job.name = name;
    job.kind = kind;
    job.bytes = std::move(bytes);
    job.encoding = velmora_.getEncoding();
    if (globalFile) {
        // The callback keeps its own shared_ptr to the flag, so it stays valid if the writer runs
        // it after this object is gone.
        std::shared_ptr<std::atomic<bool>> failedFlag = globalWriteFailed_;
        job.done = [failedFlag](bool failed) {
            // Only a failure raises the flag; writeGlobalFiles clears it before the next attempt.
            if (failed)
                failedFlag->store(true);
        };
    }
    writer_->push(std::move(job));
}

void CSaveData::captureState(CGameState& st, bool includeBacklog)
{
    (void)includeBacklog;
    CVelmora& v = velmora_;
    st.autoMode = v.autoMode;
    st.autoModeIcons = v.autoModeIcons;
    st.skipAllowed = v.skipAllowed;
    st.commandSkip = v.commandSkip;
    st.controlSkip = v.controlSkip;
    st.macroFiles = v.macroFiles.files();
    st.readRecording = v.readRecording;
    st.caret = v.caret;
    st.callStack = v.callStack;
    // Each caret carries its block so a load into an edited script can find it again.
    auto withBlock = [&v](CVelmora::CCaret& caret) {
        const CScriptBlockList* blocks = v.blocksOf(caret.file);
        // An index outside the script, or a script that is not loaded, gives an empty block in
        // place of the caret's block.
        caret.current = blocks && caret.index >= 0 && static_cast<size_t>(caret.index) < blocks->size()
            ? (*blocks)[static_cast<size_t>(caret.index)]
            : CScriptBlock();
    };
    for (CVelmora::CCaret& caret : st.callStack)
        withBlock(caret);
    withBlock(st.caret);
    st.rightClickEnabled = v.rightClickEnabled;
    st.rightClickFile = v.rightClickFile;
    st.rightClickMode = v.rightClickMode;
    st.rightClickDepth = v.rightClickDepth;
    st.autosaveMode = v.autosaveMode;
    st.debugMode = v.debugMode;
    st.debugLevel = v.debugLevel;
    st.stopByClick = v.stopByClick;
    st.stopByStop = v.stopByStop;
    st.syncSe = v.syncSe;
    st.skipUnread = v.skipUnread;
    st.avoidFile = v.avoidFile;
    st.avoidWindowButton = v.avoidWindowButtonMode;
    st.hideEnabled = v.hideEnabled;
    st.hideSet = v.hideSet;
    if (cursor_)
        st.cursorAutoHide = static_cast<int32_t>(cursor_->getAutoHide());
    // The backlog's layer and the layers it hides are kept by the stage, which serves it.
    const CStageModule::CBacklogSettings& backlog = stage_.getBacklogSettings();
    st.backlogLayer = backlog.layerName;
    st.backlogSet = std::set<std::string>(backlog.hideSet.begin(), backlog.hideSet.end());
    for (const auto& [name, companion] : backlog.companions) {
        CVelmora::CIconInfo& icon = st.backlogCompanions[name];
        icon.enabled = companion.on;
        icon.layer = companion.layer;
    }
    st.backlogEnabled = v.backlogEnabled;
    st.keyDown = v.keyDownTable;
    st.keyPush = v.keyPushTable;
    st.events = v.systemEvents;
    // Hooks are stored in the fixed order of HOOK_NAMES; a hook that is not set is stored as an
    // empty string.
    for (size_t i = 0; i < st.hooks.size(); ++i) {
        auto it = v.luaHooks.find(CGameState::HOOK_NAMES[i]);
        st.hooks[i] = it == v.luaHooks.end() ? std::string() : it->second;
    }
    for (const auto& [role, keys] : v.keyConfig->getKeys())
        st.keys[role].insert(keys.begin(), keys.end());

    CMessageState& m = stage_.getMessageState();
    st.messageLayer = m.messageLayerName;
    st.messageLayerStack = m.messageLayerStack;
    st.defaultFont = m.defaultFont;
    st.tweens = { toDescriptions(m.inTweens), toDescriptions(m.outTweens), toDescriptions(m.showTweens),
        toDescriptions(m.hideTweens) };
    st.backlogWriting = m.backlogOnPage;
    st.backlogOption = m.backlogIncludeFont;
    st.glyphs = m.glyphInfos;
    st.pageRecords = m.records.pageLogs;
    // The page replays from the fonts in effect when it began.
    st.fontStacks = m.records.pageStartFontStacks;
    st.recordMaps = { m.records.pageStartProhibit, m.records.pendingProhibit, m.records.pageStartIndent,
        m.records.pendingIndent };
    // Only the address of the live stage logs is taken, so the state must be written before those
    // logs change.
    st.stageLogSource = &stage_.getStage().getStageLog().getLogs();
    for (const auto& [name, object] : stage_.getStage().getNamedObjects()) {
        // Only named objects that have a font stack count as message layers here.
        if (m.fontStacks.count(name) == 0)
            continue;
        // "" and "backlog" come with every reset; the others were made by the script.
        if (!name.empty() && name != "backlog")
            st.stageNames.push_back(name);
        // Placement is recorded for every message layer, including "" and "backlog".
        if (object.placed)
            st.placedMessageLayers.push_back(name);
    }
    if (sound_) {
        const CSoundRecords& records = sound_->getRecords();
        st.bgmLoop = records.bgmLoop;
        st.bgmTag = records.bgmTag;
        st.seRecords = records.se;
    }
}

void CSaveData::saveState(CSerializer& serializer, bool includeBacklog)
{
    CVelmoraVariables::CSavedEntries entries;
    writeState(serializer, includeBacklog, entries);
}

void CSaveData::writeState(
    CSerializer& serializer, bool includeBacklog, CVelmoraVariables::CSavedEntries& entries)
{
    CGameState state;
    captureState(state, includeBacklog);
    state.write(serializer);
    CKeyTableForm keys;
    keys.keys = state.keys;
    // Keys 65, 30, 64, 100 and 31 follow the state's own fields, and loadState reads them in the
    // same order.
    serializer.serialize(65, keys);
    // A keyless serializer has no scopes, so the variables rely on field order alone.
    if (!serializer.isKeyless())
        serializer.beginField(30, true);
    // Writes the play variables and, in the same walk, fills entries with the global and system
    // ones that save passes to writeGlobalFiles.
    velmora_.variables.serializeCollecting(serializer, entries);
    if (!serializer.isKeyless())
        serializer.closeScope();
    serializer.serialize(64, state.stageNames);
    serializer.serialize(100, state.placedMessageLayers);
    // The backlog is written only when it is requested and one is set.
    if (includeBacklog && backlog_)
        serializer.serialize(31, *backlog_);
}

// ---- loading ---------------------------------------------------------------------------------

bool CSaveData::readFile(const std::string& name, CMemoryPtr& memory, char& kind, int& layout)
{
    if (!isSafeSaveName(name)) {
        velmora_.log(LOG_ERROR, "load: the name %s must stay inside the save folder", name.c_str());
        return true;
    }
    // Whatever the writer still holds must reach the disk before the file is read back.
    writer_->flush();
    const int encoding = velmora_.getEncoding();
    std::string relative = os_path::nameToUtf8(name, encoding);
    // Backslashes become '/', so the relative path joins the folder with '/' only.
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    const std::string& folder = velmora_.getStartup().saveDataPath;
    // An empty save folder means the current directory.
    const std::string path = toOsPath(folder.empty() ? std::string(".") : folder, encoding) + "/" + relative;
    std::string contents;
    std::string error;
    // The read is capped at MAX_DATA_SIZE plus 64 bytes; an error flag here refuses the file.
    if (readWholeTextFile(path, contents, error, save_container::MAX_DATA_SIZE + 64))
        return true;
    // A file without the signature whose bytes 1–3 and 5–7 are zero sets loadedVersion_ to 0;
    // decode still refuses it below.
    if (contents.size() >= 8 && contents.compare(0, 3, "BOW") != 0 && contents[1] == 0 && contents[2] == 0
        && contents[3] == 0 && contents[5] == 0 && contents[6] == 0 && contents[7] == 0)
        loadedVersion_ = 0;
    save_container::Decoded decoded;
    const bool failed = save_container::decode(
        reinterpret_cast<const uint8_t*>(contents.data()), contents.size(), decoded, error);
    // Any file carrying the signature records its version, even when decode then refuses it.
    if (contents.size() >= 8 && contents.compare(0, 3, "BOW") == 0)
        loadedVersion_ = decoded.version;
    if (failed) {
        velmora_.log(LOG_ERROR, "load: %s refused: %s", name.c_str(), error.c_str());
        return true;
    }
    kind = decoded.kind;
    layout = decoded.layout;
    const auto size = static_cast<uint32_t>(decoded.data.size());
    memory = std::make_shared<CMemory>(std::make_shared<std::vector<uint8_t>>(std::move(decoded.data)), size);
    return false;
}

bool CSaveData::readGlobal(CSerializer& serializer)
{
    std::map<std::string, std::set<int32_t>> read;
    std::map<std::string, std::string> global;
    // Key 1 is the read table and key 2 the global variables, as written by writeGlobalFiles.
    serializer.deserialize(1, read);
    serializer.deserialize(2, global);
    // Damage is checked before anything changes, so a damaged global file alters neither the table
    // nor the variables.
    if (serializer.isDamaged())
        return true;
    for (const auto& [file, indexes] : read) {
        std::vector<bool>& flags = velmora_.readTable[file];
        for (int32_t index : indexes) {
            // The table grows to the largest index; a hostile index cannot take all memory.
            if (index < 0 || index > (1 << 24))
                continue;
            if (flags.size() <= static_cast<size_t>(index))
                flags.resize(static_cast<size_t>(index) + 1);
            flags[static_cast<size_t>(index)] = true;
        }
    }
    CVelmoraVariables& variables = velmora_.getVariables();
    for (const auto& [name, value] : global)
        if (name.starts_with("g."))
            variables.setString(name, value);
    // Loaded values are not counted as changes, so the next snapshot does not rewrite them
    // unprompted.
    variables.clearChanged();
    return false;
}

bool CSaveData::readSystem(CSerializer& serializer)
{
    std::map<std::string, std::string> system;
    serializer.deserialize(1, system);
    if (serializer.isDamaged())
        return true;
    for (const auto& [name, value] : system)
        if (name.starts_with("s."))
            velmora_.getVariables().setString(name, value);
    return false;
}

bool CSaveData::load(bool saveFirst, const std::string& name)
{
    // The current global and system files are forced to disk before anything is loaded.
    if (saveFirst)
        save(false, true, "");
    CMemoryPtr memory;
    char kind = 0;
    int layout = 0;
    if (readFile(name, memory, kind, layout))
        return true;
    CSerializer serializer;
    if (serializer.beginRead(layout, memory)) {
        velmora_.log(LOG_ERROR, "load: %s is damaged", name.c_str());
        return true;
    }
    bool failed = false;
    if (kind == save_container::KIND_GLOBAL)
        failed = readGlobal(serializer);
    else if (kind == save_container::KIND_GAME)
        failed = loadState(serializer);
    else if (kind == save_container::KIND_SYSTEM)
        failed = readSystem(serializer);
    if (failed) {
        velmora_.log(LOG_ERROR, "load: %s is damaged", name.c_str());
        return true;
    }
    // The onLoad hook runs only after a load that succeeded.
    callSaveHook("onLoad", name);
    return false;
}

bool CSaveData::loadState(CSerializer& serializer)
{
    // The whole file is read into a fresh state first: a damaged save leaves the game as it is.
    CGameState state;
    // Settings that a reset keeps stay as they are when an older save lacks them.
    state.avoidWindowButton = velmora_.avoidWindowButtonMode;
    if (cursor_)
        state.cursorAutoHide = static_cast<int32_t>(cursor_->getAutoHide());
    state.read(serializer);
    CKeyTableForm keys;
    serializer.deserialize(65, keys);
    // The variables are read into a fresh object; the game's own variables are untouched until
    // validation passes.
    auto variables = std::make_unique<CVelmoraVariables>();
    serializer.deserialize(30, *variables);
    serializer.deserialize(64, state.stageNames);
    serializer.deserialize(100, state.placedMessageLayers);
    // Any damage or invalid status on a caret returns the error flag before applyState, so the
    // game is left as it was.
    if (serializer.isDamaged() || !validStatus(state.caret.status)
        || !validStatus(state.caret.previousStatus))
        return true;
    for (const CVelmora::CCaret& caret : state.callStack)
        if (!validStatus(caret.status) || !validStatus(caret.previousStatus))
            return true;
    state.keys = std::move(keys.keys);
    applyState(state, *variables);
    // The backlog is restored after applyState; a keyless read, as in roundTripStage, skips it.
    if (backlog_ && !serializer.isKeyless())
        serializer.deserialize(31, *backlog_);
    return false;
}

void CSaveData::repairCaret(CVelmora::CCaret& caret)
{
    // A caret with no recorded block (line below 1) has nothing to check.
    if (caret.current.getLine() < 1)
        return;
    const CScriptBlockList* blocks = velmora_.blocksOf(caret.file);
    const int32_t index = caret.index;
    // The saved index still points at the same block, so nothing changes.
    if (blocks && index >= 0 && static_cast<size_t>(index) < blocks->size()
        && sameBlock((*blocks)[static_cast<size_t>(index)], caret.current))
        return;
    // The whole script is searched only when the saved index lies within 0 to size, and the first
    // match wins. Example: index 10 with two blocks added above it is found at 12 and logged as
    // 10->12.
    if (blocks && index >= 0 && static_cast<size_t>(index) <= blocks->size()) {
        for (size_t i = 0; i < blocks->size(); ++i) {
            if (sameBlock((*blocks)[i], caret.current)) {
                caret.index = static_cast<int32_t>(i);
                velmora_.log(
                    LOG_ERROR, kMsgRepaired, caret.file.c_str(), index, static_cast<unsigned long>(i));
                return;
            }
        }
    }
    // The index is kept as saved, and the failure is logged.
    velmora_.log(LOG_ERROR, kMsgRepairFailed, caret.file.c_str(), index);
}

void CSaveData::replay(const CScriptBlock& tag)
{
    // Records with no tag name are skipped.
    if (tag.getName().empty())
        return;
    // A copy is run, so the stored record stays unchanged.
    CScriptBlock copy = tag;
    velmora_.runTag(copy, true);
}

void CSaveData::applyState(CGameState& st, CVelmoraVariables& variables)
{
    CVelmora& v = velmora_;
    (void)v.initialize(true);
    // Auto mode is turned off whatever the save held; the setters at the end make this take
    // effect.
    v.autoMode = false;
    v.skipAllowed = st.skipAllowed;
    v.macroFiles.files() = st.macroFiles;
    v.readRecording = st.readRecording;
    v.caret = st.caret;
    v.callStack = st.callStack;
    v.rightClickEnabled = st.rightClickEnabled;
    v.rightClickFile = st.rightClickFile;
    v.rightClickMode = st.rightClickMode;
    v.rightClickDepth = st.rightClickDepth;
    v.autosaveMode = st.autosaveMode;
    v.debugMode = st.debugMode;
    v.debugLevel = st.debugLevel;
    v.stopByClick = st.stopByClick;
    v.stopByStop = st.stopByStop;
    v.syncSe = st.syncSe;
    v.skipUnread = st.skipUnread;
    v.avoidFile = st.avoidFile;
    v.avoidWindowButtonMode = st.avoidWindowButton;
    v.hideEnabled = st.hideEnabled;
    v.hideSet = st.hideSet;
    v.autoModeIcons = st.autoModeIcons;
    // Only a change touches the cursor: setting the same time again would show a cursor the
    // script hid.
    if (cursor_ && static_cast<uint32_t>(std::max(st.cursorAutoHide, 0)) != cursor_->getAutoHide())
        cursor_->setAutoHide(static_cast<uint32_t>(std::max(st.cursorAutoHide, 0)), v.getNow());
    CStageModule::CBacklogSettings& backlog = stage_.getBacklogSettings();
    backlog.layerName = st.backlogLayer;
    backlog.hideSet.assign(st.backlogSet.begin(), st.backlogSet.end());
    backlog.companions.clear();
    for (const auto& [name, icon] : st.backlogCompanions)
        backlog.companions[name] = { icon.enabled, icon.layer };
    v.backlogEnabled = st.backlogEnabled;
    v.keyDownTable = st.keyDown;
    v.keyPushTable = st.keyPush;
    v.systemEvents = st.events;
    for (size_t i = 0; i < st.hooks.size(); ++i)
        v.luaHooks[CGameState::HOOK_NAMES[i]] = st.hooks[i];
    // A new key configuration replaces the old one; saved keys are applied only if the save held
    // any.
    v.keyConfig = std::make_unique<CVelmoraKeyConfig>(v.input);
    if (!st.keys.empty()) {
        std::map<int, std::set<int>> table;
        for (const auto& [role, keys] : st.keys)
            table[role].insert(keys.begin(), keys.end());
        v.keyConfig->setKeys(std::move(table));
    }
    // The play variables, read whole before the load began, replace those of the game; the
    // global and system names stay. Without macro scopes (a save between macros) they are
    // moved over entry by entry; scopes have no other way in than their own save form.
    if (variables.scopeCount() == 0) {
        v.variables.setQuoteChars(variables.quoteChars());
        v.variables.clearForLoad();
        while (v.variables.scopeCount() > 0)
            v.variables.popScope();
        for (const auto& [name, value] : variables.table())
            if (!name.starts_with("g.") && !name.starts_with("s.") && !name.starts_with("t."))
                v.variables.setString(name, value.toString());
    } else {
        // With scopes, the variables are copied through a keyless serializer straight into the
        // game's variables.
        CSerializer copy;
        copy.setKeyless(true);
        copy.serialize(0, variables);
        CMemoryPtr bytes = copy.finish();
        CSerializer reader;
        reader.setKeyless(true);
        if (bytes && !reader.beginRead(CSerializer::LAYOUT_TRAILER, bytes))
            reader.deserialize(0, v.variables);
    }

    CMessageState& m = stage_.getMessageState();
    m.messageLayerStack = st.messageLayerStack;
    m.defaultFont = st.defaultFont;
    m.inTweens = fromDescriptions(st.tweens[0]);
    m.outTweens = fromDescriptions(st.tweens[1]);
    m.showTweens = fromDescriptions(st.tweens[2]);
    m.hideTweens = fromDescriptions(st.tweens[3]);
    m.backlogOnPage = st.backlogWriting;
    m.backlogIncludeFont = st.backlogOption;
    m.glyphInfos = st.glyphs;

    // Every caret's script is loaded first, because repairCaret looks up the blocks through
    // blocksOf.
    for (CVelmora::CCaret& caret : v.callStack) {
        std::string file = caret.file;
        (void)v.loadScript(file);
    }
    {
        std::string file = v.caret.file;
        (void)v.loadScript(file);
    }
    for (CVelmora::CCaret& caret : v.callStack)
        repairCaret(caret);
    repairCaret(v.caret);

    // The caret status reads Loading while tags are replayed; the saved status and the previous
    // status are put back afterward.
    const CVelmora::STATUS restored = v.caret.status;
    const CVelmora::STATUS restoredPrevious = v.caret.previousStatus;
    v.caret.status = CVelmora::Loading;
    replayStage(st);
    v.caret.status = restored;
    v.caret.previousStatus = restoredPrevious;
    // Auto mode and both skip modes are always off after a load.
    v.setAutoMode(false, true);
    v.setCommandSkip(false, true);
    v.setControlSkip(false);
    v.variables.setInt("s.status.automode", 0);
}

void CSaveData::replayStage(CGameState& st)
{
    CMessageState& m = stage_.getMessageState();
    CStage& stage = stage_.getStage();
    // Font stacks are set before layers are selected, so recreated layers can take their fonts.
    m.fontStacks = st.fontStacks;
    m.records.pageStartFontStacks = st.fontStacks;
    const std::set<std::string> placed(st.placedMessageLayers.begin(), st.placedMessageLayers.end());
    // The message layers the script made come back first, in the tree where they were.
    for (const std::string& name : st.stageNames) {
        // Script-made layers come back first, with 1 for the ones that were placed.
        stage.selectMessageLayer(name, placed.count(name) != 0 ? 1 : 0);
        m.adoptLayerName(name);
    }
    const std::set<std::string> made(st.stageNames.begin(), st.stageNames.end());
    for (const auto& [name, stack] : st.fontStacks) {
        if (stack.empty())
            continue;
        m.messageLayerName = name;
        // Layers that come with a reset, such as "" and "backlog", are selected with 1 if they
        // were placed; layers the script made were already handled above.
        stage.selectMessageLayer(name, placed.count(name) != 0 && made.count(name) == 0 ? 1 : 0);
        if (auto layer = std::dynamic_pointer_cast<CTextLayer>(stage.getCurrentTextLayer()))
            layer->setFont(stack.back());
    }
    // Only indexes 0 and 2, the page-start prohibit and indent tags, are replayed; the pending
    // maps are only stored.
    for (int which : { 0, 2 })
        for (const auto& [name, tag] : st.recordMaps[static_cast<size_t>(which)]) {
            m.messageLayerName = name;
            stage.selectMessageLayer(name, 0);
            replay(tag);
        }
    m.records.pageStartProhibit = st.recordMaps[0];
    m.records.pendingProhibit = st.recordMaps[1];
    m.records.pageStartIndent = st.recordMaps[2];
    m.records.pendingIndent = st.recordMaps[3];

    m.messageLayerName.clear();
    // Each layer replays its page records in order. Scene tags are held back and the last one
    // wins.
    for (const auto& [name, records] : st.pageRecords) {
        m.messageLayerName = name;
        stage.selectMessageLayer(name, 0);
        const CScriptBlock* scene = nullptr;
        for (const CScriptBlock& tag : records) {
            if (tag.getName() == "scein" || tag.getName() == "sceout") {
                scene = &tag;
                continue;
            }
            replay(tag);
        }
        if (auto layer = std::dynamic_pointer_cast<CTextLayer>(stage.getCurrentTextLayer()))
            layer->finishTextTweensAndRelayout();
        // Only a final sceout is replayed, after the relayout; a final scein is not.
        if (scene && scene->getName() == "sceout")
            replay(*scene);
    }
    m.records.pageLogs = st.pageRecords;

    m.messageLayerName = st.messageLayer;
    if (!st.messageLayer.empty())
        stage.selectMessageLayer(st.messageLayer, 0);
    velmora_.getVariables().setString("s.current_message_layer", st.messageLayer);

    CStageLog& log = stage.getStageLog();
    auto creates = [](const CScriptBlock& tag) {
        return tag.getName() == "lyc" || tag.getName() == "anime" || tag.getName() == "video";
    };
    // Two passes: every tag that creates a layer (lyc, anime, video), from every id, runs before
    // any other tag.
    for (bool first : { true, false })
        for (const auto& [id, records] : st.stageLogs)
            for (const CScriptBlock& tag : records)
                if (creates(tag) == first)
                    replay(tag);
    // Set after the replay: a replayed lyc forgets the logs below its id as a script's would,
    // and the next save must still hold every layer this one did.
    log.logs() = std::move(st.stageLogs);

    // The records rebuild the page the game showed; it is shown at once, not on the back page.
    stage.flip();

    // After the flip, the layers named by the glyph infos are hidden.
    for (const auto& [name, glyph] : st.glyphs)
        for (const std::string* id : { &glyph.layer, &glyph.rpLayer })
            if (!id->empty())
                if (DisplayObjectPtr layer = stage.findLayer(*id))
                    layer->setVisible(false);

    if (sound_) {
        // BGM is replayed only if it was looping; every recorded SE is replayed.
        if (st.bgmLoop)
            replay(st.bgmTag);
        for (const auto& [channel, tag] : st.seRecords)
            replay(tag);
        // The records are set after the replay, so they hold exactly the saved values.
        CSoundRecords& records = sound_->getRecords();
        records.bgmLoop = st.bgmLoop;
        records.bgmTag = st.bgmTag;
        records.se = st.seRecords;
    }
}

// ---- tags and install --------------------------------------------------------------------------

CSaveData& installSaveDataModule(
    CVelmora& velmora, CStageModule& stage, CSoundModule* sound, CCursorState* cursor)
{
    // The module ends up owned by velmora's modules. Moving the unique_ptr does not move the
    // object, so the reference the tags capture stays valid.
    auto module = std::make_unique<CSaveData>(velmora, stage, sound, cursor);
    CSaveData& saveData = *module;
    saveData.setNoSave(CDynamicVariables::getInstance().getBool("ini.NoSave"));
    velmora.getModules().saveData = std::move(module);
    velmora.registerTag("save",
        [&saveData](CVelmora&, CScriptBlock& tag, bool) { saveData.save(true, true, tag.getParam("file")); });
    velmora.registerTag("load", [&saveData](CVelmora& v, CScriptBlock& tag, bool) {
        CScriptBlock copy = tag;
        // load returns an error flag; a failed load runs no transition.
        if (saveData.load(true, copy.getParam("file")))
            return;
        if (copy.hasParam("type")) {
            // With a "type" parameter, the tag is run again as "trans" with its parameters kept.
            copy.setName("trans");
            v.runTag(copy, false);
        }
    });
    velmora.registerTag("autosave", [](CVelmora& v, CScriptBlock& tag, bool) {
        const std::string& allow = tag.getParam("allow");
        // Only the exact strings "0", "1" and "2" are accepted; anything else is ignored.
        if (allow == "0" || allow == "1" || allow == "2")
            v.setAutosaveMode(std::atoi(allow.c_str()));
    });
    return saveData;
}

} // namespace velmora
