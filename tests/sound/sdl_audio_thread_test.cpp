// The SDL output on its audio thread: a capture through the disk driver, and frame-thread
// changes racing the callback. These tests start SDL's audio thread (ThreadSanitizer set).
#include "sound/sdl/sdl_output.h"
#include "sound/sound_player.h"
#include "support/game_runner.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace velmora {
namespace {

using namespace velmora::test;

// A looping 16-bit stereo sine at 441 Hz and amplitude 0.5, generated on demand.
class CSine : public ISound {
public:
    bool open(const CFilePtr&) override { return false; }
    void preload() override { }
    int32_t read(void* buffer, uint32_t bytes) override
    {
        auto* out = static_cast<int16_t*>(buffer);
        // Each stereo frame is two int16 values, or 4 bytes, so only bytes / 4 whole frames are
        // written; a request of 4099 bytes fills 1024 frames and leaves the last 3 bytes
        // untouched. The frame counter carries the phase across calls, so back-to-back reads
        // continue one unbroken sine.
        for (uint32_t i = 0; i < bytes / 4; ++i, ++frame) {
            // 16384 is half of the 32768 full scale, giving amplitude 0.5; at 441 Hz and 44100
            // frames a second one period is exactly 100 frames.
            auto v = static_cast<int16_t>(16384 * std::sin(2 * M_PI * 441.0 * frame / 44100.0));
            out[2 * i] = out[2 * i + 1] = v;
        }
        // The count reported is the bytes of the whole frames written, never the odd tail of the
        // request.
        return static_cast<int32_t>(bytes / 4 * 4);
    }
    void rewind() override { frame = 0; }
    uint32_t getSampleRate() const override { return 44100; }
    uint16_t getBitsPerSample() const override { return 16; }
    uint16_t getChannels() const override { return 2; }
    uint32_t getLength() const override { return 44100 * 4; }
    uint32_t getLoopLength() const override { return 0; }

private:
    uint64_t frame = 0;
};

// Sets an environment variable for the life of the object, then puts back the earlier value or
// unsets it; only the name pointer is kept, so it must outlive the object, as the literals used
// here do.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value)
        : name(name)
    {
        // The old value is copied into a string before setenv runs, because a later setenv may
        // invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name))
            previous = old, had = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had)
            setenv(name, previous.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::string previous;
    bool had = false;
};

TEST(SdlAudioThread, CapturesPlayedSoundThroughTheDiskDriver)
{
    auto capture = makeTempDir() / "capture.raw";
    std::shared_ptr<CSdlSoundOutput> output;
    {
        ScopedEnv driver("SDL_AUDIODRIVER", "disk");
        ScopedEnv file("SDL_DISKAUDIOFILE", capture.string());
        // The device is created while both variables are set; they are restored when the block
        // ends, but the output keeps its driver and file.
        output = CSdlSoundOutput::create();
    }
    ASSERT_TRUE(output);
    // The device rate sizes the length check below: 2 * rate / 20 floats is 50 ms of stereo, which
    // is 4800 values at 48000 Hz.
    uint32_t rate = output->getMixer()->getDeviceRate();
    {
        CSoundPlayer player(output, [] { return 1u; });
        ASSERT_FALSE(player.open(std::make_shared<CSine>(), false));
        player.setVolume(500); // -602: the capture peaks near 0.25
        ASSERT_FALSE(player.play(true));
        // Gives SDL's audio thread about 400 ms of callbacks to mix the looping sine into the
        // capture.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        player.update();
        output.reset(); // closes the device: the file is complete
    }
    std::string bytes = readFile(capture);
    // The capture is read as raw native floats; integer division drops any trailing bytes that do
    // not fill a whole float.
    size_t samples = bytes.size() / sizeof(float);
    ASSERT_GT(samples, 2u * rate / 20) << "less than 50 ms captured";
    std::vector<float> mixed(samples);
    std::memcpy(mixed.data(), bytes.data(), samples * sizeof(float));
    float peak = 0;
    for (float v : mixed)
        peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.25f, 0.01f);
    // Even indexes are left and odd are right; CSine writes the same value to both, so any
    // difference came from the mixer.
    for (size_t i = 0; i + 1 < samples; i += 2)
        ASSERT_EQ(mixed[i], mixed[i + 1]) << "left and right differ at frame " << i / 2;
}

// Voices come and go, refill and change gain while the callback mixes; run under
// ThreadSanitizer this shows the hand-over is clean.
TEST(SdlAudioThread, FrameThreadChangesWhileTheCallbackMixes)
{
    // The dummy driver still runs the audio callback thread but opens no real device.
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    std::shared_ptr<CSdlSoundOutput> output = CSdlSoundOutput::create();
    ASSERT_TRUE(output);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int round = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // A fresh player each round, so voices are added and removed while the callback is mixing.
        CSoundPlayer player(output, [] { return 1u; });
        ASSERT_FALSE(player.open(std::make_shared<CSine>(), false, 20));
        ASSERT_FALSE(player.play(round % 2 == 0));
        for (int i = 0; i < 20; ++i) {
            // Over 20 steps the volume sweeps 0 to 950 and the pan sweeps -1000 to 900, each step
            // followed by update.
            player.setVolume(i * 50);
            player.setPan(i * 100 - 1000);
            player.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        player.stop();
        ++round;
    }
    EXPECT_GT(round, 2);
    // Once every player has stopped and been destroyed, the mixer must hold no voices.
    EXPECT_EQ(output->getMixer()->getVoiceCount(), 0u);
}

} // namespace
} // namespace velmora
