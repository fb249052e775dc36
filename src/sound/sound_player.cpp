// CSoundPlayer: the two-half streaming buffer, its end countdown and the decibel mapping.
#include "sound/sound_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora {

// Volume 500 gives 2000*log10(0.5) = -602.06, which rounds to -602; volume 100 gives -2000. At
// 1000 or more the result is 0, and at 0 or less it is -10000.
int32_t volumeToHundredthsOfDecibel(int volume)
{
    if (volume >= 1000)
        return 0;
    if (volume <= 0)
        return -10000;
    return static_cast<int32_t>(std::floor(2000.0 * std::log10(volume / 1000.0) + 0.5));
}

// Pan -500 gives 2000*log10(0.5), which rounds to -602, and pan 500 gives +602. The ends clamp to
// -10000 and +10000.
int32_t panToHundredthsOfDecibel(int pan)
{
    if (pan >= 1000)
        return 10000;
    if (pan <= -1000)
        return -10000;
    if (pan == 0)
        return 0;
    if (pan < 0)
        return static_cast<int32_t>(std::floor(2000.0 * std::log10((pan + 1000) / 1000.0) + 0.5));
    return static_cast<int32_t>(std::floor(-2000.0 * std::log10((1000 - pan) / 1000.0) + 0.5));
}

int32_t CSoundPlayer::CSilence::read(void* buffer, uint32_t bytes)
{
    // Each read fills the whole request with zero bytes and never reports an end, so a looping
    // player on it runs forever.
    std::memset(buffer, 0, bytes);
    return static_cast<int32_t>(bytes);
}

CSoundPlayer::CSoundPlayer(SoundOutputPtr output, SoundClock clock)
    : output(std::move(output))
    , clock(std::move(clock))
{
}

CSoundPlayer::~CSoundPlayer()
{
    close();
}

bool CSoundPlayer::open(const SoundPtr& source, bool whole, uint32_t bufferMilliseconds)
{
    // Volume and pan survive close, so values set before open carry over to the new voice.
    close();
    if (!source)
        return true;
    SoundFormat format { source->getSampleRate(), source->getBitsPerSample(), source->getChannels() };
    if (!format.isPlayable() || bufferMilliseconds == 0)
        return true;
    // The product is computed in 64 bits. With a block size of 4 at 44100 Hz and 1000 ms, half =
    // 176400 bytes, and rounding down to a block multiple keeps each half on a frame boundary.
    uint64_t half = uint64_t { format.blockSize() } * format.sampleRate * bufferMilliseconds / 1000;
    half -= half % format.blockSize();
    // A whole-buffer sound takes its length plus its loop length; a streamed one takes two halves.
    uint64_t size = whole ? uint64_t { source->getLength() } + source->getLoopLength() : 2 * half;
    // Anything over 1 GiB is a damaged header, not a sound.
    if (half == 0 || size < format.blockSize() || size > (uint64_t { 1 } << 30))
        return true;
    voice = output->getMixer()->createVoice(format, static_cast<uint32_t>(size));
    if (!voice)
        return true;
    halfSize = static_cast<uint32_t>(half);
    wholeInBuffer = whole;
    sound = source;
    // The scratch buffer matches the largest single write: the whole buffer, or one half.
    scratch.assign(whole ? voice->getSize() : halfSize, 0);
    voice->setAttenuation(volumeToHundredthsOfDecibel(volume));
    voice->setPan(panToHundredthsOfDecibel(pan));
    return false;
}

void CSoundPlayer::close()
{
    voice.reset();
    sound.reset();
    scratch.clear();
    scratch.shrink_to_fit();
    state = STOPPED;
    startTime = 0;
    endCountdown = 0;
    sourceEnded = false;
}

// Reads until `bytes` are filled. A zero read on a looping sound rewinds once, and the rewound
// flag stops an empty source from spinning. A zero read without looping ends the fill but leaves
// sourceEnded false.
uint32_t CSoundPlayer::fillScratch(uint32_t bytes, bool loop)
{
    uint32_t filled = 0;
    bool rewound = false;
    while (filled < bytes && !sourceEnded) {
        int32_t got = sound->read(scratch.data() + filled, bytes - filled);
        if (got > 0) {
            filled += static_cast<uint32_t>(got);
            rewound = false;
            continue;
        }
        // An error, or a loop whose rewound sound yields nothing, is the end of the sound.
        if (got < 0 || !loop || rewound) {
            sourceEnded = got < 0 || loop;
            break;
        }
        sound->rewind();
        rewound = true;
    }
    // 8-bit samples are unsigned with 128 as their midpoint, so that is their silence; other
    // widths use 0.
    uint8_t silence = sound->getBitsPerSample() == 8 ? 128 : 0;
    std::memset(scratch.data() + filled, silence, bytes - filled);
    return filled;
}

bool CSoundPlayer::play(bool loop)
{
    if (!voice)
        return true;
    // A player that is already playing is not restarted, and this still counts as success.
    if (state != STOPPED)
        return false;
    uint32_t region = wholeInBuffer ? voice->getSize() : halfSize;
    sound->rewind();
    sourceEnded = false;
    endCountdown = 0;
    uint32_t got = fillScratch(region, loop);
    if (got == 0 && loop) {
        // A looping sound that yields nothing at all closes the player and fails.
        close();
        return true;
    }
    // A short first fill starts the end countdown; update then finishes the sound after its next
    // two refills.
    if (got < region)
        endCountdown = 2;
    voice->write(0, scratch.data(), region);
    voice->setPosition(0);
    // The voice repeats its buffer except for a one-shot whole-buffer sound, whose end update
    // detects through isPlaying.
    voice->play(!(wholeInBuffer && !loop));
    state = loop ? PLAYING_LOOP : PLAYING_ONCE;
    startTime = clock ? clock() : 0;
    // Half 0 was just written, so half 1 is refilled next.
    nextHalf = 1;
    return false;
}

bool CSoundPlayer::isHalfBeingHeard() const
{
    uint32_t cursor = voice->getPosition();
    // The half to refill is heard while the cursor lies inside it; a cursor exactly at halfSize
    // counts as inside either half, so the refill waits.
    return nextHalf == 1 ? cursor >= halfSize : cursor <= halfSize;
}

void CSoundPlayer::update()
{
    if (state == STOPPED || !voice)
        return;
    if (wholeInBuffer) {
        // A looping whole-buffer sound never finishes here; a one-shot one finishes once the voice
        // stops.
        if (state != PLAYING_LOOP && !voice->isPlaying())
            finish();
        return;
    }
    if (isHalfBeingHeard())
        return;
    uint32_t got = fillScratch(halfSize, state == PLAYING_LOOP);
    // Example: the data runs out during the refill of half 1, so the countdown goes to 2 and
    // silence is written. When half 0 is refilled, it goes to 1. The refill after that finishes
    // the sound, once the last real audio has been heard.
    if (got < halfSize && (state == PLAYING_ONCE || sourceEnded)) {
        if (endCountdown == 0) {
            endCountdown = 2;
        } else if (--endCountdown == 0) {
            finish();
            return;
        }
    }
    voice->write(nextHalf * halfSize, scratch.data(), halfSize);
    // Switches between halves 0 and 1.
    nextHalf ^= 1;
}

void CSoundPlayer::finish()
{
    // Stopping first means the callback sees STOPPED and can start the sound again. The callback
    // is copied so it outlives this player if the player is destroyed.
    stop();
    // The callback may destroy this player (a script stopping its sound): nothing here
    // touches the player after it.
    FinishCallback callback = finishCallback;
    if (callback)
        callback();
}

void CSoundPlayer::stop()
{
    if (!voice || state == STOPPED)
        return;
    state = STOPPED;
    startTime = 0;
    voice->stop();
    // Resetting the position lets the next play start from the buffer's beginning.
    voice->setPosition(0);
}

void CSoundPlayer::setVolume(int value)
{
    volume = value;
    if (voice)
        voice->setAttenuation(volumeToHundredthsOfDecibel(value));
}

void CSoundPlayer::setPan(int value)
{
    pan = value;
    if (voice)
        voice->setPan(panToHundredthsOfDecibel(value));
}

CSoundPlayerFactory::CSoundPlayerFactory(SoundOutputPtr output, SoundClock clock)
    : output(std::move(output))
    , clock(std::move(clock))
{
}

SoundPlayerPtr CSoundPlayerFactory::create()
{
    // The first create opens looping silence in a whole buffer and keeps it running. If either
    // step fails, the next create tries again. The returned player is always a new, unopened one.
    if (!keepAlive) {
        auto player = std::make_shared<CSoundPlayer>(output, clock);
        if (!player->open(std::make_shared<CSoundPlayer::CSilence>(), true) && !player->play(true))
            keepAlive = player;
    }
    return std::make_shared<CSoundPlayer>(output, clock);
}

} // namespace velmora
