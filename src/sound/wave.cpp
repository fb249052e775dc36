// CWave: RIFF parsing with every chunk checked against the file, and sequential reads.
#include "sound/wave.h"

#include "base/log.h"

#include <algorithm>
#include <cstring>

namespace velmora {
namespace {

// Returns true on a short read, following the true-means-failure rule of open and its helpers.
bool readExact(CFile& file, void* buffer, size_t bytes)
{
    return file.read(buffer, bytes) != bytes;
}

uint32_t le32(const uint8_t* p)
{
    // p[3] is widened first so that shifting it by 24 never lands in the sign bit of an int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

SoundPtr createWave()
{
    return std::make_shared<CWave>();
}

} // namespace

// Returns true so that callers can end with `return fail(...)`.
bool CWave::fail(const char* problem)
{
    logMessage(LOG_NOTE, "sound: %s is not a playable WAVE file (%s)", file->getName().c_str(), problem);
    opened = false;
    return true;
}

// The header, then fmt, then data are read in this order. The data search resumes right after the
// fmt chunk. A failed RIFF/WAVE header returns without a log line.
bool CWave::open(const CFilePtr& source)
{
    file = source;
    opened = false;
    companion.reset();
    companionActive = false;
    int64_t fileSize = file->size();
    if (fileSize < 12 || file->seek(0, 0) != 0 || readHeader())
        return true;
    uint32_t chunkSize = 0;
    if (findChunk("fmt ", fileSize, chunkSize))
        return fail("no fmt chunk");
    int64_t formatStart = file->tell();
    if (readFormat(chunkSize))
        return true;
    // Skips the whole fmt chunk, since a chunk longer than the 16 bytes read leaves extra bytes
    // behind.
    if (file->seek(formatStart + chunkSize, 0) != 0)
        return fail("short fmt chunk");
    if (findChunk("data", fileSize, chunkSize))
        return fail("no data chunk");
    dataStart = file->tell();
    // A truncated file plays what it holds rather than reading past its end.
    int64_t available = fileSize - dataStart;
    // blockSize is at least 1, because readFormat rejects 0 bits and 0 channels. For example, with
    // a 1000-byte chunk, 601 bytes left in the file and stereo 16-bit (block 4), dataSize is 600.
    uint32_t blockSize = static_cast<uint32_t>(channels) * (bitsPerSample / 8);
    uint64_t size = std::min<uint64_t>(chunkSize, static_cast<uint64_t>(available));
    dataSize = static_cast<uint32_t>(size - size % blockSize);
    dataPosition = 0;
    opened = true;
    companion = openCompanion(file, *this, createWave);
    return false;
}

bool CWave::readHeader()
{
    uint8_t header[12];
    if (readExact(*file, header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0
        || std::memcmp(header + 8, "WAVE", 4) != 0)
        return true;
    return false;
}

// On a match the file stands at the chunk body. A chunk whose body would reach past fileSize ends
// the search as a failure.
bool CWave::findChunk(const char* id, int64_t fileSize, uint32_t& chunkSize)
{
    // Positions are 64-bit and only move forward, so a hostile size cannot loop back
    // onto an earlier header.
    for (;;) {
        uint8_t header[8];
        if (readExact(*file, header, sizeof header))
            return true;
        chunkSize = le32(header + 4);
        int64_t bodyStart = file->tell();
        if (std::memcmp(header, id, 4) == 0)
            return false;
        int64_t next = bodyStart + static_cast<int64_t>(chunkSize);
        if (next > fileSize || file->seek(next, 0) != 0)
            return true;
    }
}

bool CWave::readFormat(uint32_t chunkSize)
{
    uint8_t format[16];
    // Only the first 16 bytes are read; any extension is skipped by open.
    if (chunkSize < sizeof format || readExact(*file, format, sizeof format))
        return fail("fmt chunk under 16 bytes");
    uint16_t tag = le16(format);
    channels = le16(format + 2);
    sampleRate = le32(format + 4);
    uint32_t bytesPerSecond = le32(format + 8);
    uint16_t blockAlign = le16(format + 12);
    bitsPerSample = le16(format + 14);
    if (tag != 1)
        return fail("not PCM");
    if (channels < 1 || channels > 2)
        return fail("not mono or stereo");
    if (bitsPerSample == 0 || bitsPerSample % 8 != 0 || bitsPerSample > 32)
        return fail("unsupported bits per sample");
    if (sampleRate == 0 || sampleRate > 384000)
        return fail("unsupported sample rate");
    uint32_t blockSize = channels * (bitsPerSample / 8u);
    // The byte rate must match exactly. For example, stereo 16-bit at 44100 needs a block of 4 and
    // 176400 bytes per second.
    if (static_cast<uint64_t>(blockSize) * sampleRate != bytesPerSecond || blockAlign != blockSize)
        return fail("inconsistent byte rate");
    return false;
}

int32_t CWave::read(void* buffer, uint32_t bytes)
{
    if (companionActive)
        return companion->read(buffer, bytes);
    // A failed open reads as 0 bytes, not as an error.
    if (!opened)
        return 0;
    uint32_t wanted = std::min(bytes, dataSize - dataPosition);
    size_t got = wanted ? file->read(buffer, wanted) : 0;
    dataPosition += static_cast<uint32_t>(got);
    // The file shrank under us: what is missing is the end of the sound.
    if (got < wanted)
        dataPosition = dataSize;
    if (dataPosition < dataSize || !companion)
        return static_cast<int32_t>(got);
    companionActive = true;
    // A buffer filled exactly at the data's end switches over to the companion now, so the next
    // read starts in it.
    if (got == bytes)
        return static_cast<int32_t>(got);
    int32_t more = companion->read(static_cast<uint8_t*>(buffer) + got, bytes - static_cast<uint32_t>(got));
    // A negative companion result counts as no extra bytes.
    return static_cast<int32_t>(got) + std::max(more, 0);
}

void CWave::rewind()
{
    // After the switch only the companion restarts, so this file's data is not replayed.
    if (companionActive) {
        companion->rewind();
        return;
    }
    if (!opened)
        return;
    file->seek(dataStart, 0);
    dataPosition = 0;
}

} // namespace velmora
