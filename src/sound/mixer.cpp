// CMixer: resamples each voice once into the device's stereo float stream.
#include "sound/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora {
namespace {

constexpr uint64_t kOne = uint64_t { 1 } << 32;

// Converts one little-endian PCM sample to a float near -1 to 1. 8-bit data is unsigned around
// 128; wider data is signed. 24-bit bytes are shifted into the top of a 32-bit word, so the third
// byte's sign lands in bit 31 and the same 2^31 scale serves both 24 and 32 bits.
template <int Bits> float sampleAt(const uint8_t* p)
{
    if constexpr (Bits == 8)
        return (static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
    else if constexpr (Bits == 16)
        return static_cast<int16_t>(p[0] | p[1] << 8) * (1.0f / 32768.0f);
    else if constexpr (Bits == 24)
        return static_cast<int32_t>(static_cast<uint32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24))
            * (1.0f / 2147483648.0f);
    else
        return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24)
            * (1.0f / 2147483648.0f);
}

// One voice's playback state, copied for a single mix call; mixInto stores the advanced position
// back afterwards.
struct MixJob {
    const uint8_t* data;
    uint32_t frameCount;
    uint64_t position;
    // Source frames advanced per device frame, in 32.32: 22050 Hz played into 48000 Hz gives about
    // 0.459 * 2^32.
    uint64_t step;
    bool loop;
    float left;
    float right;
};

// Returns false when a buffer that does not loop ran out.
template <int Bits, int Channels> bool mixFrames(MixJob& job, float* out, uint32_t frames)
{
    constexpr uint32_t block = Channels * (Bits / 8);
    // The buffer length in the same 32.32 units as position, so the two compare directly.
    const uint64_t end = uint64_t { job.frameCount } << 32;
    for (uint32_t i = 0; i < frames; ++i) {
        if (job.position >= end) {
            if (!job.loop)
                return false;
            // Subtracting rather than zeroing keeps the fraction: with 100 frames, position 100.25
            // wraps to 0.25.
            job.position -= end;
        }
        uint32_t index = static_cast<uint32_t>(job.position >> 32);
        // The right-hand sample for interpolation. After the last frame it is frame 0 when
        // looping; otherwise it is the last frame again, so the tail holds its final value.
        uint32_t next = index + 1 < job.frameCount ? index + 1 : job.loop ? 0 : index;
        // The low 32 bits are the fraction between index and next: 0x80000000 gives t = 0.5,
        // halfway between the two samples.
        float t = static_cast<float>(static_cast<uint32_t>(job.position)) * (1.0f / 4294967296.0f);
        const uint8_t* a = job.data + size_t { index } * block;
        const uint8_t* b = job.data + size_t { next } * block;
        float l = sampleAt<Bits>(a);
        l += (sampleAt<Bits>(b) - l) * t;
        float r = l;
        if constexpr (Channels == 2) {
            r = sampleAt<Bits>(a + Bits / 8);
            r += (sampleAt<Bits>(b + Bits / 8) - r) * t;
        }
        // Adds into interleaved stereo so that several voices sum; a mono source feeds the same
        // value to both sides, each scaled by its own gain.
        out[2 * i] += l * job.left;
        out[2 * i + 1] += r * job.right;
        job.position += job.step;
    }
    return true;
}

template <int Bits> bool mixBits(MixJob& job, int channels, float* out, uint32_t frames)
{
    // Picks the channel count at run time; every sample loop below is specialised at compile time.
    return channels == 2 ? mixFrames<Bits, 2>(job, out, frames) : mixFrames<Bits, 1>(job, out, frames);
}

} // namespace

bool SoundFormat::isPlayable() const
{
    return (channels == 1 || channels == 2) && bitsPerSample >= 8 && bitsPerSample <= 32
        && bitsPerSample % 8 == 0 && sampleRate > 0 && sampleRate <= 384000;
}

float amplitudeOf(int32_t hundredthsOfDecibel)
{
    if (hundredthsOfDecibel <= -10000)
        return 0.0f;
    if (hundredthsOfDecibel >= 0)
        return 1.0f;
    // dB is hundredths / 100, and amplitude is 10^(dB / 20), so the divisor is 2000: -600 gives
    // about 0.501, and -2000 gives 0.1.
    return static_cast<float>(std::pow(10.0, hundredthsOfDecibel / 2000.0));
}

CSoundVoice::CSoundVoice(std::shared_ptr<CMixer> owner, const SoundFormat& format, uint32_t size)
    : mixer(std::move(owner))
    , format(format)
    , frameCount(size / format.blockSize())
    , data(size_t { frameCount } * format.blockSize(), format.bitsPerSample == 8 ? 128 : 0)
{
}

CSoundVoice::~CSoundVoice()
{
    // Removal takes the mixer's lock, so mix never reaches a voice that is being destroyed.
    mixer->removeVoice(this);
}

void CSoundVoice::write(uint32_t offset, const void* bytes, uint32_t count)
{
    if (offset >= data.size())
        return;
    // Clamps to the buffer's end: with 1000 bytes, offset 900 and count 200 copy 100.
    count = std::min<uint32_t>(count, static_cast<uint32_t>(data.size()) - offset);
    // Holding the lock keeps mix from reading a half-copied stretch of the buffer.
    std::lock_guard<std::mutex> hold(mixer->lock);
    std::memcpy(data.data() + offset, bytes, count);
}

void CSoundVoice::play(bool loop)
{
    std::lock_guard<std::mutex> hold(mixer->lock);
    looping.store(loop);
    // Release pairs with the acquire in mixInto and isPlaying, so the loop flag is visible once
    // playing is seen.
    playing.store(frameCount > 0, std::memory_order_release);
}

void CSoundVoice::stop()
{
    std::lock_guard<std::mutex> hold(mixer->lock);
    playing.store(false, std::memory_order_release);
}

void CSoundVoice::setPosition(uint32_t byteOffset)
{
    std::lock_guard<std::mutex> hold(mixer->lock);
    // Clamped to the end; a voice that does not loop then stops on its next mix, and a looping one
    // wraps to frame 0.
    uint64_t frame = std::min(byteOffset / format.blockSize(), frameCount);
    position.store(frame << 32);
}

uint32_t CSoundVoice::getPosition() const
{
    uint64_t frame = position.load() >> 32;
    return static_cast<uint32_t>(std::min<uint64_t>(frame, frameCount) * format.blockSize());
}

void CSoundVoice::mixInto(float* out, uint32_t frames, uint32_t deviceRate)
{
    if (!playing.load(std::memory_order_acquire))
        return;
    // Runs under the mixer's lock taken in mix. Gain and pan are read once, so one call uses one
    // setting throughout.
    float amplitude = amplitudeOf(attenuation.load());
    int32_t panValue = pan.load();
    // A positive pan attenuates the left channel, a negative one the right.
    MixJob job { data.data(), frameCount, position.load(),
        (uint64_t { format.sampleRate } << 32) / deviceRate, looping.load(),
        amplitude * amplitudeOf(-std::max(panValue, 0)), amplitude * amplitudeOf(std::min(panValue, 0)) };
    bool more = true;
    switch (format.bitsPerSample) {
    case 8:
        more = mixBits<8>(job, format.channels, out, frames);
        break;
    case 16:
        more = mixBits<16>(job, format.channels, out, frames);
        break;
    case 24:
        more = mixBits<24>(job, format.channels, out, frames);
        break;
    default:
        more = mixBits<32>(job, format.channels, out, frames);
        break;
    }
    // A buffer that ran out is parked at its end, so getPosition reports the full size.
    position.store(more ? job.position : uint64_t { frameCount } << 32);
    if (!more)
        playing.store(false, std::memory_order_release);
}

CMixer::CMixer(uint32_t deviceRate)
    : deviceRate(deviceRate)
{
    // The first 64 voices are added without the vector reallocating.
    voices.reserve(64);
}

std::shared_ptr<CSoundVoice> CMixer::createVoice(const SoundFormat& format, uint32_t size)
{
    // An unusable format, or a size too small for one block, gives a null voice.
    if (!format.isPlayable() || size < format.blockSize())
        return nullptr;
    // shared_from_this requires this mixer to be owned by a shared_ptr. Each voice keeps its mixer
    // alive, so removeVoice always has a mixer to reach.
    std::shared_ptr<CSoundVoice> voice(new CSoundVoice(shared_from_this(), format, size));
    std::lock_guard<std::mutex> hold(lock);
    voices.push_back(voice.get());
    return voice;
}

void CMixer::removeVoice(CSoundVoice* voice)
{
    std::lock_guard<std::mutex> hold(lock);
    voices.erase(std::remove(voices.begin(), voices.end(), voice), voices.end());
}

size_t CMixer::getVoiceCount()
{
    std::lock_guard<std::mutex> hold(lock);
    return voices.size();
}

void CMixer::mix(float* out, uint32_t frames)
{
    // Voices add into the buffer, so it must start at zero.
    std::memset(out, 0, sizeof(float) * 2 * frames);
    {
        std::lock_guard<std::mutex> hold(lock);
        for (CSoundVoice* voice : voices)
            voice->mixInto(out, frames, deviceRate);
    }
    // Clamping comes after all voices are summed, so loud voices may cancel before the limit
    // applies.
    for (uint32_t i = 0; i < 2 * frames; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

} // namespace velmora
