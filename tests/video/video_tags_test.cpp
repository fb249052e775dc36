// The `video` tag through the headless runner: layer videos on the stage at given frames,
// the file name fallbacks and refusals, `wait video=`, and full-window movies with their
// skip modes.
#include "stage/layertags_run.h"
#include "video_fixtures.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Builds a 10 fps .mja clip with no alpha whose frame i is a side x side JPEG of frameColour(i),
// so one sampled pixel tells which 100 ms frame is on screen.
std::string mjaClip(int frames, int side)
{
    std::vector<MjaFrame> list;
    for (int i = 0; i < frames; ++i)
        list.push_back({ solidJpeg(side, side, frameColour(i)), {} });
    return makeMja(10, false, list);
}

struct LayerCase {
    const char* what;
    std::map<std::string, std::string> files;
    const char* params;
    int frames; // headless frames run; the last is drawn at (frames - 1) x 1000 / 60 ms
    int shown; // the video frame expected on screen
};

TEST(VideoTag, ALayerVideoShowsTheFrameDueAtTheFrameClock)
{
    // The frame count sets the clock: 22 frames end at 21 x 1000 / 60 = 350 ms, inside frame 3; 5
    // frames end near 67 ms, still frame 0; 40 frames end at 650 ms, past a three-frame clip's 300
    // ms, so its last frame 2 stays.
    const std::vector<LayerCase> cases = {
        { "mja by its own name", { { "clip.mja", mjaClip(10, 16) } }, "file=clip.mja", 22, 3 },
        { "mja scaled and turned", { { "clip.mja", mjaClip(10, 16) } }, "file=clip.mja xscale=150 rotate=30",
            22, 3 },
        { "mja found by its extension", { { "clip.mja", mjaClip(10, 16) } }, "file=clip", 5, 0 },
        { "ogv found by its extension",
            { { "clip.ogv", makeTheora({ .width = 16, .height = 16, .frames = 10 }) } }, "file=clip", 22, 3 },
        { "mja ends on its last frame", { { "clip.mja", mjaClip(3, 16) } }, "file=clip", 40, 2 },
        // 35 frames: 567 ms, the second cycle's last frame.
        { "mja loops", { { "clip.mja", mjaClip(3, 16) } }, "file=clip loop=1", 35, 2 },
        { "ogv loops", { { "clip.ogv", makeTheora({ .width = 16, .height = 16, .frames = 3 }) } },
            "file=clip loop=1", 35, 2 },
    };
    for (const LayerCase& c : cases) {
        TagRun run
            = runTagScript(std::string("[video id=v ") + c.params + " left=10 top=10]\n[flip]\n[stop]\n",
                TagRunOptions().frames(c.frames).screenshot().files(c.files));
        ASSERT_TRUE(run.screenshot) << c.what;
        // 17,17 is sampled inside the layer placed at 10,10; 60,45 is expected to show the bare
        // black screen.
        EXPECT_TRUE(near(run.rgb(17, 17), frameColour(c.shown)))
            << c.what << std::hex << " got " << run.rgb(17, 17);
        EXPECT_EQ(run.rgb(60, 45), 0x000000u) << c.what;
        EXPECT_FALSE(run.logHas("video")) << c.what;
    }
}

TEST(VideoTag, AVideoLayerMovesAndFadesLikeAPicture)
{
    // Frame 0 is red, and an alpha of 128 over black halves it to about 0x800000, hence the
    // tolerance of 16. The 8 x 8 layer covers 30..37 by 20..27, so 33,23 is inside and 25,23 just
    // left of it.
    TagRun run = runTagScript("[video id=v file=clip left=30 top=20 alpha=128]\n[flip]\n[stop]\n",
        TagRunOptions().frames(4).screenshot().files({ { "clip.mja", mjaClip(2, 8) } }));
    ASSERT_TRUE(run.screenshot);
    EXPECT_TRUE(near(run.rgb(33, 23), 0x800000u, 16)) << std::hex << run.rgb(33, 23);
    EXPECT_EQ(run.rgb(25, 23), 0x000000u);
}

TEST(VideoTag, MissingAndUnknownFilesAreReportedAndMakeNoLayer)
{
    struct Case {
        const char* file;
        const char* message;
    };
    // Three refusals: no file under any extension, bytes of no known format, and an .mja whose
    // frame rate is zero.
    for (const Case& c : { Case { "nothing", "指定されたファイルは見つかりません。" },
             Case { "junk.bin", "指定されたファイルは非対応形式です。" },
             Case { "bad.mja", "指定されたファイルは非対応形式です。" } }) {
        std::string damaged = mjaClip(2, 8);
        // Bytes 4 to 7 follow "MJA" and the flags byte and hold the little-endian frame rate
        // written by makeMja.
        damaged[4] = damaged[5] = damaged[6] = damaged[7] = 0; // frame rate 0
        TagRun run = runTagScript(
            std::string("[video id=v file=") + c.file + "]\n[var name=f.all system=get_layer_info]\n",
            TagRunOptions().files({ { "junk.bin", "not a video at all" }, { "bad.mja", damaged } }));
        EXPECT_TRUE(run.logHas(c.message)) << c.file;
        // No layer may be left behind by a refused file.
        EXPECT_EQ(run.vars["f.all.size"], "0") << c.file;
    }
}

TEST(VideoTag, WaitVideoWaitsForTheEndOfALayerVideo)
{
    // Three frames at 10 fps end at 200 ms (frame 12 or so); the script goes on after that.
    const std::string script = "[var name=f.before data=1]\n[video id=v file=clip]\n[flip]\n[wait video=v]\n"
                               "[var name=f.after data=1]\n[stop]\n";
    // Eight frames reach about 117 ms, before the end; twenty reach about 317 ms, past it.
    TagRun early = runTagScript(script, TagRunOptions().frames(8).files({ { "clip.mja", mjaClip(3, 8) } }));
    EXPECT_EQ(early.vars["f.before"], "1");
    EXPECT_EQ(early.vars["f.after"], "");
    TagRun late = runTagScript(script, TagRunOptions().frames(20).files({ { "clip.mja", mjaClip(3, 8) } }));
    EXPECT_EQ(late.vars["f.after"], "1");
}

TEST(VideoTag, WaitVideoEndsForVideosThatAreNotSeen)
{
    // The video runs on the animation clock whether it is drawn or not: three frames at
    // 10 fps end by frame 20 however the layer is hidden.
    struct Case {
        const char* what;
        const char* setup;
    };
    // The last setup has no flip, so the video stays on the back page and is never put on screen.
    for (const Case& c :
        { Case { "shown", "[flip]" }, Case { "hidden itself", "[lyprop id=p.v visible=0][flip]" },
            Case { "below a hidden layer", "[lyprop id=p visible=0][flip]" },
            Case { "below a layer scaled to nothing", "[lyprop id=p xscale=0][flip]" },
            Case { "on the back page only", "" } }) {
        const std::string script = std::string("[video id=p.v file=clip]\n") + c.setup
            + "\n[wait video=p.v]\n[var name=f.after data=1]\n[stop]\n";
        TagRun early
            = runTagScript(script, TagRunOptions().frames(8).files({ { "clip.mja", mjaClip(3, 8) } }));
        EXPECT_EQ(early.vars["f.after"], "") << c.what;
        TagRun late
            = runTagScript(script, TagRunOptions().frames(20).files({ { "clip.mja", mjaClip(3, 8) } }));
        EXPECT_EQ(late.vars["f.after"], "1") << c.what;
    }
}

TEST(VideoTag, AVideoOnTheBackPagePlaysWhileTheTransitionShowsIt)
{
    // Like an animated picture being faded in, the video is at its due frame during the
    // crossfade: frame 3 at about 350 ms, dimmed by the fade but of frame 3's colour.
    const std::map<std::string, std::string> files = { { "clip.mja", mjaClip(10, 16) },
        { "clip2.ogv", makeTheora({ .width = 16, .height = 16, .frames = 10 }) } };
    for (const char* file : { "clip", "clip2" }) {
        TagRun run = runTagScript(
            std::string("[video id=v file=") + file + " left=10 top=10]\n[trans type=1 time=1000]\n[stop]\n",
            TagRunOptions().frames(22).screenshot().files(files));
        ASSERT_TRUE(run.screenshot) << file;
        const std::uint32_t got = run.rgb(17, 17);
        // The fade scales every channel down, so the colour is judged by which channels stay above
        // 24 rather than by near; frame 3, 0xFFFF00, must light red and green but not blue.
        std::uint32_t channels = 0;
        for (int shift = 0; shift < 24; shift += 8)
            if ((got >> shift & 0xFF) > 24)
                channels |= 0xFFu << shift;
        EXPECT_EQ(channels, frameColour(3)) << file << std::hex << " got " << got;
    }
}

TEST(VideoTag, TheLayerIsKeptInTheStageLogLikeOtherLayers)
{
    TagRun run = runTagScript("[video id=v file=clip]\n[var name=f.all system=get_layer_info]\n",
        TagRunOptions().frames(3).files({ { "clip.mja", mjaClip(2, 8) } }));
    EXPECT_EQ(run.vars["f.all.size"], "1");
    EXPECT_EQ(run.vars["f.all.0.id"], "v");
}

struct MovieCase {
    const char* what;
    const char* skip; // the tag's skip parameter, "" for none
    const char* input;
    bool endsEarly; // the script is past the movie at frame 20 (the movie lasts 2 s)
};

TEST(VideoTag, AMovieEndsAtItsSkipKeyOrAtItsEnd)
{
    // Twenty frames at 10 fps make a 2 s movie, far longer than the 20 headless frames, about 317
    // ms, each case runs.
    const std::string movie = makeTheora({ .width = 32, .height = 16, .framesPerSecond = 10, .frames = 20 });
    // As the cases fix them: no skip parameter and skip=1 end on a left click, skip=2 only on a
    // right click, skip=0 on neither.
    const std::vector<MovieCase> cases = {
        { "no input", "", "", false },
        { "click with the default mode", "", "5 click 5 5\n", true },
        { "click with mode 1", "skip=1", "5 click 5 5\n", true },
        { "click with mode 0", "skip=0", "5 click 5 5\n", false },
        { "click with mode 2", "skip=2", "5 click 5 5\n", false },
        { "right click with mode 2", "skip=2", "5 rclick 5 5\n", true },
        { "right click with mode 1", "skip=1", "5 rclick 5 5\n", false },
    };
    for (const MovieCase& c : cases) {
        TagRun run = runTagScript(
            std::string("[video file=movie.ogv ") + c.skip + "]\n[var name=f.after data=1]\n[stop]\n",
            TagRunOptions().input(c.input).frames(20).files({ { "movie.ogv", movie } }));
        EXPECT_EQ(run.vars["f.after"], c.endsEarly ? "1" : "") << c.what;
        // s.clickskip is "1" exactly where input ended the movie early.
        EXPECT_EQ(run.vars["s.clickskip"] == "1", c.endsEarly) << c.what;
    }
}

TEST(VideoTag, AMovieThatPlaysToItsEndLetsTheScriptGoOn)
{
    const std::string movie = makeTheora({ .width = 32, .height = 16, .framesPerSecond = 10, .frames = 5 });
    // Five frames last 500 ms and 45 headless frames run to about 733 ms, so the movie ends on its
    // own and no skip is recorded.
    TagRun run = runTagScript("[video file=movie.ogv]\n[var name=f.after data=1]\n[stop]\n",
        TagRunOptions().frames(45).files({ { "movie.ogv", movie } }));
    EXPECT_EQ(run.vars["f.after"], "1");
    EXPECT_NE(run.vars["s.clickskip"], "1");
}

TEST(VideoTag, AMovieIsShownLetterboxedOverTheStage)
{
    // A 2:1 movie in a 64 x 48 stage: full width, 32 rows high, bars of 8 above and below.
    const std::string movie = makeTheora({ .width = 32, .height = 16, .framesPerSecond = 10, .frames = 20 });
    // The white 64 x 48 back layer sets the stage size; the 2:1 movie scales to 64 x 32 with its
    // top at (48 - 32) / 2 = 8.
    TagRun run = runTagScript("[lyc id=back width=64 height=48 color=0xFFFFFF]\n[video file=movie.ogv]\n",
        TagRunOptions().frames(4).screenshot().files({ { "movie.ogv", movie } }));
    ASSERT_TRUE(run.screenshot);
    // Rows 2 and 45 fall in the bars, which are black over the white stage; row 24 is in the
    // picture, on frame 0 at about 50 ms.
    EXPECT_EQ(run.rgb(32, 2), 0x000000u);
    EXPECT_EQ(run.rgb(32, 45), 0x000000u);
    EXPECT_TRUE(near(run.rgb(32, 24), frameColour(0))) << std::hex << run.rgb(32, 24);
}

TEST(VideoTag, AMissingMovieIsReportedAndTheScriptGoesOn)
{
    // No files are given, so nothing is found; the error is logged and the script still runs its
    // next line.
    TagRun run = runTagScript("[video file=nothing.mpg]\n[var name=f.after data=1]\n");
    EXPECT_TRUE(run.logHas("指定されたファイルは見つかりません。"));
    EXPECT_EQ(run.vars["f.after"], "1");
}

} // namespace
} // namespace velmora::test
