// CMixer: the software stand-in for hardware-mixed sound buffers, feeding one stereo
// float device. Voices are filled on the frame thread and read on the audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora {

struct SoundFormat {
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint16_t channels = 0;
    uint32_t blockSize() const { return channels * (bitsPerSample / 8u); }
    // Mono or stereo, 8 to 32 bits in whole bytes, a usable rate.
    bool isPlayable() const;
};

// One buffer of PCM in its own format with a play cursor, attenuation and pan in hundredths
// of a decibel. Gain and pan are applied while mixing, so changes are heard within one
// device period. Every operation is for the frame thread; the mixer's lock is held only
// for the moment a write or a cursor change takes.
class CSoundVoice {
public:
    ~CSoundVoice();
    CSoundVoice(const CSoundVoice&) = delete;
    CSoundVoice& operator=(const CSoundVoice&) = delete;

    uint32_t getSize() const { return static_cast<uint32_t>(data.size()); }
    void write(uint32_t offset, const void* bytes, uint32_t count);
    // Starts from the cursor; a buffer that does not loop stops at its end by itself.
    void play(bool loop);
    void stop();
    void setPosition(uint32_t byteOffset);
    // Byte offset of the next block to be heard.
    uint32_t getPosition() const;
    bool isPlaying() const { return playing.load(std::memory_order_acquire); }
    void setAttenuation(int32_t hundredthsOfDecibel) { attenuation.store(hundredthsOfDecibel); }
    void setPan(int32_t hundredthsOfDecibel) { pan.store(hundredthsOfDecibel); }

private:
    friend class CMixer;
    CSoundVoice(std::shared_ptr<class CMixer> mixer, const SoundFormat& format, uint32_t size);
    void mixInto(float* out, uint32_t frames, uint32_t deviceRate);

    std::shared_ptr<CMixer> mixer;
    SoundFormat format;
    uint32_t frameCount;
    std::vector<uint8_t> data;
    // Frames in 32.32 fixed point, so resampling needs no division per sample.
    std::atomic<uint64_t> position { 0 };
    std::atomic<bool> playing { false };
    std::atomic<bool> looping { false };
    std::atomic<int32_t> attenuation { 0 };
    std::atomic<int32_t> pan { 0 };
};

class CMixer : public std::enable_shared_from_this<CMixer> {
public:
    explicit CMixer(uint32_t deviceRate);
    uint32_t getDeviceRate() const { return deviceRate; }
    // Frame thread: a silent, stopped voice of `size` bytes (whole blocks).
    std::shared_ptr<CSoundVoice> createVoice(const SoundFormat& format, uint32_t size);
    // Audio thread: overwrites `out` with `frames` stereo frames of every playing voice.
    // Allocates nothing and calls nothing that could block but the one short lock.
    void mix(float* out, uint32_t frames);
    size_t getVoiceCount();

private:
    friend class CSoundVoice;
    void removeVoice(CSoundVoice* voice);

    uint32_t deviceRate;
    std::mutex lock;
    std::vector<CSoundVoice*> voices;
};

// Linear amplitude of an attenuation in hundredths of a decibel; -10000 and below is silence.
float amplitudeOf(int32_t hundredthsOfDecibel);

} // namespace velmora
