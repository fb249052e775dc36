// The sound tags end to end: small games made at test time run through the headless
// runner, whose null output follows the frame clock.
#include "sound_fixtures.h"
#include "support/game_runner.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

struct GameRun {
    RunResult result;
    std::map<std::string, std::string> vars;
    std::vector<std::string> log;
};

// A game folder with a UTF-8 main script and the sounds the tags play.
std::filesystem::path makeGame(const std::string& script)
{
    std::filesystem::path dir = makeTempDir("game");
    writeFile(dir / "system.ini", "[WINDOWS]\nCHARSET=UTF-8\n");
    writeFile(dir / "main.iet", script);
    // Half a second and two seconds of tone at 44.1 kHz.
    writeFile(dir / "short.wav", makeWav(44100, 16, 1, pcm16(sine(44100, 1, 22050, 440))));
    writeFile(dir / "long.wav", makeWav(44100, 16, 2, pcm16(sine(44100, 2, 88200, 330))));
    writeFile(dir / "music.ogg", makeVorbis(44100, 2, sine(44100, 2, 44100, 220)));
    return dir;
}

GameRun runGame(const std::filesystem::path& game, int frames)
{
    std::filesystem::path out = makeTempDir("out");
    GameRun run;
    run.result = runEngine(
        { "-game", game.string(), "-headless", "-debuglevel", "1", "-frames", std::to_string(frames),
            "-dumpvars", (out / "vars.json").string(), "-log", (out / "log.txt").string() });
    if (std::filesystem::exists(out / "vars.json"))
        run.vars = readDumpVars(out / "vars.json");
    if (std::filesystem::exists(out / "log.txt"))
        run.log = readLines(out / "log.txt");
    return run;
}

TEST(SoundTags, EachTagShowsInGetSoundInfo)
{
    auto game = makeGame(R"([splay file=music gain=600 pan=-300]
[seplay id=loop file=short loop=1 gain=400]
[seplay id=once file=short]
[sepan id=loop pan=250]
[var name=f.a system=get_sound_info]
[var name=f.b system=get_sound_info id=loop]
[var name=f.c system=get_sound_info id=nothing]
[sstop]
[sestop id=loop]
[var name=f.d system=get_sound_info]
)");
    GameRun run = runGame(game, 3);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    std::map<std::string, std::string> expected = {
        { "f.a.playing", "2" },
        { "f.a.gain", "600" },
        { "f.a.pan", "-300" },
        { "f.a.size", "2" },
        { "f.a.0.id", "loop" },
        { "f.a.0.playing", "2" },
        { "f.a.0.gain", "400" },
        { "f.a.0.pan", "250" },
        { "f.a.1.id", "once" },
        { "f.a.1.playing", "1" },
        { "f.a.1.gain", "1000" },
        { "f.b.playing", "2" },
        { "f.b.gain", "400" },
        { "f.b.pan", "250" },
        { "f.c.playing", "0" },
        // Stopped at once, the sounds are gone; the channel table drops them next frame.
        { "f.d.playing", "0" },
        { "f.d.size", "2" },
        { "f.d.0.playing", "0" },
        { "f.d.0.gain", "-1" },
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(run.vars[name], value) << name;
    EXPECT_EQ(run.vars.count("f.c.gain"), 0u);
}

TEST(SoundTags, WaitOnAnEffectEndsOnTheFrameTheEndCountdownPredicts)
{
    // Half a second of sound in one-second halves: the player stops at the refill after the
    // cursor passes the first half, the first frame past 1000 ms (frame 61).
    auto game = makeGame("[seplay id=fx file=short]\n[wait se=fx]\n[var name=f.done data=1]\n");
    GameRun before = runGame(game, 61);
    ASSERT_EQ(before.result.exitCode, 0) << before.result.stderrText;
    EXPECT_EQ(before.vars.count("f.done"), 0u);
    GameRun after = runGame(game, 62);
    EXPECT_EQ(after.vars["f.done"], "1");
}

TEST(SoundTags, AutoModeWaitsForTheVoiceOfItsSyncseChannels)
{
    // Two seconds of voice; auto mode would read on 100 ms after the click wait, but a
    // channel named by syncse holds it until the voice has ended.
    struct Case {
        const char* name;
        const char* syncse;
        int frames;
        bool readOn;
    };
    const Case cases[] = {
        { "no syncse", "", 60, true },
        { "voice playing", " syncse=vo", 60, false },
        { "other channel", " syncse=bgse", 60, true },
        { "voice over", " syncse=vo", 300, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto game = makeGame(std::string("[automode") + c.syncse + "][var name=s.automodewait data=100]\n"
            + "[exec command=automode][voice id=vo file=long]\n[@]\n[var name=f.done data=1]\n[stop]\n");
        GameRun run = runGame(game, c.frames);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
        EXPECT_EQ(run.vars.count("f.done"), c.readOn ? 1u : 0u);
    }
}

TEST(SoundTags, FinishHandlerRunsOnceAndMissingFileIsReported)
{
    auto game = makeGame(R"([var name=f.count data=0]
[seplay id=fx file=short]
[setonsoundfinish id=fx label=finished call=1]
[seplay id=bad file=nosuchfile]
[var name=f.afterMissing data=1]
[wait time=3000]
[var name=f.waited data=1]
[stop]
*finished
[var name=f.count data=$f.count+1]
[return]
)");
    GameRun run = runGame(game, 240);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.count"], "1");
    EXPECT_EQ(run.vars["f.afterMissing"], "1");
    EXPECT_EQ(run.vars["f.waited"], "1");
    bool reported = false;
    for (const std::string& line : run.log)
        reported |= line.find("指定されたファイルは見つからないか、非対応形式です。") != std::string::npos;
    EXPECT_TRUE(reported);
}

// A voice and its end go into the page of the current message layer (the backlog shows the
// passage as a link); the page log is read back with get_message_tags.
TEST(SoundTags, VoiceTagsGoIntoThePageOfTheMessageLayer)
{
    auto game = makeGame(R"([voice id=v file=short]あ[/voice]
[var name=f.page system=get_message_tags id=""]
[var name=f.voice system=get_sound_info id=v]
[rp]
[var name=f.next system=get_message_tags id=""]
)");
    GameRun run = runGame(game, 3);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.page.size"], "3");
    EXPECT_EQ(run.vars["f.page.0"], "voice,file,short,id,v");
    EXPECT_EQ(run.vars["f.page.1"], "print,data,あ");
    EXPECT_EQ(run.vars["f.page.2"], "/voice");
    EXPECT_EQ(run.vars["f.voice.playing"], "1");
    EXPECT_EQ(run.vars["f.next.size"], "0");
}

TEST(SoundTags, CrossFadeKeepsBothTracksUntilTheFadeEnds)
{
    auto game = makeGame(R"([splay file=long]
[sxfade file=music time=1000]
[wait time=500]
[var name=f.mid system=get_sound_info]
[wait time=1000]
[var name=f.end system=get_sound_info]
[stop]
)");
    GameRun run = runGame(game, 120);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.mid.playing"], "2");
    EXPECT_EQ(run.vars["f.mid.gain"], "1000");
    EXPECT_EQ(run.vars["f.end.playing"], "2");
}

} // namespace
} // namespace velmora::test
