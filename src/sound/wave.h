// CWave: uncompressed PCM from RIFF WAVE files.
#pragma once

#include "sound/sound.h"

namespace velmora {

class CWave : public ISound {
public:
    bool open(const CFilePtr& file) override;
    void preload() override { }
    int32_t read(void* buffer, uint32_t bytes) override;
    void rewind() override;
    uint32_t getSampleRate() const override { return sampleRate; }
    uint16_t getBitsPerSample() const override { return bitsPerSample; }
    uint16_t getChannels() const override { return channels; }
    uint32_t getLength() const override { return dataSize; }
    uint32_t getLoopLength() const override { return companion ? companion->getLength() : 0; }

private:
    bool readHeader();
    bool readFormat(uint32_t chunkSize);
    // Skips chunks up to the one named `id`; its size goes to chunkSize.
    bool findChunk(const char* id, int64_t fileSize, uint32_t& chunkSize);
    bool fail(const char* problem);

    CFilePtr file;
    bool opened = false;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint16_t channels = 0;
    uint32_t dataSize = 0;
    int64_t dataStart = 0;
    uint32_t dataPosition = 0;
    SoundPtr companion;
    bool companionActive = false;
};

} // namespace velmora
