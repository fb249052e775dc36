// The demo in a real window under Xvfb, clicked through to its first choice. Skips when
// Xvfb is not installed or cannot start here.
#include "play/demo_play.h"
#include "support/xvfb_server.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

class DemoWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() { xvfb.start(500, "1920x1080x24"); }
    static void TearDownTestSuite() { xvfb.stop(); }

    void SetUp() override
    {
        if (!xvfb.isReady())
            GTEST_SKIP() << "Xvfb could not start here";
        std::vector<std::string> missing = missingTags(demoStoryTags());
        ASSERT_TRUE(missing.empty()) << "the engine lacks tags of the demo (" << missing.front() << " ...)";
    }

    static inline test::CXvfbServer xvfb;
};

TEST_F(DemoWindowTest, ClicksInTheWindowReachTheFirstChoice)
{
    fs::path dir = makeTempDir();
    // The window paces frames in real time, so the clicks come a little slower than headless.
    // No move precedes a click: a scripted click must itself take the pointer to its point,
    // or the Start button on the title would never see it.
    DemoRun run = playDemo(dir, clickScript(kFirstChoice, 60, 1500, 20, false), 1500, {}, false);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(run.stderrText.find("running headless"), std::string::npos) << run.stderrText;
    EXPECT_EQ(run.vars["f.started"], "1");
    EXPECT_EQ(run.vars["f.at_choice"], "1");
    EXPECT_EQ(unexpectedErrors(run.errors), "");
}

// Sets an environment variable for one scope and puts the old value back after it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value)
        : name(name)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (previous)
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

// The loudest sample of a stretch of a capture of 32-bit float stereo frames.
float peakOf(const std::vector<float>& samples, size_t firstFrame, size_t endFrame)
{
    float peak = 0.0f;
    for (size_t i = firstFrame * 2; i < std::min(endFrame * 2, samples.size()); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

TEST_F(DemoWindowTest, TheTitlePlaysItsMusicThroughTheAudioDevice)
{
    // SDL's disk driver writes what the device plays to a file, paced like a real device.
    // The window opens its sound output on 48 kHz float stereo, a rate the disk driver keeps.
    constexpr size_t kRate = 48000;
    fs::path dir = makeTempDir();
    const fs::path capture = dir / "capture.raw";
    DemoRun run;
    {
        ScopedEnv driver("SDL_AUDIODRIVER", "disk");
        ScopedEnv file("SDL_DISKAUDIOFILE", capture.string());
        // About eight seconds of the title without a click: its intro (four seconds), then
        // the loop that the intro's finish handler starts.
        run = playDemo(dir, "", 480, {}, false);
    }
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(unexpectedErrors(run.errors), "");
    ASSERT_TRUE(fs::exists(capture)) << "the disk audio driver was not used";
    std::vector<float> samples(fs::file_size(capture) / sizeof(float));
    std::ifstream in(capture, std::ios::binary);
    in.read(reinterpret_cast<char*>(samples.data()),
        static_cast<std::streamsize>(samples.size() * sizeof(float)));
    const size_t frames = samples.size() / 2;
    // The window paces itself in real time, and so does the driver: at least the intro and
    // two seconds more were played, however slow the frames came.
    ASSERT_GE(frames, 6 * kRate) << "the capture holds " << frames << " frames";
    for (float s : samples)
        ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.0f) << "a sample out of range: " << s;
    EXPECT_GT(peakOf(samples, 0, 4 * kRate), 0.05f) << "the intro is silent";
    // The last second lies past the intro's end: only the loop can sound there.
    EXPECT_GT(peakOf(samples, frames - kRate, frames), 0.05f) << "no loop follows the intro";
}

} // namespace
} // namespace velmora::test
