// CVorbis: Ogg Vorbis through vorbisfile, reading the file or an in-memory copy of it.
#pragma once

#include "sound/sound.h"

#include <vector>
#include <vorbis/vorbisfile.h>

namespace velmora {

class CVorbis : public ISound {
public:
    CVorbis() = default;
    ~CVorbis() override;
    CVorbis(const CVorbis&) = delete;
    CVorbis& operator=(const CVorbis&) = delete;

    bool open(const CFilePtr& file) override;
    void preload() override;
    int32_t read(void* buffer, uint32_t bytes) override;
    void rewind() override;
    uint32_t getSampleRate() const override { return sampleRate; }
    uint16_t getBitsPerSample() const override { return 16; }
    uint16_t getChannels() const override { return channels; }
    uint32_t getLength() const override { return length; }
    uint32_t getLoopLength() const override { return companion ? companion->getLength() : 0; }

    // Decoder callbacks: the file, or the memory copy once preloaded.
    size_t sourceRead(void* buffer, size_t bytes);
    int sourceSeek(int64_t offset, int origin);
    long sourceTell();

private:
    bool openDecoder();
    void closeDecoder();

    CFilePtr file;
    std::shared_ptr<std::vector<uint8_t>> memory;
    uint32_t memoryPosition = 0;
    uint32_t memorySize = 0;
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint32_t length = 0;
    OggVorbis_File decoder {};
    bool decoderOpen = false;
    // A decoding error ends the sound: later reads produce nothing.
    bool broken = false;
    SoundPtr companion;
    bool companionActive = false;
};

} // namespace velmora
