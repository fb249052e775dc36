// velmora -check: a table of broken scripts with the finding each must give, and the demo,
// loose and packed, which must be clean.
#include "play/demo_play.h"
#include "tools/pack_runner.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// std::getline adds no empty line for a final newline, so "a\n" gives one line and empty text
// gives none.
std::vector<std::string> outputLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A UTF-8 game with a macro file, one image, one sound and the given main script.
fs::path brokenGame(const fs::path& dir, const std::string& mainScript)
{
    // CHARSET=UTF-8 makes the game's names and scripts UTF-8.
    writeFile(dir / "system.ini", "[WINDOWS]\r\nCHARSET=UTF-8\r\n");
    // Defines the macro greet, so [greet] is known and [gret] gets "did you mean the macro
    // [greet]".
    writeFile(dir / "macro.iet", "*greet\r\n[print data=hello]\r\n[return]\r\n");
    // The checker only looks for the files, so text stands in for the image and the sound.
    writeFile(dir / "image" / "ok.png", "not decoded by the checker");
    writeFile(dir / "sound" / "ok.ogg", "not decoded by the checker");
    // other.iet has the label *there but not *here, which the "label of another file" case relies
    // on.
    writeFile(dir / "other.iet", "*there\r\n[return]\r\n");
    writeFile(dir / "main.iet", mainScript);
    return dir;
}

TEST(ScriptCheckTest, EachProblemIsReportedAtItsLine)
{
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> findings; // after "<game>/"
    };
    // The clean case shows that file names and labels taken from variables ($f.…) and branches
    // under [if] give no finding; findings are listed in line order.
    const Case cases[] = {
        { "clean",
            "[lyc id=a file=image/ok.png]\n[greet]\n[jump label=end]\n*end\n[call file=other label=there]\n"
            "[if estimate=1]\n[lyc id=b file=$f.name]\n[else]\n[jump file=$f.x label=$f.y]\n[/if]\n[exit]\n",
            {} },
        // The engine finds a sound named without its extension, so the checker does too.
        { "sounds with and without extension",
            "[splay file=sound/ok.ogg]\n[seplay file=sound/ok]\n[voice file=sound/ok]\n", {} },
        { "missing sound", "[seplay file=sound/ok]\n[sxfade file=sound/none time=100]\n",
            { "main.iet:2: sound file \"sound/none\" (file of [sxfade]) cannot be found" } },
        { "unknown tag", "[lyc id=a file=image/ok.png]\n[lyx id=a]\n",
            { "main.iet:2: unknown tag or macro [lyx] (did you mean [lyc]? see docs/tags.md#tag-lyc)" } },
        { "misspelt macro", "\n\n[gret]\n",
            { "main.iet:3: unknown tag or macro [gret] (did you mean the macro [greet]?)" } },
        { "missing image", "[print data=x]\n[lyc id=a file=image/none.png]\n",
            { "main.iet:2: image file \"image/none.png\" (file of [lyc]) cannot be found" } },
        { "missing rule", "[trans type=2 rule=image/rule.png time=100]\n",
            { "main.iet:1: image file \"image/rule.png\" (rule of [trans]) cannot be found" } },
        { "missing label", "[jump label=nowhere]\n",
            { "main.iet:1: [jump] names the label *nowhere, which main.iet does not have" } },
        { "label of another file", "\n[call file=other.iet label=here]\n",
            { "main.iet:2: [call] names the label *here, which other.iet does not have" } },
        { "missing script", "[jump file=gone.iet]\n",
            { "main.iet:1: [jump] names the script \"gone.iet\", which does not exist" } },
        { "open if", "[print data=a]\n[if estimate=1]\n[print data=b]\n",
            { "main.iet:2: [if] is never closed by [/if]" } },
        { "open if with else",
            "[if estimate=1]\n[print data=A]\n[elseif estimate=2]\n[print data=B]\n[else]\n[print data=C]\n",
            { "main.iet:1: [if] is never closed by [/if]" } },
        { "open inner if", "[if estimate=1]\n[if estimate=2]\n[/if]\n",
            { "main.iet:1: [if] is never closed by [/if]" } },
        { "open loop", "\n[loop estimate=1]\n[print data=a]\n",
            { "main.iet:2: [loop] is never closed by [/loop]" } },
        { "open lua", "[print data=a]\n[lua]\nx = 1\n",
            { "main.iet:2: [lua] is never closed by [/lua]: it takes the rest of the file" } },
        { "missing font file", "[font face=\"font/none.ttf\"]\n[font face=\"IPAGothic\"]\n",
            { "main.iet:1: font file \"font/none.ttf\" (face of [font]) cannot be found" } },
        { "two findings", "[lyc id=a file=a.png]\n[nosuchtag]\n",
            { "main.iet:1: image file \"a.png\" (file of [lyc]) cannot be found",
                "main.iet:2: unknown tag or macro [nosuchtag]" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own temp folder named after it.
        const fs::path game = brokenGame(makeTempDir(c.name), c.script);
        RunResult result = runEngine({ "-check", "-game", game.string() });
        std::vector<std::string> expected;
        for (const std::string& finding : c.findings)
            expected.push_back(game.string() + "/" + finding);
        EXPECT_EQ(outputLines(result.stdoutText), expected) << result.stderrText;
        // The exit code is 0 only when there is no finding, and 1 otherwise.
        EXPECT_EQ(result.exitCode, c.findings.empty() ? 0 : 1);
    }
}

TEST(ScriptCheckTest, PreprocessorMessagesCarryTheirLine)
{
    const fs::path game = brokenGame(makeTempDir(), "[print data=a]\n[/if]\n[&nosuch]\n");
    RunResult result = runEngine({ "-check", "-game", game.string() });
    EXPECT_EQ(result.exitCode, 1);
    std::vector<std::string> lines = outputLines(result.stdoutText);
    ASSERT_EQ(lines.size(), 2u) << result.stdoutText;
    EXPECT_TRUE(lines[0].starts_with(game.string() + "/main.iet:2: /if")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(game.string() + "/main.iet:3: ")) << lines[1];
}

TEST(ScriptCheckTest, AMissingBootScriptIsAFinding)
{
    const fs::path game = makeTempDir();
    writeFile(game / "system.ini", "[WINDOWS]\r\nCHARSET=UTF-8\r\n");
    RunResult result = runEngine({ "-check", "-game", game.string() });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(outputLines(result.stdoutText),
        std::vector<std::string> {
            game.string() + "/system.ini:1: the boot script \"main.iet\" cannot be found" });
}

// Unknown-tag lines for tags the demo may use before the engine has them (see demo_play.h).
std::string unexpectedFindings(const std::string& output)
{
    // The tags the demo may use but the engine lacks; unknown-tag lines for them are dropped, and
    // every other line is kept with its newline, so an empty result means clean.
    const std::vector<std::string> absent = missingTags(demoOptionalTags());
    std::string text;
    for (const std::string& line : outputLines(output)) {
        bool known = false;
        for (const std::string& tag : absent)
            known = known || line.find("unknown tag or macro [" + tag + "]") != std::string::npos;
        if (!known)
            text += line + "\n";
    }
    return text;
}

TEST(ScriptCheckTest, TheDemoIsCleanLooseAndPacked)
{
    RunResult loose = runEngine({ "-check", "-game", demoGame().string() });
    EXPECT_EQ(unexpectedFindings(loose.stdoutText), "") << loose.stderrText;

    const fs::path game = makeTempDir("packed");
    // The demo is packed into root.pfs in a folder that holds nothing else, so the check reads the
    // scripts from the archive.
    ASSERT_EQ(
        runPack({ "create", "--quiet", (game / "root.pfs").string(), demoGame().string() }).exitCode, 0);
    RunResult packed = runEngine({ "-check", "-game", game.string() });
    EXPECT_EQ(unexpectedFindings(packed.stdoutText), "") << packed.stderrText;
    // The packed scripts were checked too: a broken one in a patch is found.
    writeFile(game / "src" / "main.iet", "[lyx]\n");
    ASSERT_EQ(
        runPack({ "create", "--patch", "--quiet", (game / "root.pfs").string(), (game / "src").string() })
            .exitCode,
        0);
    fs::remove_all(game / "src");
    RunResult patched = runEngine({ "-check", "-game", game.string() });
    EXPECT_EQ(patched.exitCode, 1);
    EXPECT_NE(patched.stdoutText.find("main.iet:1: unknown tag or macro [lyx]"), std::string::npos)
        << patched.stdoutText;
}

} // namespace
} // namespace velmora::test
