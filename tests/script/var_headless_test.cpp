// The var function library run end to end by the engine binary on a fixture game.
#include "support/game_runner.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Runs the engine headless on the var_library game with an extra argument, then checks the JSON
// variable dump against exact strings.
TEST(VarHeadlessTest, LibraryResultsReachTheVariableDump)
{
    // The dump file is written into this directory and read back from it after the run.
    std::filesystem::path dir = makeTempDir("var_library");
    // The -extra yes pair is what f.args.extra is checked against; -dumpvars names the file the
    // variables are written to.
    RunResult result = runEngine({ "-game", fixtureGame("var_library").string(), "-headless", "-dumpvars",
        (dir / "vars.json").string(), "-extra", "yes" });
    // A nonzero exit stops the test at once and prints the engine's stderr.
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    std::map<std::string, std::string> vars = readDumpVars(dir / "vars.json");
    const std::pair<const char*, const char*> expected[] = {
        { "f.b64", "YWI=" },
        { "f.hmac", "OFsBMWOyCgcNvc/gHk4oyI8NpXs=" },
        { "f.short", "" },
        { "f.crc", "cbf43926" },
        { "f.crcx", "0xCBF43926" },
        { "f.there", "1" },
        { "f.gone", "0" },
        // CTest runs every test with TZ=UTC.
        { "f.date.year", "2023" },
        { "f.date.month", "11" },
        { "f.date.day", "14" },
        { "f.date.hour", "22" },
        { "f.date.minute", "13" },
        { "f.date.second", "20" },
        { "f.parts.size", "3" },
        { "f.parts.0", "x,y" },
        { "f.parts.1", "" },
        { "f.parts.2", "z" },
        { "f.joined", "x,y||z" },
        { "f.url", "a%20b%26c" },
        { "f.back", "a b&c" },
        { "f.os", "linux" },
        { "f.w", "640" },
        { "f.h", "360" },
        { "f.args.extra", "yes" },
        { "f.ok", "1" },
    };
    // Indexing the map with [] yields an empty string for a name the dump lacks, so f.short and
    // f.parts.1 pass whether they were set empty or not written at all.
    for (const auto& [name, value] : expected)
        EXPECT_EQ(vars[name], value) << name;
}

} // namespace
} // namespace velmora::test
