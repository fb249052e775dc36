// Players on the null output with its manual clock: decibel mapping, the end countdown,
// the intro/loop join, and sources that fail.
#include "sound/null/null_output.h"
#include "sound/sound_loaders.h"
#include "sound/sound_player.h"
#include "sound_fixtures.h"
#include "support/game_runner.h"

#include <cstring>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace velmora::test;

TEST(SoundPlayer, DecibelMapping)
{
    struct Case {
        int value;
        int32_t volume;
        int32_t pan;
    } cases[] = {
        { 1000, 0, 10000 },
        { 2000, 0, 10000 },
        { 500, -602, 602 },
        { 250, -1204, 250 },
        { 999, -1, 6000 },
        { 1, -6000, 1 },
        { 0, -10000, 0 },
        { -1, -10000, -1 },
        { -500, -10000, -602 },
        { -1000, -10000, -10000 },
        { -5000, -10000, -10000 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(volumeToHundredthsOfDecibel(c.value), c.volume) << c.value;
        EXPECT_EQ(panToHundredthsOfDecibel(c.value), c.pan) << c.value;
    }
    EXPECT_NEAR(amplitudeOf(-602), 0.5f, 0.001f);
    EXPECT_EQ(amplitudeOf(-10000), 0.0f);
}

// A source of `frames` 16-bit mono frames whose sample i is i + 1 (never 0), with reads
// that can be made to fail or to come back empty after a rewind.
class CCountingSound : public ISound {
public:
    explicit CCountingSound(uint32_t frames)
        : frames(frames)
    {
    }
    bool open(const CFilePtr&) override { return false; }
    void preload() override { }
    int32_t read(void* buffer, uint32_t bytes) override
    {
        if (failAfterBytes >= 0 && position * 2 >= static_cast<uint32_t>(failAfterBytes))
            return -1;
        if (emptyAfterRewinds >= 0 && rewinds > emptyAfterRewinds)
            return 0;
        uint32_t count = std::min(bytes / 2, frames - position);
        auto* out = static_cast<int16_t*>(buffer);
        for (uint32_t i = 0; i < count; ++i)
            out[i] = static_cast<int16_t>(position + i + 1);
        position += count;
        return static_cast<int32_t>(count * 2);
    }
    void rewind() override
    {
        position = 0;
        ++rewinds;
    }
    uint32_t getSampleRate() const override { return 44100; }
    uint16_t getBitsPerSample() const override { return 16; }
    uint16_t getChannels() const override { return 1; }
    uint32_t getLength() const override { return frames * 2; }
    uint32_t getLoopLength() const override { return 0; }

    uint32_t frames;
    uint32_t position = 0;
    int rewinds = 0;
    int64_t failAfterBytes = -1;
    int emptyAfterRewinds = -1;
};

struct NullRig {
    std::shared_ptr<CNullSoundOutput> output = std::make_shared<CNullSoundOutput>(44100);
    uint32_t now = 1000;
    CSoundPlayer player { output, [this] { return now; } };
    int finished = 0;

    NullRig()
    {
        output->advanceClock(now);
        player.setFinishCallback([this] { ++finished; });
    }
    // Runs frames of the headless clock until the player stops; the frame it stopped on.
    int runUntilStopped(int maxFrames)
    {
        for (int frame = 1; frame <= maxFrames; ++frame) {
            now = 1000 + static_cast<uint32_t>(frame * 1000 / 60);
            output->advanceClock(now);
            player.update();
            if (player.getState() == ISoundPlayer::STOPPED)
                return frame;
        }
        return -1;
    }
};

TEST(SoundPlayer, PlayOnceStopsTwoRefillsAfterItsLastData)
{
    // Half a second of sound in a one-second half: the first half holds it, the second
    // refill is silent (countdown 1), the third refill, when the cursor passes into the
    // second half after one second, stops it.
    NullRig rig;
    auto sound = std::make_shared<CCountingSound>(22050);
    ASSERT_FALSE(rig.player.open(sound, false));
    EXPECT_EQ(rig.player.getHalfSize(), 88200u);
    ASSERT_FALSE(rig.player.play(false));
    EXPECT_EQ(rig.player.getStartTime(), 1000u);
    EXPECT_EQ(rig.player.getEndCountdown(), 2);
    rig.player.update();
    EXPECT_EQ(rig.player.getEndCountdown(), 1);
    // Frame 61 (1016 ms) is the first at which the cursor is past 44100 frames.
    EXPECT_EQ(rig.runUntilStopped(300), 61);
    EXPECT_EQ(rig.finished, 1);
    EXPECT_EQ(rig.player.getStartTime(), 0u);
}

TEST(SoundPlayer, LongSoundEndsTwoRefillsAfterItsLastData)
{
    NullRig rig;
    auto sound = std::make_shared<CCountingSound>(44100 * 2 + 100); // last data in the 3rd half
    ASSERT_FALSE(rig.player.open(sound, false));
    ASSERT_FALSE(rig.player.play(false));
    // Refills at 0 s (2nd half), ~1 s (1st half, last data), ~2 s (countdown 1), ~3 s (stop).
    EXPECT_EQ(rig.runUntilStopped(600), 181);
    EXPECT_EQ(rig.finished, 1);
}

TEST(SoundPlayer, ReadErrorEndsTheSound)
{
    for (bool loop : { false, true }) {
        NullRig rig;
        auto sound = std::make_shared<CCountingSound>(44100 * 10);
        sound->failAfterBytes = 44100 * 2 + 200;
        ASSERT_FALSE(rig.player.open(sound, false));
        ASSERT_FALSE(rig.player.play(loop));
        EXPECT_NE(rig.runUntilStopped(600), -1) << "loop " << loop;
        EXPECT_EQ(rig.finished, 1) << "loop " << loop;
    }
}

TEST(SoundPlayer, LoopWhoseRereadIsEmptyPlaysSilenceNotStaleAudio)
{
    // The sound loops once, then its third rewind yields nothing: the rest of that half is
    // silence, and the first half, refilled once more before the end, no longer holds the
    // audio of its first pass.
    NullRig rig;
    rig.output->setCapture(true);
    auto sound = std::make_shared<CCountingSound>(30000);
    sound->emptyAfterRewinds = 2;
    ASSERT_FALSE(rig.player.open(sound, false));
    ASSERT_FALSE(rig.player.play(true));
    EXPECT_EQ(rig.runUntilStopped(600), 121);
    EXPECT_EQ(rig.finished, 1);
    std::vector<float> mixed = rig.output->takeCaptured();
    ASSERT_GE(mixed.size(), 2u * 88800);
    for (size_t frame = 0; frame < 88800; ++frame) {
        float expected = frame < 60000 ? static_cast<float>(frame % 30000 + 1) / 32768.0f : 0.0f;
        ASSERT_EQ(mixed[2 * frame], expected) << frame;
    }
}

TEST(SoundPlayer, ShortLoopRepeatsSeamlessly)
{
    NullRig rig;
    rig.output->setCapture(true);
    auto sound = std::make_shared<CCountingSound>(1000);
    ASSERT_FALSE(rig.player.open(sound, false));
    ASSERT_FALSE(rig.player.play(true));
    EXPECT_EQ(rig.runUntilStopped(150), -1);
    std::vector<float> mixed = rig.output->takeCaptured();
    ASSERT_GE(mixed.size(), 2u * 100000);
    for (size_t frame = 0; frame < 100000; ++frame)
        ASSERT_EQ(mixed[2 * frame], static_cast<float>(frame % 1000 + 1) / 32768.0f) << frame;
}

TEST(SoundPlayer, IntroLoopJoinIsSampleExact)
{
    auto dir = makeTempDir();
    std::vector<int16_t> intro, loop;
    for (int i = 0; i < 30001; ++i)
        intro.push_back(static_cast<int16_t>(1000 + i % 7000));
    for (int i = 0; i < 12345; ++i)
        loop.push_back(static_cast<int16_t>(-1000 - i % 5000));
    writeFile(dir / "bgm_a.wav", makeWav(44100, 16, 1, pcm16(intro)));
    writeFile(dir / "bgm_b.wav", makeWav(44100, 16, 1, pcm16(loop)));
    CSoundLoaders loaders(std::make_shared<CFileFactory>());
    loaders.addLoader(std::make_shared<CWaveLoader>());
    SoundPtr sound;
    ASSERT_FALSE(loaders.loadByName(sound, (dir / "bgm_a").string()));
    NullRig rig;
    rig.output->setCapture(true);
    ASSERT_FALSE(rig.player.open(sound, false));
    ASSERT_FALSE(rig.player.play(true));
    EXPECT_EQ(rig.runUntilStopped(200), -1);
    std::vector<float> mixed = rig.output->takeCaptured();
    ASSERT_GE(mixed.size(), 2u * 140000);
    for (size_t frame = 0; frame < 140000; ++frame) {
        int16_t expected = frame < intro.size() ? intro[frame] : loop[(frame - intro.size()) % loop.size()];
        ASSERT_EQ(mixed[2 * frame], expected / 32768.0f) << frame;
    }
}

TEST(SoundPlayer, GainAndOneSidedPanAreAppliedWhenMixing)
{
    struct Case {
        int volume;
        int pan;
        float left;
        float right;
    } cases[] = {
        { 1000, 0, 1.0f, 1.0f },
        { 500, 0, 0.5f, 0.5f },
        { 1000, 500, 0.5f, 1.0f },
        { 1000, -500, 1.0f, 0.5f },
        { 1000, 1000, 0.0f, 1.0f },
        { 0, 0, 0.0f, 0.0f },
        { 500, -500, 0.5f, 0.25f },
    };
    for (const Case& c : cases) {
        NullRig rig;
        rig.output->setCapture(true);
        auto sound = std::make_shared<CCountingSound>(44100);
        ASSERT_FALSE(rig.player.open(sound, false));
        ASSERT_FALSE(rig.player.play(true));
        rig.player.setVolume(c.volume);
        rig.player.setPan(c.pan);
        rig.output->mixFrames(100);
        std::vector<float> mixed = rig.output->takeCaptured();
        float sample = 100.0f / 32768.0f;
        EXPECT_NEAR(mixed[2 * 99], sample * c.left, sample * 0.002f) << c.volume << " " << c.pan;
        EXPECT_NEAR(mixed[2 * 99 + 1], sample * c.right, sample * 0.002f) << c.volume << " " << c.pan;
    }
}

TEST(SoundPlayer, SilenceAndWholeBufferPlayOnce)
{
    CSoundPlayer::CSilence silence;
    EXPECT_TRUE(silence.open(nullptr));
    EXPECT_EQ(silence.getLength(), 176400u);
    NullRig rig;
    auto sound = std::make_shared<CCountingSound>(4410);
    ASSERT_FALSE(rig.player.open(sound, true));
    ASSERT_FALSE(rig.player.play(false));
    // 100 ms of sound: ended by the frame after the voice ran out (frame 7 = 116 ms).
    EXPECT_EQ(rig.runUntilStopped(60), 7);
    EXPECT_EQ(rig.finished, 1);
    EXPECT_TRUE(rig.player.play(false) == false);
    rig.player.close();
    EXPECT_TRUE(rig.player.play(false));
}

} // namespace
} // namespace velmora
