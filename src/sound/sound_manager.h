// CSoundManager: numbered sounds whose volume is a master volume times keyed factors,
// with fades and pans driven by tweens.
#pragma once

#include "sound/sound_loaders.h"
#include "sound/sound_player.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora {

class CSoundManager {
public:
    // Factor kinds; a kind without an entry counts as 1000.
    enum FACTOR_KIND { FACTOR_FADE = -1, FACTOR_GAIN = 0, FACTOR_CHANNEL_GAIN = 1 };

    class CSoundObject {
    public:
        CSoundObject(CSoundManager& manager, SoundPlayerPtr player);
        // Ends the object's tweens and releases the player, which stops the sound.
        virtual ~CSoundObject();
        CSoundObject(const CSoundObject&) = delete;
        CSoundObject& operator=(const CSoundObject&) = delete;

        ISoundPlayer& getPlayer() { return *player; }
        SoundPlayerPtr getPlayerPtr() const { return player; }
        int getFactor(int kind) const;
        void setFactor(int kind, int value);
        // Master volume times every factor in ascending kind; nothing reaches a muted player.
        void applyVolume();
        void endTween(int kind);
        void setTween(int kind, int32_t id) { tweens[kind] = id; }

    private:
        CSoundManager& manager;
        SoundPlayerPtr player;
        std::map<int, int> factors;
        std::map<int, int32_t> tweens;
    };

    // Kind of the pan tween in an object's tween map.
    static constexpr int kPanTween = -2;

    CSoundManager(std::shared_ptr<ISoundPlayerFactory> factory, std::shared_ptr<CSoundLoaders> loaders);
    virtual ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    // Drops stopped sounds from every manager, then loads the file; 0 when it cannot.
    int32_t load(const std::string& name);
    // Error flag: unknown id, or the player could not start.
    bool play(int32_t id, uint32_t fadeMs, bool loop);
    void stop(int32_t id, uint32_t fadeMs);
    void setVolume(int32_t id, int kind, int value, uint32_t ms);
    void setPan(int32_t id, int pan, uint32_t ms);
    int getState(int32_t id) const;
    // Factor 0 (1000 when never set); -1 for an unknown id.
    int getGain(int32_t id) const;
    int getPan(int32_t id) const;
    // Factor of any kind (1000 when never set); -1 for an unknown id.
    int getFactor(int32_t id, int kind) const;
    uint32_t getStartTime(int32_t id) const;
    bool hasSound(int32_t id) const { return sounds.count(id) != 0; }
    void setFinishCallback(int32_t id, ISoundPlayer::FinishCallback callback);
    void clearFinishCallback(int32_t id);
    void setMute(bool mute);
    void setMasterVolume(int volume);
    int getMasterVolume() const { return masterVolume; }
    // Refills every player; a finish callback may change the table meanwhile.
    void update();
    std::vector<int32_t> getIds() const;
    CSoundObject* find(int32_t id) const;

private:
    void removeStopped();

    std::shared_ptr<ISoundPlayerFactory> factory;
    std::shared_ptr<CSoundLoaders> loaders;
    std::unordered_map<int32_t, std::unique_ptr<CSoundObject>> sounds;
    int32_t nextId = 1;
    int masterVolume = 1000;
    bool muted = false;
};

} // namespace velmora
