// CVorbis: vorbisfile callbacks over a file object or a memory copy, 16-bit output.
#include "sound/vorbis.h"

#include "base/log.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace velmora {
namespace {

// vorbisfile asks in items of `size` bytes, so the byte count from sourceRead is turned back into
// whole items. A size of 0 returns 0 before any division.
size_t readCallback(void* buffer, size_t size, size_t count, void* source)
{
    if (size == 0)
        return 0;
    return static_cast<CVorbis*>(source)->sourceRead(buffer, size * count) / size;
}

// Forwards to the CVorbis that openDecoder passes as the data source to ov_open_callbacks.
int seekCallback(void* source, ogg_int64_t offset, int origin)
{
    return static_cast<CVorbis*>(source)->sourceSeek(offset, origin);
}

// Returns success without releasing anything, so ov_clear in closeDecoder leaves the file and the
// memory copy with this object.
int closeCallback(void*)
{
    return 0;
}

long tellCallback(void* source)
{
    return static_cast<CVorbis*>(source)->sourceTell();
}

const ov_callbacks kCallbacks = { readCallback, seekCallback, closeCallback, tellCallback };

SoundPtr createVorbis()
{
    return std::make_shared<CVorbis>();
}

// vorbisfile reports each gap in the page sequence once; a stream of nothing but gaps
// must still end.
constexpr int kMaxHolesPerRead = 64;

} // namespace

CVorbis::~CVorbis()
{
    closeDecoder();
}

// Without a copy, reads from the file, or gives 0 when there is none. With a copy, it hands out at
// most what lies past memoryPosition. For example, 4096 bytes asked at position 10000 of 12000
// gives 2000, and a later call gives 0, which vorbisfile takes as the end.
size_t CVorbis::sourceRead(void* buffer, size_t bytes)
{
    if (!memory)
        return file ? file->read(buffer, bytes) : 0;
    size_t count = std::min<size_t>(bytes, memorySize - memoryPosition);
    std::memcpy(buffer, memory->data() + memoryPosition, count);
    memoryPosition += static_cast<uint32_t>(count);
    return count;
}

// Origins 0, 1 and 2 count from the start, the position and the end. With memorySize 1000 and
// position 400, origin 1 with offset -500 is refused, while offset 600 lands exactly at the end.
int CVorbis::sourceSeek(int64_t offset, int origin)
{
    if (!memory)
        return file ? file->seek(offset, origin) : -1;
    int64_t base = origin == 0 ? 0 : origin == 1 ? memoryPosition : origin == 2 ? memorySize : -1;
    if (base < 0)
        return -1;
    // Offsets outside the copy are refused, never wrapped into it.
    if (offset < -base || offset > static_cast<int64_t>(memorySize) - base)
        return -1;
    memoryPosition = static_cast<uint32_t>(base + offset);
    return 0;
}

long CVorbis::sourceTell()
{
    if (!memory)
        return file ? static_cast<long>(file->tell()) : -1;
    return static_cast<long>(memoryPosition);
}

// Returns true on failure, like open. A success clears `broken`, so a rewind after a decoding
// error plays again.
bool CVorbis::openDecoder()
{
    if (ov_open_callbacks(this, &decoder, nullptr, 0, kCallbacks) != 0)
        return true;
    decoderOpen = true;
    broken = false;
    return false;
}

void CVorbis::closeDecoder()
{
    if (decoderOpen)
        ov_clear(&decoder);
    decoderOpen = false;
}

// Drops every trace of an earlier open first, and returns true on failure.
bool CVorbis::open(const CFilePtr& source)
{
    closeDecoder();
    memory.reset();
    memoryPosition = memorySize = 0;
    companion.reset();
    companionActive = false;
    file = source;
    if (!file || file->seek(0, 0) != 0 || openDecoder()) {
        file.reset();
        return true;
    }
    // With -1, ov_pcm_total counts samples over all links. Only mono or stereo at a positive rate
    // is accepted.
    vorbis_info* info = ov_info(&decoder, -1);
    ogg_int64_t samples = ov_pcm_total(&decoder, -1);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0 || samples < 0) {
        logMessage(LOG_NOTE, "sound: %s is not a playable Ogg Vorbis stream", file->getName().c_str());
        closeDecoder();
        file.reset();
        return true;
    }
    sampleRate = static_cast<uint32_t>(info->rate);
    channels = static_cast<uint16_t>(info->channels);
    // The length is in bytes of 16-bit output. For example, 44100 stereo samples give 176400,
    // capped at the uint32 maximum.
    uint64_t bytes = static_cast<uint64_t>(samples) * channels * 2;
    length = static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
    // When openCompanion yields a sound, read continues into it after this stream ends, and its
    // length is the loop length.
    companion = openCompanion(file, *this, createVorbis);
    return false;
}

int32_t CVorbis::read(void* buffer, uint32_t bytes)
{
    if (companionActive)
        return companion->read(buffer, bytes);
    if (!file || !decoderOpen)
        return -1;
    if (bytes == 0)
        return 0;
    // The cap keeps the returned count within int32_t, and clearing the low bit keeps whole 16-bit
    // samples, so 7 becomes 6.
    bytes = std::min<uint32_t>(bytes, std::numeric_limits<int32_t>::max()) & ~1u;
    char* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    int holes = 0;
    while (done < bytes && !broken) {
        int link = 0;
        // The arguments ask for little-endian, 2-byte, signed samples. Each call is capped at 1
        // MiB because ov_read takes an int length.
        long got = ov_read(&decoder, out + done, static_cast<int>(std::min<uint32_t>(bytes - done, 1 << 20)),
            0, 2, 1, &link);
        if (got == 0)
            break;
        // Up to 64 holes per call are skipped. The 65th falls through and ends the sound below.
        if (got == OV_HOLE && ++holes <= kMaxHolesPerRead)
            continue;
        vorbis_info* info = got > 0 ? ov_info(&decoder, link) : nullptr;
        // A link whose channels or rate differ from those fixed at open would be misread, so it
        // ends the sound like an error.
        if (got < 0 || !info || info->channels != channels || info->rate != static_cast<long>(sampleRate)) {
            // Nothing of a failed read counts as sound; the stream ends here.
            logMessage(LOG_NOTE, "sound: decoding %s failed; the sound ends here", file->getName().c_str());
            broken = true;
            // Returns the bytes decoded before the failure, or -1 when there were none.
            return done ? static_cast<int32_t>(done) : -1;
        }
        done += static_cast<uint32_t>(got);
    }
    // Reaching here with room left means ov_read returned 0. The rest of the buffer is filled from
    // the companion, and a negative result from it counts as nothing.
    if (done == bytes || broken || !companion)
        return static_cast<int32_t>(done);
    companionActive = true;
    int32_t more = companion->read(out + done, bytes - done);
    return static_cast<int32_t>(done) + std::max(more, 0);
}

void CVorbis::rewind()
{
    // Once playback has passed into the companion, only the companion restarts, so later loops
    // never replay this stream.
    if (companionActive) {
        companion->rewind();
        return;
    }
    if (!file)
        return;
    closeDecoder();
    if (memory)
        memoryPosition = 0;
    else
        file->seek(0, 0);
    // If reopening fails, decoderOpen stays false and read returns -1.
    if (openDecoder())
        broken = true;
}

void CVorbis::preload()
{
    if (!file)
        return;
    int64_t size = file->size();
    // Only files of 1 byte up to the int32_t maximum are copied into memory.
    if (size <= 0 || size > std::numeric_limits<int32_t>::max())
        return;
    auto copy = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size));
    // The copy attempt moved the file position under the open decoder, so the file goes back to
    // its start and decoding restarts from the file.
    if (file->seek(0, 0) != 0 || file->read(copy->data(), copy->size()) != copy->size()) {
        file->seek(0, 0);
        rewind();
        return;
    }
    memory = std::move(copy);
    memorySize = static_cast<uint32_t>(size);
    memoryPosition = 0;
    // Reopens the decoder so it reads from the copy at position 0, which restarts playback from
    // the beginning.
    rewind();
    if (companion)
        companion->preload();
}

} // namespace velmora
