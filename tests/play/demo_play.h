// Shared by the demo play tests: the demo's folder, its scripted players and the check
// that the engine already has every tag the demo's scripts use.
#pragma once

#include "app/game_session.h"
#include "input/input_script.h"
#include "script/velmora.h"
#include "support/game_runner.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::test {

namespace fs = std::filesystem;

// Points on the stage a player clicks. The title's start button lies under both choice
// buttons' click rows, so one row of clicks starts the game and later picks one branch.
struct DemoPoint {
    int x;
    int y;
};
inline constexpr DemoPoint kFirstChoice { 640, 306 };
inline constexpr DemoPoint kSecondChoice { 640, 356 };
// The same two answers as text links on the third line of the message window (IPAGothic 26:
// "【屋上で流れ星を待つ】" covers x 110..396, "【駅まで灯を送る】" 422..656). Nothing else
// lies under them, so clicks there also read the story on.
inline constexpr DemoPoint kFirstLink { 250, 620 };
inline constexpr DemoPoint kSecondLink { 540, 620 };
// The title's third button, and on the settings page its Back button and the volume slider:
// the track covers x 440..839 and y 300..339, its controller is 28 wide.
inline constexpr DemoPoint kSettings { 640, 532 };
inline constexpr DemoPoint kSettingsBack { 640, 432 };

// The demo run headless with an -input script: the variables it left and every log line
// at level 1 (errors).
struct DemoRun {
    int exitCode = -1;
    std::string stderrText;
    std::map<std::string, std::string> vars;
    std::vector<std::string> errors;
};

inline fs::path demoGame()
{
    return fs::path(VELMORA_SOURCE_DIR) / "games" / "demo";
}

// An -input script: a click at the point every `every` frames from `first` to `last`,
// optionally with the control-skip key held from frame 0, and optionally with the pointer
// moved there two frames before each click, as a hand on a real mouse does.
inline std::string clickScript(
    DemoPoint point, int first, int last, int every, bool holdSkip, bool moveFirst = false)
{
    std::ostringstream out;
    if (holdSkip)
        out << "0 down 17\n";
    for (int frame = first; frame <= last; frame += every) {
        if (moveFirst)
            out << frame - 2 << " move " << point.x << ' ' << point.y << '\n';
        out << frame << " click " << point.x << ' ' << point.y << '\n';
    }
    return out.str();
}

// Engine tags the demo's scripts call (macros excluded). The story needs every one of them;
// `automode` only lets the player turn auto mode on, so a run without it plays the same.
inline const std::vector<std::string>& demoStoryTags()
{
    static const std::vector<std::string> tags = {
        "lyc",
        "lyprop",
        "lydel",
        "lytween",
        "trans",
        "flip",
        "setonclick",
        "setonrollover",
        "setonrollout",
        "chgmsg",
        "/chgmsg",
        "print",
        "rt",
        "rp",
        "@",
        "ruby",
        "/ruby",
        "font",
        "fontdefault",
        "scetween",
        "prohibit",
        "wait",
        "stop",
        "jump",
        "exit",
        "return",
        "var",
        "if",
        "glyph",
        "link",
        "/link",
        "slider",
        "uidel",
        "splay",
        "sxfade",
        "seplay",
        "voice",
        "/voice",
        "setonsoundfinish",
    };
    return tags;
}
inline const std::vector<std::string>& demoOptionalTags()
{
    static const std::vector<std::string> tags = { "automode" };
    return tags;
}

// The tags of the list that a game session does not register.
inline std::vector<std::string> missingTags(const std::vector<std::string>& tags)
{
    CScriptedInputDevice device;
    CGameSession session(LaunchOptions(), device);
    std::vector<std::string> missing;
    for (const std::string& tag : tags)
        if (!session.getInterpreter().isTagRegistered(tag))
            missing.push_back(tag);
    return missing;
}

// The error lines, less the "unknown tag" lines of optional tags the engine lacks: those
// lines go away by themselves once the tag is there.
inline std::string unexpectedErrors(const std::vector<std::string>& errors)
{
    const std::vector<std::string> absent = missingTags(demoOptionalTags());
    std::string text;
    for (const std::string& line : errors) {
        bool known = false;
        for (const std::string& tag : absent)
            known = known
                || (line.find("[" + tag) != std::string::npos
                    && line.find("未知のタグ、または未定義のマクロです。") != std::string::npos);
        if (!known)
            text += line + "\n";
    }
    return text;
}

inline DemoRun playDemo(const fs::path& dir, const std::string& input, int frames,
    const std::vector<std::string>& extraArguments = {}, bool headless = true, bool keepSaves = false)
{
    writeFile(dir / "input.txt", input);
    // The demo keeps its saves below the user's data folder: each run gets a fresh one
    // unless it continues the run before it.
    if (!keepSaves)
        fs::remove_all(dir / "home");
    fs::create_directories(dir / "home");
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
    std::vector<std::string> arguments = { "-game", demoGame().string(), "-frames", std::to_string(frames),
        "-input", (dir / "input.txt").string(), "-dumpvars", (dir / "vars.json").string(), "-log",
        (dir / "log.txt").string(), "-debuglevel", "1" };
    if (headless)
        arguments.push_back("-headless");
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    RunResult result = runEngine(arguments);
    DemoRun run;
    run.exitCode = result.exitCode;
    run.stderrText = result.stderrText;
    if (fs::exists(dir / "vars.json"))
        run.vars = readDumpVars(dir / "vars.json");
    // With -debuglevel 1 only level-1 lines pass the filter: each one is an error.
    if (fs::exists(dir / "log.txt"))
        run.errors = readLines(dir / "log.txt");
    return run;
}

} // namespace velmora::test
