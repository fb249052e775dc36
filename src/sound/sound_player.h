// Sound players: one sound streamed through one mixer voice in two refilled halves.
#pragma once

#include "sound/sound.h"
#include "sound/sound_output.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmora {

// Attenuation in hundredths of a decibel for a volume 0..1000.
int32_t volumeToHundredthsOfDecibel(int volume);
// Pan in hundredths of a decibel for a pan -1000..1000: negative attenuates the right
// channel, positive the left.
int32_t panToHundredthsOfDecibel(int pan);

class ISoundPlayer {
public:
    using FinishCallback = std::function<void()>;
    enum STATE { STOPPED = 0, PLAYING_ONCE = 1, PLAYING_LOOP = 2 };

    virtual ~ISoundPlayer() = default;
    // Error flag. wholeInBuffer decodes the sound once into one buffer instead of streaming.
    virtual bool open(const SoundPtr& sound, bool wholeInBuffer) = 0;
    virtual void close() = 0;
    // Refills the half that is not being heard, and detects the end; once per frame.
    virtual void update() = 0;
    virtual bool play(bool loop) = 0;
    virtual void stop() = 0;
    virtual int getState() const = 0;
    virtual uint32_t getStartTime() const = 0;
    virtual int getVolume() const = 0;
    virtual int getPan() const = 0;
    virtual FinishCallback getFinishCallback() const = 0;
    virtual void setVolume(int volume) = 0;
    virtual void setPan(int pan) = 0;
    virtual void setFinishCallback(FinishCallback callback) = 0;
    virtual void clearFinishCallback() = 0;
};

using SoundPlayerPtr = std::shared_ptr<ISoundPlayer>;
using SoundClock = std::function<uint32_t()>;

class CSoundPlayer : public ISoundPlayer {
public:
    // An endless silent source, for the player that keeps the output busy.
    class CSilence : public ISound {
    public:
        bool open(const CFilePtr&) override { return true; }
        void preload() override { }
        int32_t read(void* buffer, uint32_t bytes) override;
        void rewind() override { }
        uint32_t getSampleRate() const override { return 44100; }
        uint16_t getBitsPerSample() const override { return 16; }
        uint16_t getChannels() const override { return 2; }
        uint32_t getLength() const override { return 176400; }
        uint32_t getLoopLength() const override { return 0; }
    };

    CSoundPlayer(SoundOutputPtr output, SoundClock clock);
    ~CSoundPlayer() override;
    CSoundPlayer(const CSoundPlayer&) = delete;
    CSoundPlayer& operator=(const CSoundPlayer&) = delete;

    bool open(const SoundPtr& sound, bool wholeInBuffer) override { return open(sound, wholeInBuffer, 1000); }
    // bufferMilliseconds is the length of one half.
    bool open(const SoundPtr& sound, bool wholeInBuffer, uint32_t bufferMilliseconds);
    void close() override;
    void update() override;
    bool play(bool loop) override;
    void stop() override;
    int getState() const override { return state; }
    uint32_t getStartTime() const override { return startTime; }
    int getVolume() const override { return volume; }
    int getPan() const override { return pan; }
    FinishCallback getFinishCallback() const override { return finishCallback; }
    void setVolume(int value) override;
    void setPan(int value) override;
    void setFinishCallback(FinishCallback callback) override { finishCallback = std::move(callback); }
    void clearFinishCallback() override { finishCallback = nullptr; }

    uint32_t getHalfSize() const { return halfSize; }
    int getEndCountdown() const { return endCountdown; }

private:
    // Reads up to `bytes` into the scratch buffer, looping when asked; the count of real
    // sound bytes. The rest of `bytes` is always silence, never stale audio.
    uint32_t fillScratch(uint32_t bytes, bool loop);
    bool isHalfBeingHeard() const;
    void finish();

    SoundOutputPtr output;
    SoundClock clock;
    std::shared_ptr<CSoundVoice> voice;
    SoundPtr sound;
    std::vector<uint8_t> scratch;
    uint32_t halfSize = 0;
    bool wholeInBuffer = false;
    int state = STOPPED;
    uint32_t startTime = 0;
    int volume = 1000;
    int pan = 0;
    FinishCallback finishCallback;
    int nextHalf = 0;
    int endCountdown = 0;
    // A read error or a loop that yields nothing: the sound ends as if its data ran out.
    bool sourceEnded = false;
};

class ISoundPlayerFactory {
public:
    virtual ~ISoundPlayerFactory() = default;
    virtual SoundPlayerPtr create() = 0;
};

// Creates players on one output. The first player it creates also starts the keep-alive
// player (silence, looping) that keeps the output busy for the factory's lifetime.
class CSoundPlayerFactory : public ISoundPlayerFactory {
public:
    CSoundPlayerFactory(SoundOutputPtr output, SoundClock clock);
    SoundPlayerPtr create() override;
    ISoundOutput& getOutput() { return *output; }

private:
    SoundOutputPtr output;
    SoundClock clock;
    SoundPlayerPtr keepAlive;
};

} // namespace velmora
