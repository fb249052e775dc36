// Full-window movies with sound, over a movie written with FFmpeg's encoders: the tone reaches
// the mixer at the level s.videovol asks for, a ring that runs dry plays silence and the sound
// comes back with the picture, the pictures follow the frame clock, and the movie ends on the
// same frame on every run.
#include "movie_fixture.h"
#include "render/null/null_renderer.h"
#include "script/variable_store.h"
#include "sound/null/null_output.h"
#include "stage/layertags_run.h"
#include "stage/stage.h"
#include "video/movie_module.h"
#include "video_fixtures.h"

#ifdef VELMORA_TEST_FFMPEG
#include "video/ffmpeg/ffmpeg_movie.h"
#endif

#include <cmath>
#include <gtest/gtest.h>

namespace velmora::test {
namespace {

constexpr int kRate = 48000;

// The tone's level (its peak, from the RMS of a sine) in one channel of the mix, between two
// movie times in seconds.
double level(const std::vector<float>& mix, double from, double to, int channel = 0)
{
    const auto first = std::size_t(from * kRate);
    const auto last = std::min(std::size_t(to * kRate), mix.size() / 2);
    if (first >= last)
        return -1.0;
    double sum = 0.0;
    for (std::size_t i = first; i < last; ++i)
        sum += double(mix[2 * i + std::size_t(channel)]) * mix[2 * i + std::size_t(channel)];
    return std::sqrt(2.0 * sum / double(last - first));
}

// A movie played through the movie module on the headless frame clock (60 frames a second),
// its sound mixed by the null output, everything mixed kept. Sample i of the mix is movie
// time i / 48000 s: the sound starts on the movie's first frame.
class CMoviePlayer {
public:
    explicit CMoviePlayer(int volume)
#ifdef VELMORA_TEST_FFMPEG
        : movies_(stage_, variables_, makeFfmpegMovieDecoder, output_.getMixer())
#else
        : movies_(stage_, variables_, {}, output_.getMixer())
#endif
    {
        variables_.setInt("s.videovol", volume);
        output_.setCapture(true);
        output_.advanceClock(now());
    }

    bool play(const std::filesystem::path& file)
    {
        return movies_.play(file.string(), 1);
    }
    // One game frame: the clock moves, the movie shows what is due and writes its sound, the
    // output mixes the time that passed.
    bool frame()
    {
        ++frame_;
        stage_.getAnimationClock()->setFrameTime(now());
        const bool playing = movies_.isPlaying();
        output_.advanceClock(now());
        return playing;
    }
    // A frame that took `milliseconds`: the output goes on mixing, nobody feeds the movie.
    void stall(std::uint32_t milliseconds)
    {
        stalled_ += milliseconds;
        output_.advanceClock(now());
    }
    void setVolume(int volume)
    {
        variables_.setInt("s.videovol", volume);
    }
    double seconds() const
    {
        return (now() - 1000u) / 1000.0;
    }
    std::vector<float> mix()
    {
        return output_.takeCaptured();
    }

private:
    std::uint32_t now() const
    {
        return std::uint32_t(1000 + frame_ * 1000 / 60) + stalled_;
    }

    CVelmoraVariables variables_;
    CStage stage_ { std::make_shared<CNullRenderer>(64, 48) };
    CNullSoundOutput output_ { kRate };
    CMovieModule movies_;
    std::int64_t frame_ = 0;
    std::uint32_t stalled_ = 0;
};

class MovieSound : public ::testing::Test {
protected:
    // The movie's path; empty (with why saying so) when this FFmpeg cannot write one.
    std::filesystem::path write(const MovieFixture& movie)
    {
        const std::string name = writeMovieWithTone(folder, "tone", movie, why);
        return name.empty() ? std::filesystem::path() : folder / name;
    }

    std::filesystem::path folder = makeTempDir();
    std::string why;
};

TEST_F(MovieSound, TheToneReachesTheMixerAtTheLevelOfTheVideoVolume)
{
    // A 0.5 tone for one second; the volume changes half-way. 500 is -6.02 dB (half the
    // amplitude), 100 is -20 dB (a tenth), 0 is silence.
    const std::filesystem::path path = write({});
    if (path.empty())
        GTEST_SKIP() << why;
    struct Case {
        int before, after;
        double levelBefore, levelAfter;
    };
    for (const Case& c : { Case { 1000, 1000, 0.5, 0.5 }, Case { 1000, 500, 0.5, 0.25 },
             Case { 500, 100, 0.25, 0.05 }, Case { 1000, 0, 0.5, 0.0 } }) {
        CMoviePlayer player(c.before);
        ASSERT_FALSE(player.play(path));
        while (player.frame())
            if (player.seconds() >= 0.5)
                player.setVolume(c.after);
        const std::vector<float> mix = player.mix();
        EXPECT_NEAR(player.seconds(), 1.0, 0.02) << "the movie ends with its last picture";
        for (int channel = 0; channel < 2; ++channel) {
            EXPECT_NEAR(level(mix, 0.1, 0.45, channel), c.levelBefore, 0.02 * c.levelBefore + 0.002)
                << c.before << " channel " << channel;
            EXPECT_NEAR(level(mix, 0.55, 0.95, channel), c.levelAfter, 0.02 * c.levelAfter + 0.002)
                << c.after << " channel " << channel;
        }
        // Steady all through: no gap where the sound ran dry between pictures.
        for (double at = 0.1; at < 0.44; at += 0.02)
            EXPECT_NEAR(level(mix, at, at + 0.02), c.levelBefore, 0.05 * c.levelBefore + 0.002)
                << c.before << " at " << at;
    }
}

TEST_F(MovieSound, ARingThatRunsDryPlaysSilenceAndTheSoundComesBackWithThePicture)
{
    // The tone sounds in the first 0.3 s of every 0.6 s: a replay of the ring (from 2 s
    // before, a third of a period off) or sound late after the gap shows as the wrong pattern.
    MovieFixture movie;
    movie.frames = 125;
    movie.toneOn = [](double at) { return std::fmod(at, 0.6) < 0.3; };
    const std::filesystem::path path = write(movie);
    if (path.empty())
        GTEST_SKIP() << why;
    CMoviePlayer player(1000);
    ASSERT_FALSE(player.play(path));
    // Long enough that the whole ring has held sound once.
    while (player.seconds() < 2.5)
        ASSERT_TRUE(player.frame());
    const double stallFrom = player.seconds();
    player.stall(1500);
    const double stallTo = player.seconds();
    while (player.seconds() < 4.5)
        ASSERT_TRUE(player.frame());
    const std::vector<float> mix = player.mix();

    auto expectPattern = [&](double from, double to, const char* when) {
        for (double period = std::floor(from / 0.6) * 0.6; period < to; period += 0.6) {
            if (period + 0.06 >= from && period + 0.24 <= to)
                EXPECT_GT(level(mix, period + 0.06, period + 0.24), 0.4) << when << ": tone at " << period;
            if (period + 0.36 >= from && period + 0.54 <= to)
                EXPECT_LT(level(mix, period + 0.36, period + 0.54), 0.05)
                    << when << ": pause at " << period + 0.3;
        }
    };
    expectPattern(0.0, stallFrom, "before the stall");
    // What was written ahead is heard (a few frames' worth), then silence until the frame
    // thread is back.
    for (double at = stallFrom + 0.5; at + 0.05 <= stallTo; at += 0.05)
        EXPECT_LT(level(mix, at, at + 0.05), 0.001) << "stalled, at " << at;
    expectPattern(stallTo + 0.02, player.seconds(), "after the stall");
}

TEST_F(MovieSound, PicturesFollowTheFrameClockAndTheEndFallsOnTheSameFrameEveryRun)
{
    // 25 pictures at 25 per second: picture k is shown from 40k ms, the movie ends at 1 s.
    const std::filesystem::path path = write({});
    if (path.empty())
        GTEST_SKIP() << why;
    const std::map<std::string, std::string> files = { { path.filename().string(), readFile(path) } };
    const std::string script
        = "[video file=" + path.filename().string() + "]\n[var name=f.after data=1]\n[stop]\n";
    struct Shot {
        // Frames run. The tag runs in frame 0 and the first picture shows in frame 1, so the
        // last frame run shows the picture due at (frames - 2) x 1000 / 60 ms.
        int frames;
        int picture;
    };
    for (const Shot& shot :
        { Shot { 2, 0 }, Shot { 8, 2 }, Shot { 20, 7 }, Shot { 44, 17 }, Shot { 60, 24 } }) {
        TagRun run = runTagScript(script, TagRunOptions().frames(shot.frames).screenshot().files(files));
        ASSERT_TRUE(run.screenshot);
        EXPECT_TRUE(near(run.rgb(32, 24), frameColour(shot.picture)))
            << "frame " << shot.frames << std::hex << " got " << run.rgb(32, 24);
        EXPECT_EQ(run.vars["f.after"], "") << shot.frames;
    }
    // The last picture ends 1000 ms after the first, at frame 61, and the script goes on in
    // frame 62 in every run.
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(runTagScript(script, TagRunOptions().frames(62).files(files)).vars["f.after"], "") << run;
        EXPECT_EQ(runTagScript(script, TagRunOptions().frames(63).files(files)).vars["f.after"], "1") << run;
    }
}

} // namespace
} // namespace velmora::test
