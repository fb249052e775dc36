// Saves and loads end to end: small games made at test time run through the headless
// runner; a loaded game must rebuild the same stage, messages and sound by replaying tags.
#include "save/save_container.h"
#include "sound/sound_fixtures.h"
#include "support/game_runner.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Holds what one headless run left behind: the engine's exit result, the dumped variables, the log
// lines and the screenshot. A field stays empty when the run wrote no such file.
struct GameResult {
    RunResult result;
    std::map<std::string, std::string> vars;
    std::vector<std::string> log;
    std::string screenshot; // PNG bytes

    // Searches every log line for text as a substring and stops at the first hit. An empty log
    // gives false; an empty text matches as soon as there is one line.
    bool logHas(const std::string& text) const
    {
        for (const std::string& line : log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // The f. variables only: play variables the scripts set.
    std::map<std::string, std::string> playVars() const
    {
        // The saving run and the loaded run are compared through this map, so names with any other
        // prefix, such as g. and s., never enter those comparisons.
        std::map<std::string, std::string> out;
        for (const auto& [name, value] : vars)
            if (name.starts_with("f."))
                out.emplace(name, value);
        return out;
    }
};

// Builds a fresh game folder from a 64x48 UTF-8 system.ini and the given files. Each call gets its
// own temporary folder, so saves written by one test are never seen by another.
fs::path makeGame(const std::map<std::string, std::string>& files, const std::string& ini = "")
{
    fs::path dir = makeTempDir("game");
    // The ini text is appended right after CHARSET, so its keys land in the [WINDOWS] section; for
    // example, NO_SAVE=1 becomes a window setting.
    writeFile(dir / "system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\n" + ini);
    for (const auto& [name, bytes] : files)
        writeFile(dir / name, bytes);
    return dir;
}

// Runs the engine headless for a fixed number of frames. It asks the engine to dump the variables,
// the log and a screenshot into a fresh output folder, then reads back whatever the run produced.
GameResult runGame(const fs::path& game, int frames, const std::string& input = "")
{
    // A separate output folder per run keeps the dumps of a saving run from being read back as
    // those of the later loading run.
    fs::path out = makeTempDir("out");
    std::vector<std::string> arguments = { "-game", game.string(), "-headless", "-debuglevel", "2", "-frames",
        std::to_string(frames), "-dumpvars", (out / "vars.json").string(), "-log", (out / "log.txt").string(),
        "-screenshot", (out / "shot.png").string() };
    // Input is optional. Each line is a frame number followed by an event, as in "10 click 5 5",
    // and the lines are handed to the engine as a file.
    if (!input.empty()) {
        writeFile(out / "input.txt", input);
        arguments.insert(arguments.end(), { "-input", (out / "input.txt").string() });
    }
    GameResult run;
    run.result = runEngine(arguments);
    // Each file is read only if it exists, so a run that stops early leaves empty fields instead
    // of failing here; callers check exitCode first.
    if (fs::exists(out / "vars.json"))
        run.vars = readDumpVars(out / "vars.json");
    if (fs::exists(out / "log.txt"))
        run.log = readLines(out / "log.txt");
    if (fs::exists(out / "shot.png"))
        run.screenshot = readFile(out / "shot.png");
    return run;
}

// A page with layers, a running tween, ruby text, music and a looping effect; the queries
// after the save run in the saving game and again in the loaded one.
const char* kScene = R"([lyc id=bg width=64 height=48 color=ff204060]
[lyc id=bg.a width=20 height=20 color=ffff0000][lyprop id=bg.a left=10 top=5 alpha=200]
[lytween id=bg.a param=top from=5 to=25 time=100000]
[fontdefault face=IPAGothic rubyface=IPAGothic size=12 rubysize=6 left=0 top=20 width=64 height=28]
[chgmsg id=msg layered=1]
[ruby text=かんじ]漢字[/ruby]です
[splay file=music.wav loop=1]
[seplay id=loop file=short.wav loop=1]
[seplay id=once file=short.wav]
[var name=f.before data=1]
[flip]
[save file=s1.dat]
[var name=f.layers system=get_layer_info]
[var name=f.a system=get_layer_info id=bg.a]
[var name=f.msgwidth system=get_message_layer_width]
[var name=f.msg system=get_message_tags id=msg]
[var name=f.sound system=get_sound_info]
[var name=f.loop system=get_sound_info id=loop]
[var name=f.once system=get_sound_info id=once]
[@]
)";

// Pairs the given main script with the shared scene and two generated sine-tone WAVs, so that the
// scene's splay and seplay tags find real files.
std::map<std::string, std::string> sceneFiles(const std::string& main)
{
    return { { "main.iet", main }, { "scene.iet", kScene },
        { "short.wav", makeWav(44100, 16, 1, pcm16(sine(44100, 1, 22050, 440))) },
        { "music.wav", makeWav(44100, 16, 2, pcm16(sine(44100, 2, 88200, 330))) } };
}

TEST(SaveGame, ALoadedSaveRebuildsTheSameStageMessagesAndSound)
{
    // main.iet jumps into the scene. The scene writes s1.dat after its flip, then runs its queries
    // in this same run.
    fs::path game = makeGame(sceneFiles("[jump file=scene.iet]\n"));
    GameResult saved = runGame(game, 30);
    ASSERT_EQ(saved.result.exitCode, 0) << saved.result.stderrText;
    ASSERT_TRUE(fs::exists(game / "s1.dat"));
    ASSERT_EQ(saved.vars["f.before"], "1");

    // The second run starts from the save instead. f.notreached sits after the load, so it stays
    // unset only if the load moves play to the saved position.
    writeFile(game / "main.iet", "[load file=s1.dat]\n[var name=f.notreached data=1]\n");
    GameResult loaded = runGame(game, 30);
    ASSERT_EQ(loaded.result.exitCode, 0) << loaded.result.stderrText;
    EXPECT_EQ(loaded.vars.count("f.notreached"), 0u);
    EXPECT_EQ(loaded.vars["f.before"], "1");
    // The one-shot effect does not restart on load, so the saved run lists two sounds and the
    // loaded run lists one.
    std::map<std::string, std::string> expected = saved.playVars();
    std::map<std::string, std::string> actual = loaded.playVars();
    // The one-shot effect is not started again by a load; everything else reads the same.
    EXPECT_EQ(saved.vars["f.once.playing"], "1");
    EXPECT_EQ(loaded.vars["f.once.playing"], "0");
    EXPECT_EQ(saved.vars["f.sound.size"], "2");
    EXPECT_EQ(loaded.vars["f.sound.size"], "1");
    // The saved side drops its second sound entry (f.sound.1.*), the count and the one-shot's own
    // query. Everything left must then match the loaded side key for key.
    std::erase_if(expected, [](const auto& entry) {
        return entry.first.starts_with("f.once.") || entry.first.starts_with("f.sound.1.")
            || entry.first == "f.sound.size";
    });
    // The loaded side has only one sound entry, so no f.sound.1.* keys exist there to drop.
    std::erase_if(actual, [](const auto& entry) {
        return entry.first.starts_with("f.once.") || entry.first == "f.sound.size";
    });
    // These checks on the saving run confirm that the queries really produced data; without them,
    // two empty maps would compare equal. The message layer made by chgmsg is expected at index 1.
    EXPECT_EQ(saved.vars["f.layers.1.id"], "msg");
    EXPECT_NE(saved.vars["f.msgwidth"], "0");
    // The page record may come back either under f.msg.0 or under f.msg itself, so one of the two
    // must be non-empty.
    EXPECT_FALSE(saved.vars["f.msg.0"].empty() && saved.vars["f.msg"].empty()) << "no page record was read";
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(loaded.vars["f.loop.playing"], saved.vars["f.loop.playing"]);
    EXPECT_FALSE(loaded.screenshot.empty());
    // The screenshots are compared as raw PNG bytes, so any pixel that differs after the load
    // fails this check.
    EXPECT_EQ(loaded.screenshot, saved.screenshot) << "the stage must look the same after a load";
}

// The pages already read go into a save; a loaded game offers the same backlog.
TEST(SaveGame, ASaveKeepsTheBacklog)
{
    // Three pages separated by [rp] fill a 64x48 box. The middle page carries ruby text, so the
    // backlog must keep tags, not only plain characters.
    const std::string pages = "[fontdefault face=IPAGothic size=12 left=0 top=0 width=64 height=48]\n"
                              "いち\n[rp]\n[ruby text=かんじ]漢字[/ruby]に\n[rp]\nさん\n[rp]\n";
    const std::string queries = "[var name=f.size system=get_backlog_size]\n"
                                "[var name=f.p0 system=get_backlog_tags page=0]\n"
                                "[var name=f.p1 system=get_backlog_tags page=1]\n";
    // The save comes after all three pages, so the backlog it stores already holds three of them.
    fs::path game = makeGame({ { "main.iet", "[jump file=scene.iet]\n" },
        { "scene.iet", pages + "[save file=b.dat]\n" + queries + "[@]\n" } });
    // A click during the reveal completes the page and the next one turns it: two each.
    std::string clicks;
    // This produces twelve clicks on frames 5, 10, …, 60, twice the six that three pages need. The
    // 70-frame run leaves time after the last click.
    for (int frame = 5; frame <= 60; frame += 5)
        clicks += std::to_string(frame) + " click 5 5\n";
    GameResult saved = runGame(game, 70, clicks);
    ASSERT_EQ(saved.result.exitCode, 0) << saved.result.stderrText;
    ASSERT_EQ(saved.vars["f.size"], "3");

    writeFile(game / "main.iet", "[load file=b.dat]\n");
    // The loaded run needs no clicks, because the saved position already lies past every [rp].
    GameResult loaded = runGame(game, 30);
    ASSERT_EQ(loaded.result.exitCode, 0) << loaded.result.stderrText;
    EXPECT_EQ(loaded.vars["f.size"], "3");
    std::map<std::string, std::string> expected = saved.playVars();
    std::map<std::string, std::string> actual = loaded.playVars();
    // This guard is needed because an empty page-1 record on both sides would otherwise make the
    // equality below pass with no real content.
    EXPECT_FALSE(expected["f.p1.0"].empty() && expected["f.p1.size"].empty()) << "no page tags were read";
    EXPECT_EQ(actual, expected);
}

TEST(SaveGame, AnOlderUncompressedVersionLoads)
{
    fs::path game = makeGame(sceneFiles("[jump file=scene.iet]\n"));
    GameResult saved = runGame(game, 5);
    ASSERT_EQ(saved.result.exitCode, 0) << saved.result.stderrText;
    // The current save is decoded to recover its raw payload. decode returns false on success and
    // fills error on failure.
    const std::string bytes = readFile(game / "s1.dat");
    save_container::Decoded decoded;
    std::string error;
    ASSERT_FALSE(
        save_container::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), decoded, error))
        << error;
    // Version 1001: trailer layout, no length field, no compression.
    std::string old = std::string("BOWS") + std::string("\xE9\x03\x00\x00", 4);
    // The payload goes directly after the eight header bytes, uncompressed, to form a save in the
    // older layout.
    old.append(decoded.data.begin(), decoded.data.end());
    writeFile(game / "old.dat", old);
    writeFile(game / "main.iet", "[load file=old.dat]\n");
    GameResult loaded = runGame(game, 5);
    ASSERT_EQ(loaded.result.exitCode, 0) << loaded.result.stderrText;
    // Equal layer info for bg.a shows that the older layout rebuilds the stage just as the current
    // one does.
    EXPECT_EQ(loaded.vars["f.a"], saved.vars["f.a"]);
    EXPECT_EQ(loaded.vars["f.before"], "1");
}

TEST(SaveGame, DamagedSavesAreRefusedAndTheGameGoesOnUntouched)
{
    fs::path game = makeGame(sceneFiles("[jump file=scene.iet]\n"));
    GameResult saved = runGame(game, 5);
    ASSERT_EQ(saved.result.exitCode, 0) << saved.result.stderrText;
    const std::string good = readFile(game / "s1.dat");
    // A size above 40 bytes keeps byte 9, the middle byte and the 12-byte prefix inside the file,
    // and keeps every damaged copy different from the good one.
    ASSERT_GT(good.size(), 40u);
    struct Damage {
        const char* name;
        std::string bytes;
    };
    std::string flipped = good;
    // XOR with 0x20 changes exactly one bit in the middle of the file; the length and the header
    // stay intact.
    flipped[good.size() / 2] ^= 0x20;
    std::string lying = good;
    lying[9] = static_cast<char>(lying[9] + 1);
    std::string wrongVersion = good;
    wrongVersion[5] = 0x05; // 1002 + 1280: outside the family
    // Eight cases: empty and truncated files, a changed bit, a changed header byte, an unknown
    // version and plain text.
    std::vector<Damage> damages = { { "empty", "" }, { "header only", good.substr(0, 12) },
        { "half", good.substr(0, good.size() / 2) }, { "one byte short", good.substr(0, good.size() - 1) },
        { "flipped byte", flipped }, { "lying length", lying }, { "foreign version", wrongVersion },
        { "not a save", "hello, world" } };
    for (const Damage& damage : damages) {
        writeFile(game / "bad.dat", damage.bytes);
        // State is built before the load and script continues after it. A refused load must keep
        // the green layer and f.kept, and must let execution reach f.after.
        writeFile(game / "main.iet",
            "[lyc id=keep width=4 height=4 color=ff00ff00]\n[var name=f.kept data=yes]\n[autosave allow=2]\n"
            "[load file=bad.dat]\n[var name=f.after data=1]\n[var name=f.keep system=get_layer_info "
            "id=keep]\n");
        GameResult run = runGame(game, 5);
        ASSERT_EQ(run.result.exitCode, 0) << damage.name << run.result.stderrText;
        EXPECT_EQ(run.vars["f.kept"], "yes") << damage.name;
        EXPECT_EQ(run.vars["f.after"], "1") << damage.name;
        // A non-empty width means the layer named keep still exists after the refused load.
        EXPECT_FALSE(run.vars["f.keep.width"].empty()) << damage.name;
    }
}

TEST(SaveGame, GlobalAndSystemVariablesSurviveARestart)
{
    // One variable of each prefix is set. No save tag is used, so any files that appear come from
    // the run itself.
    fs::path game = makeGame({ { "main.iet",
        "[var name=g.seen data=3]\n[var name=s.volume data=70]\n"
        "[var name=f.play data=1]\n" } });
    GameResult first = runGame(game, 3);
    ASSERT_EQ(first.result.exitCode, 0) << first.result.stderrText;
    ASSERT_TRUE(fs::exists(game / "saveg.dat"));
    ASSERT_TRUE(fs::exists(game / "system.dat"));
    // Global and system variables go to separate files, each with its own four-byte mark; game
    // saves use BOWS.
    EXPECT_EQ(readFile(game / "saveg.dat").substr(0, 4), "BOWG");
    EXPECT_EQ(readFile(game / "system.dat").substr(0, 4), "BOWX");
    // The second run sets nothing. g.seen and s.volume must come back from their files, while
    // f.play, a play variable, must not.
    writeFile(game / "main.iet", "[var name=f.done data=1]\n");
    GameResult second = runGame(game, 3);
    ASSERT_EQ(second.result.exitCode, 0) << second.result.stderrText;
    EXPECT_EQ(second.vars["g.seen"], "3");
    EXPECT_EQ(second.vars["s.volume"], "70");
    EXPECT_EQ(second.vars.count("f.play"), 0u);
}

TEST(SaveGame, NoSaveWritesNoFileWhileSavesAndLoadsStillRun)
{
    // With NO_SAVE=1, the save, the load and the autosave still run as tags, so the script must
    // reach f.after.
    fs::path game = makeGame({ { "main.iet",
                                 "[var name=g.seen data=3]\n[autosave allow=2]\n[save file=x.dat]\n"
                                 "[load file=x.dat]\n[var name=f.after data=1]\n[@]\n" } },
        "NO_SAVE=1\n");
    GameResult run = runGame(game, 5);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.after"], "1");
    // None of the four kinds of save file may appear in the game folder.
    for (const char* name : { "x.dat", "saveg.dat", "system.dat", "autosave.dat" })
        EXPECT_FALSE(fs::exists(game / name)) << name;
}

TEST(SaveGame, NamesOutsideTheSaveFolderAreRefused)
{
    // Four names try to leave the save folder: a parent folder, an absolute path, a climb through
    // a subfolder and a drive prefix. Each must be refused while the script goes on.
    fs::path game = makeGame({ { "main.iet",
        "[save file=../escape.dat]\n[save file=/tmp/velmora_abs.dat]\n"
        "[save file=sub/../../up.dat]\n[save file=c:evil.dat]\n"
        "[var name=f.after data=1]\n" } });
    GameResult run = runGame(game, 3);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    EXPECT_EQ(run.vars["f.after"], "1");
    // The checks look beside the game folder, in /tmp, and for the literal drive-prefixed name
    // inside the folder.
    EXPECT_FALSE(fs::exists(game.parent_path() / "escape.dat"));
    EXPECT_FALSE(fs::exists(game.parent_path() / "up.dat"));
    EXPECT_FALSE(fs::exists("/tmp/velmora_abs.dat"));
    EXPECT_FALSE(fs::exists(game / "c:evil.dat"));
}

TEST(SaveGame, ClickWaitSnapshotsGoToTheAutosaveAndTheExitSaveKeepsThePage)
{
    // Three pages end in [@] click waits, with autosave enabled before the first.
    fs::path game = makeGame({ { "main.iet",
        "[autosave allow=2]\n[var name=f.page data=1]\n[@]\n"
        "[var name=f.page data=2]\n[@]\n[var name=f.page data=3]\n[@]\n" } });
    // One click: the game waits on page 2 when the run ends.
    GameResult first = runGame(game, 30, "10 click 5 5\n");
    ASSERT_EQ(first.result.exitCode, 0) << first.result.stderrText;
    ASSERT_EQ(first.vars["f.page"], "2");
    // The autosave carries the same BOWS mark as a save written by a save tag.
    ASSERT_TRUE(fs::exists(game / "autosave.dat"));
    EXPECT_EQ(readFile(game / "autosave.dat").substr(0, 4), "BOWS");
    // A fresh start that loads the autosave continues on page 2; one click goes to page 3.
    writeFile(game / "boot.iet", "[load file=autosave.dat]\n");
    // Rewriting system.ini replaces the one makeGame wrote. BOOT points the new start at boot.iet,
    // so main.iet does not run first.
    writeFile(game / "system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nBOOT=boot.iet\n");
    GameResult second = runGame(game, 30, "10 click 5 5\n");
    ASSERT_EQ(second.result.exitCode, 0) << second.result.stderrText;
    EXPECT_EQ(second.vars["f.page"], "3");
}

} // namespace
} // namespace velmora::test
