// CSoundModule: the interpreter's music and sound-effect managers, their SE channel
// table and the per-frame volume synchronisation.
#pragma once

#include "script/velmora_modules.h"
#include "sound/sound_manager.h"
#include "sound/sound_output.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace velmora {

class CMessageState;

class CVelmora;

// What a save keeps of the sound, so that a loaded game restarts its looping music and
// looping effects: the tags that started them, as the script last shaped them.
struct CSoundRecords {
    bool bgmLoop = false;
    CScriptBlock bgmTag;
    // Channel name -> the tag of its looping sound; an empty tag starts nothing.
    std::map<std::string, CScriptBlock> se;
};

class CSoundModule : public ISoundModule {
public:
    CSoundModule(CVelmora& velmora, SoundOutputPtr output);
    ~CSoundModule() override;

    // Advances a manual output clock to the frame's time, then refills BGM and SE players.
    void update() override;
    void applyVolumes(CVelmoraVariables& variables) override;
    bool findChannel(const std::string& name, int32_t& id) override;
    bool isChannelPlaying(int32_t id) override;
    uint32_t channelStartTime(int32_t id) override;
    void setMute(bool mute) override;
    // Fresh managers (every sound stops); the BGM ids, the channel table and the sound
    // records are cleared.
    void recreate() override;

    CSoundManager& getBgmManager() { return *bgm; }
    CSoundManager& getSeManager() { return *se; }
    // Channel name -> SE manager id.
    std::map<std::string, int32_t>& getChannels() { return channels; }
    int32_t getBgmId() const { return bgmId; }
    void setBgmId(int32_t id) { bgmId = id; }
    // The track fading out during a cross-fade; 0 otherwise.
    int32_t getPreviousBgmId() const { return previousBgmId; }
    void setPreviousBgmId(int32_t id) { previousBgmId = id; }
    CSoundRecords& getRecords() { return records; }
    ISoundOutput& getOutput() { return *output; }

private:
    void syncChannelGains(CVelmoraVariables& variables);

    CVelmora& velmora;
    SoundOutputPtr output;
    std::shared_ptr<CSoundPlayerFactory> factory;
    std::shared_ptr<CSoundLoaders> loaders;
    std::unique_ptr<CSoundManager> bgm;
    std::unique_ptr<CSoundManager> se;
    std::map<std::string, int32_t> channels;
    int32_t bgmId = 0;
    int32_t previousBgmId = 0;
    CSoundRecords records;
    bool muted = false;
};

// Replaces the interpreter's do-nothing sound module, playing through output, and registers the sound
// tags. A null output's clock follows the interpreter's frame clock. Voices are written to the
// page records of messages (none without a stage).
CSoundModule& installSoundModule(CVelmora& velmora, SoundOutputPtr output, CMessageState* messages);

} // namespace velmora
