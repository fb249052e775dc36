// ISound: a source of interleaved PCM, and the helpers the decoders share.
#pragma once

#include "storage/file.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmora {

class ISound;
using SoundPtr = std::shared_ptr<ISound>;

// All sizes are bytes of decoded PCM.
class ISound {
public:
    virtual ~ISound() = default;
    // The file is already open. Error flag: true when the data cannot be decoded.
    virtual bool open(const CFilePtr& file) = 0;
    // Copies the encoded file into memory so that playback no longer touches the file.
    virtual void preload() = 0;
    // Bytes produced, fewer at the end, 0 at the very end; -1 on a decoding error.
    virtual int32_t read(void* buffer, uint32_t bytes) = 0;
    virtual void rewind() = 0;
    virtual uint32_t getSampleRate() const = 0;
    virtual uint16_t getBitsPerSample() const = 0;
    virtual uint16_t getChannels() const = 0;
    virtual uint32_t getLength() const = 0;
    // getLength of the "_b" companion, 0 without one.
    virtual uint32_t getLoopLength() const = 0;
};

// "dir\bgm01_a.ogg" -> "dir\bgm01_b.ogg"; empty when the base name does not end in "_a".
std::string companionName(const std::string& name);

// Opens the "_b" companion of `file` with a decoder made by `create`. A companion in
// another format than its "_a" part is refused with a warning: played on, it would be noise.
SoundPtr openCompanion(const CFilePtr& file, const ISound& intro, SoundPtr (*create)());

} // namespace velmora
