// Sound managers on the null output: ids, volume products, fades and pans at given times.
#include "sound/null/null_output.h"
#include "sound/sound_manager.h"
#include "sound_fixtures.h"
#include "stage/tween_table.h"
#include "support/game_runner.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace velmora::test;

// The tween table is reached through free functions, outside the fixture, so it is cleared before
// and after each test to keep one test's tweens from running in another.
class SoundManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearTweens();
        dir = makeTempDir();
        // 4410 frames at 44100 Hz: a tone of 100 ms, 16-bit mono.
        writeFile(dir / "tone.wav", makeWav(44100, 16, 1, pcm16(sine(44100, 1, 4410, 440))));
        auto loaders = std::make_shared<CSoundLoaders>(std::make_shared<CFileFactory>());
        loaders->addLoader(std::make_shared<CWaveLoader>());
        // Players read the time through this lambda, so changing now moves every player's clock.
        auto factory = std::make_shared<CSoundPlayerFactory>(output, [this] { return now; });
        manager = std::make_unique<CSoundManager>(factory, loaders);
    }
    void TearDown() override
    {
        // The manager and its sounds go first, then the tweens that were left.
        manager.reset();
        clearTweens();
    }
    // The name has no extension; the WAVE loader finds tone.wav.
    int32_t load() { return manager->load((dir / "tone").string()); }
    int volumeOf(int32_t id) { return manager->find(id)->getPlayer().getVolume(); }
    // Sets the clock first, then runs the tweens at that same time, so players and tweens agree on
    // it.
    void at(uint32_t time)
    {
        now = time;
        updateTweens(now);
    }

    std::filesystem::path dir;
    std::shared_ptr<CNullSoundOutput> output = std::make_shared<CNullSoundOutput>(44100);
    uint32_t now = 1000;
    std::unique_ptr<CSoundManager> manager;
};

// The result is master × gain × channel gain / 1000000, rounded to nearest and not clamped: 333 ×
// 333 × 1000 gives 110.889, so 111, and 999 × 999 × 1000 gives 998.001, so 998.
TEST_F(SoundManagerTest, VolumeIsMasterTimesFactors)
{
    struct Case {
        int master;
        int gain;
        int channelGain;
        int volume;
    } cases[] = {
        { 1000, 1000, 1000, 1000 },
        { 500, 500, 1000, 250 },
        { 500, 1000, 500, 250 },
        { 1000, 0, 1000, 0 },
        { 1000, 2000, 1000, 2000 }, // the player hears 2000 as full volume
        { 333, 333, 1000, 111 },
        { 1000, 999, 999, 998 },
    };
    int32_t id = load();
    ASSERT_NE(id, 0);
    for (const Case& c : cases) {
        manager->setMasterVolume(c.master);
        manager->setVolume(id, CSoundManager::FACTOR_GAIN, c.gain, 0);
        manager->setVolume(id, CSoundManager::FACTOR_CHANNEL_GAIN, c.channelGain, 0);
        EXPECT_EQ(volumeOf(id), c.volume) << c.master << " " << c.gain << " " << c.channelGain;
    }
    // The gain read back is the last one set, 999; an unknown id gives -1.
    EXPECT_EQ(manager->getGain(id), 999);
    EXPECT_EQ(manager->getGain(id + 100), -1);
}

TEST_F(SoundManagerTest, FadeInAndFadeOutValuesAtGivenTimes)
{
    int32_t id = load();
    // A fade-in of 2000 ms starting at 1000: at 1500 the volume is 500 / 2000 × 1000 = 250.
    ASSERT_FALSE(manager->play(id, 2000, true));
    struct Step {
        uint32_t time;
        int volume;
    } fadeIn[] = { { 1000, 0 }, { 1500, 250 }, { 2000, 500 }, { 3000, 1000 }, { 4000, 1000 } };
    for (const Step& s : fadeIn) {
        at(s.time);
        EXPECT_EQ(volumeOf(id), s.volume) << s.time;
    }
    // Stop with a fade from a factor of 600: 600 -> 0, then stopped, no finish callback.
    int finished = 0;
    manager->setFinishCallback(id, [&finished] { ++finished; });
    manager->setVolume(id, CSoundManager::FACTOR_FADE, 600, 0);
    // The stop fade starts at the next tween update, 5000, and runs to 6000 from 600, so it is 300
    // at 5500; state 2 while fading, 0 once stopped.
    manager->stop(id, 1000);
    struct Out {
        uint32_t time;
        int volume;
        int state;
    } fadeOut[] = { { 5000, 600, 2 }, { 5500, 300, 2 }, { 6000, 0, 0 } };
    for (const Out& s : fadeOut) {
        at(s.time);
        EXPECT_EQ(volumeOf(id), s.volume) << s.time;
        EXPECT_EQ(manager->getState(id), s.state) << s.time;
    }
    // Stopping does not call the finish callback.
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(manager->hasSound(id)); // stays until the next load
    int32_t next = load();
    EXPECT_GT(next, id);
    EXPECT_FALSE(manager->hasSound(id));
}

TEST_F(SoundManagerTest, CrossFadeKeepsBothUntilTheFadeEnds)
{
    int32_t first = load();
    ASSERT_FALSE(manager->play(first, 0, true));
    int32_t second = load();
    // The fade-in of the second sound and the stop fade of the first both start at the first
    // update, 2000, so they cross at 2500 with 500 each.
    ASSERT_FALSE(manager->play(second, 1000, true));
    manager->stop(first, 1000);
    struct Step {
        uint32_t time;
        int first;
        int second;
        int firstState;
    } steps[] = { { 2000, 1000, 0, 2 }, { 2250, 750, 250, 2 }, { 2500, 500, 500, 2 }, { 3000, 0, 1000, 0 } };
    for (const Step& s : steps) {
        at(s.time);
        EXPECT_EQ(volumeOf(first), s.first) << s.time;
        EXPECT_EQ(volumeOf(second), s.second) << s.time;
        EXPECT_EQ(manager->getState(first), s.firstState) << s.time;
    }
}

TEST_F(SoundManagerTest, PanTweenAndMuteDuringFade)
{
    int32_t id = load();
    ASSERT_FALSE(manager->play(id, 1000, true));
    manager->setPan(id, -800, 1000);
    at(1000);
    // The pan tween starts at the update at 1000 and is halfway, -400, at 1500.
    at(1500);
    EXPECT_EQ(manager->getPan(id), -400);
    manager->setMute(true);
    EXPECT_EQ(volumeOf(id), 0);
    at(1750);
    EXPECT_EQ(volumeOf(id), 0); // the fade goes on, the player stays silent
    // The fade keeps advancing while muted: 750 ms into a 1000 ms fade gives 750.
    EXPECT_EQ(manager->find(id)->getFactor(CSoundManager::FACTOR_FADE), 750);
    manager->setMute(false);
    EXPECT_EQ(volumeOf(id), 750);
    manager->setPan(id, 300, 0);
    at(2500);
    // At 2500 the old tween would have reached -800; it stays at 300.
    EXPECT_EQ(manager->getPan(id), 300); // the instant pan ended the tween
}

TEST_F(SoundManagerTest, IdsKeepGrowingAndRemovedIdsAreUnknown)
{
    int32_t a = load();
    manager->stop(a, 0);
    // This load drops a, stopped with no fade, so its id becomes unknown.
    int32_t b = load();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_FALSE(manager->hasSound(a));
    // Playing an unknown id fails with true; its state and pan read 0 and its gain -1.
    EXPECT_TRUE(manager->play(a, 0, false));
    EXPECT_EQ(manager->getState(a), 0);
    EXPECT_EQ(manager->getPan(a), 0);
    EXPECT_EQ(manager->getGain(a), -1);
    EXPECT_EQ(manager->load((dir / "missing").string()), 0);
    // A failed load returns 0 and uses up no id, so the next one is 3.
    EXPECT_EQ(load(), 3);
}

TEST_F(SoundManagerTest, LoadDropsStoppedSoundsOfEveryManager)
{
    auto loaders = std::make_shared<CSoundLoaders>(std::make_shared<CFileFactory>());
    loaders->addLoader(std::make_shared<CWaveLoader>());
    CSoundManager other(std::make_shared<CSoundPlayerFactory>(output, [this] { return now; }), loaders);
    // Loaded but never played, this sound counts as stopped.
    int32_t stopped = other.load((dir / "tone").string());
    int32_t playing = other.load((dir / "tone").string());
    ASSERT_FALSE(other.play(playing, 0, false));
    // A load on the fixture's manager drops other's stopped sound but keeps its playing one.
    load();
    EXPECT_FALSE(other.hasSound(stopped));
    EXPECT_TRUE(other.hasSound(playing));
}

TEST_F(SoundManagerTest, FinishCallbackMayStopItsOwnSound)
{
    int32_t id = load();
    manager->setFinishCallback(id, [this, id] { manager->stop(id, 0); });
    ASSERT_FALSE(manager->play(id, 0, false));
    // Steps a 60-frame-per-second clock; the 100 ms tone ends within a few frames, and the
    // callback, run during update, removes its own sound.
    for (int frame = 1; frame <= 200 && manager->hasSound(id); ++frame) {
        now = 1000 + static_cast<uint32_t>(frame * 1000 / 60);
        output->advanceClock(now);
        manager->update();
    }
    EXPECT_FALSE(manager->hasSound(id));
}

} // namespace
} // namespace velmora
