// CSaveData: the game saves, the global and system files, the automatic snapshots and the
// rebuilding of the stage from the recorded tags when a game is loaded.
#pragma once

#include "script/velmora.h"
#include "script/velmora_modules.h"
#include "storage/memory.h"
#include "storage/serializer.h"

#include <any>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class CVelmora;
class CStageModule;
class CSoundModule;
class CSaveWriter;
class CCursorState;
struct CGameState;

class CSaveData : public ISaveDataModule {
public:
    // Writes and reads text-tween descriptions held as std::shared_ptr<CTextLayer::CTweenInfo>.
    class CTweenInfoSerializer : public ISerializerExtension {
    public:
        bool serialize(CSerializer& serializer, const std::any& value) override;
        bool deserialize(CSerializer& serializer, std::any& value) override;
    };

    // sound may be null (no sound records are kept then); cursor too (its auto-hide time
    // is then neither saved nor restored).
    CSaveData(CVelmora& velmora, CStageModule& stage, CSoundModule* sound, CCursorState* cursor = nullptr);
    ~CSaveData() override;

    // ---- ISaveDataModule ----
    void snapshot(const std::string& name, bool finalWrite) override;
    void loadSystemFiles() override;
    void clearGameRecords() override;
    void roundTripStage() override;
    void exitSave() override;

    // The backlog object written under key 31 of saves that include it; null: none.
    void setBacklog(ISerializable* backlog) { backlog_ = backlog; }

    // includeBacklog, force, name: see the save tag, snapshots and the exit save. An empty
    // name writes only the global and system files (unless nothing changed and not forced).
    void save(bool includeBacklog, bool force, const std::string& name);
    // True on failure; the running game is untouched then.
    bool load(bool saveFirst, const std::string& name);
    // The whole game state; loadState answers true (and changes nothing) on damaged data.
    void saveState(CSerializer& serializer, bool includeBacklog);
    bool loadState(CSerializer& serializer);

    // Waits until every queued file is on the disk.
    void flush();
    void setNoSave(bool noSave) { noSave_ = noSave; }
    // Save names join the save folder; absolute names, drive letters and ".." are refused.
    static bool isSafeSaveName(const std::string& name);

private:
    void captureState(CGameState& state, bool includeBacklog);
    void applyState(CGameState& state, CVelmoraVariables& variables);
    void repairCaret(CVelmora::CCaret& caret);
    void replayStage(CGameState& state);
    void replay(const CScriptBlock& tag);
    // Queues the serializer's bytes for the writer thread.
    void writeFile(char kind, CSerializer& serializer, const std::string& name, uint32_t& sizeHint,
        bool globalFile = false);
    bool readFile(const std::string& name, CMemoryPtr& memory, char& kind, int& layout);
    // saveState, handing back the variables the global and system files keep.
    void writeState(CSerializer& serializer, bool includeBacklog, CVelmoraVariables::CSavedEntries& entries);
    void writeGlobalFiles(CVelmoraVariables::CSavedEntries& entries);
    bool readGlobal(CSerializer& serializer);
    bool readSystem(CSerializer& serializer);
    void callSaveHook(const char* hook, const std::string& name);

    CVelmora& velmora_;
    CStageModule& stage_;
    CSoundModule* sound_;
    CCursorState* cursor_;
    ISerializable* backlog_ = nullptr;
    std::unique_ptr<CSaveWriter> writer_;
    bool noSave_ = false;
    // Set by the writer thread when a global file did not reach the disk, so the next
    // snapshot writes it again even though no "g." variable changed since.
    std::shared_ptr<std::atomic<bool>> globalWriteFailed_;
    uint32_t gameSizeHint_ = 20480;
    uint32_t globalSizeHint_ = 2048;
    uint32_t systemSizeHint_ = 10240;
    int32_t loadedVersion_ = 0;
    CVelmoraVariables::CSavedEntries savedEntries_;
};

// Replaces the interpreter's do-nothing save module and registers the save, load and
// autosave tags. Reads "ini.NoSave" from the settings store.
CSaveData& installSaveDataModule(
    CVelmora& velmora, CStageModule& stage, CSoundModule* sound, CCursorState* cursor = nullptr);

} // namespace velmora
