// The demo packed with velmora-pack plays from its archives exactly as from the loose folder.
#include "play/demo_play.h"
#include "support/golden_image.h"
#include "tools/pack_runner.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

struct FrameRun {
    int exitCode = -1;
    std::string stderrText;
    std::map<std::string, std::string> vars;
    fs::path shot;
};

FrameRun playTo(const fs::path& game, const fs::path& dir, const std::string& input, int frames)
{
    writeFile(dir / "input.txt", input);
    // The demo saves below the user's data folder: every run starts from an empty one, so the
    // title looks the same in each and nothing lands in the real home.
    fs::remove_all(dir / "home");
    fs::create_directories(dir / "home");
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
    FrameRun run;
    run.shot = dir / "frame.png";
    RunResult result = runEngine({ "-game", game.string(), "-headless", "-frames", std::to_string(frames),
        "-input", (dir / "input.txt").string(), "-dumpvars", (dir / "vars.json").string(), "-screenshot",
        run.shot.string() });
    run.exitCode = result.exitCode;
    run.stderrText = result.stderrText;
    // The story's own variables: system ones such as s.datapath name the folder.
    if (fs::exists(dir / "vars.json"))
        for (const auto& [name, value] : readDumpVars(dir / "vars.json"))
            if (name.starts_with("f."))
                run.vars[name] = value;
    return run;
}

TEST(PackDemoTest, KeyFramesFromTheArchiveMatchTheLooseFolder)
{
    if (!fs::exists(demoGame() / "font" / "ipag.ttf"))
        GTEST_SKIP() << "games/demo/font/ipag.ttf is missing: scripts/setup copies it in";
    struct Layout {
        const char* name;
        std::vector<std::string> options;
    };
    // One archive with everything, and sub-archives (image.pfs, font.pfs) beside the root.
    const Layout layouts[] = { { "root", {} }, { "sub", { "--sub-all" } } };
    struct Frame {
        const char* name;
        std::string input;
        int frames;
    };
    // The rule wipe half way (images, rule image), and a page of text with ruby (the font).
    const Frame frames[] = {
        { "mid_transition", clickScript(kFirstChoice, 30, 75, 15, false), 90 },
        { "ruby_page", clickScript(kFirstChoice, 30, 300, 15, false), 312 },
    };
    const fs::path dir = makeTempDir();
    std::vector<FrameRun> loose;
    for (const Frame& frame : frames) {
        loose.push_back(playTo(demoGame(), dir / "loose" / frame.name, frame.input, frame.frames));
        ASSERT_EQ(loose.back().exitCode, 0) << loose.back().stderrText;
    }
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const fs::path game = dir / layout.name;
        fs::create_directories(game);
        std::vector<std::string> arguments = { "create", "--quiet" };
        arguments.insert(arguments.end(), layout.options.begin(), layout.options.end());
        arguments.push_back((game / "root.pfs").string());
        arguments.push_back(demoGame().string());
        RunResult packed = runPack(arguments);
        ASSERT_EQ(packed.exitCode, 0) << packed.stderrText;
        ASSERT_EQ(runPack({ "verify", (game / "root.pfs").string() }).exitCode, 0);
        for (size_t i = 0; i < std::size(frames); ++i) {
            SCOPED_TRACE(frames[i].name);
            FrameRun run = playTo(
                game, dir / "runs" / layout.name / frames[i].name, frames[i].input, frames[i].frames);
            ASSERT_EQ(run.exitCode, 0) << run.stderrText;
            EXPECT_TRUE(matchesGoldenImage(run.shot, loose[i].shot));
            EXPECT_EQ(run.vars, loose[i].vars);
        }
    }
}

} // namespace
} // namespace velmora::test
