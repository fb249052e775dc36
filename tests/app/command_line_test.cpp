// Command-line parsing into ApplicationArguments and the engine's own switches.
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct CommandLineCase {
    const char* what;
    std::vector<std::string> words;
    ApplicationArguments expected;
};

// The table pins the general rules: a word starting with '-' or '/' is a switch keyed by the rest
// of the word, and the next word becomes its value unless that word is itself a switch. Words that
// are not switches get keys "0", "1", ... in order, even with switches between them. A later
// repeat replaces the earlier value, and keys keep their case. A slash word shaped like a path
// ("/home/a/b") is positional, while "/c:1234" is a switch whose key keeps the colon.
TEST(CommandLine, ParsesSwitchesValuesAndPositionalWords)
{
    const CommandLineCase cases[] = {
        { "nothing", {}, {} },
        { "switch alone", { "/s" }, { { "s", "" } } },
        { "switch with value", { "-mode", "full" }, { { "mode", "full" } } },
        { "value with a space", { "/title", "a b" }, { { "title", "a b" } } },
        { "switch followed by switch", { "-a", "-b", "x" }, { { "a", "" }, { "b", "x" } } },
        { "slash switch followed by dash switch", { "/a", "-b" }, { { "a", "" }, { "b", "" } } },
        { "positional words count up", { "save1", "-k", "v", "save2" },
            { { "0", "save1" }, { "k", "v" }, { "1", "save2" } } },
        { "later repeat wins", { "-k", "1", "-k", "2" }, { { "k", "2" } } },
        { "keys are case-sensitive", { "/p", "/P", "1" }, { { "p", "" }, { "P", "1" } } },
        { "screen-saver switch keeps its colon", { "/c:1234" }, { { "c:1234", "" } } },
        { "absolute path is a value", { "-game", "/home/a/game" }, { { "game", "/home/a/game" } } },
        { "absolute path is positional", { "/home/a/b" }, { { "0", "/home/a/b" } } },
        { "bare dash is the empty key", { "-", "x" }, { { "", "x" } } },
        { "empty word is positional", { "" }, { { "0", "" } } },
    };
    // The whole map is compared, so an extra or a missing key fails the case too; c.what names the
    // failing row.
    for (const CommandLineCase& c : cases)
        EXPECT_EQ(parseCommandLine(c.words), c.expected) << c.what;
}

TEST(CommandLine, ReadsTheEngineSwitches)
{
    ApplicationArguments arguments
        = parseCommandLine({ "-game", "g", "-headless", "-frames", "30", "-input", "in.txt", "-dumpvars",
            "v.json", "-log", "l.txt", "-debuglevel", "3", "-screenshot", "s.png", "-fsr" });
    LaunchOptions options;
    std::string error;
    // readLaunchOptions returns false on success and true on failure, with the reason in error,
    // which is streamed so a failure shows why.
    ASSERT_FALSE(readLaunchOptions(arguments, options, error)) << error;
    EXPECT_EQ(options.gameFolder, "g");
    EXPECT_TRUE(options.headless);
    EXPECT_EQ(options.frames, 30);
    EXPECT_EQ(options.inputFile, "in.txt");
    EXPECT_EQ(options.dumpVarsFile, "v.json");
    EXPECT_EQ(options.logFile, "l.txt");
    EXPECT_EQ(options.debugLevel, 3);
    EXPECT_EQ(options.screenshotFile, "s.png");
    EXPECT_TRUE(options.forceSoftwareRender);
    // They stay visible to scripts.
    EXPECT_EQ(arguments.at("frames"), "30");
    // A switch given without a value is stored with the empty string, so its presence is read from
    // the key, not from the value.
    EXPECT_EQ(arguments.at("headless"), "");
}

TEST(CommandLine, AbsentSwitchesLeaveTheDefaults)
{
    LaunchOptions options;
    std::string error;
    // A positional word and an unknown switch are not errors, and absent switches leave frames and
    // debugLevel unset rather than zero.
    ASSERT_FALSE(readLaunchOptions(parseCommandLine({ "save1", "/s" }), options, error));
    EXPECT_EQ(options.gameFolder, "");
    EXPECT_FALSE(options.headless);
    EXPECT_FALSE(options.frames.has_value());
    EXPECT_FALSE(options.debugLevel.has_value());
    EXPECT_FALSE(options.forceSoftwareRender);
}

TEST(CommandLine, RejectsMissingOrMalformedValues)
{
    // Every case must fail, and the error must contain the switch as written, dash included.
    // Values that overflow ("99999999999") or are empty are rejected, not clamped.
    const std::vector<std::string> cases[] = {
        { "-game" }, { "-log" }, { "-frames", "abc" }, { "-frames", "12x" }, { "-frames" },
        { "-frames", "99999999999" }, { "-debuglevel", "" },
        { "-frames", "-1" }, // taken as the value, and below the minimum
        { "-frames", "-input", "x" }, // -frames takes "-input", which is no number
    };
    for (const auto& words : cases) {
        // Fresh options and a fresh error for each case, so text left by one case cannot satisfy
        // the find of the next.
        LaunchOptions options;
        std::string error;
        EXPECT_TRUE(readLaunchOptions(parseCommandLine(words), options, error)) << words[0];
        EXPECT_NE(error.find(words[0]), std::string::npos) << error;
    }
}

TEST(CommandLine, EngineSwitchesAlwaysTakeTheNextWord)
{
    // Before, "/tmp" was read as a switch of its own: -input said it needed a value and -log
    // silently logged nothing.
    LaunchOptions options;
    std::string error;
    ApplicationArguments arguments = parseCommandLine({ "-input", "/tmp", "-log", "/log", "-game",
        "-headless", "-dumpvars", "-", "-screenshot", "/s", "-debuglevel", "2", "/x", "-mode", "/y" });
    ASSERT_FALSE(readLaunchOptions(arguments, options, error)) << error;
    EXPECT_EQ(options.inputFile, "/tmp");
    EXPECT_EQ(options.logFile, "/log");
    // -game takes "-headless" as its folder, so the headless switch is never seen and stays false.
    EXPECT_EQ(options.gameFolder, "-headless");
    EXPECT_FALSE(options.headless);
    EXPECT_EQ(options.dumpVarsFile, "-");
    EXPECT_EQ(options.screenshotFile, "/s");
    EXPECT_EQ(options.debugLevel, 2);
    // Other switches keep the general rule: a following switch is not their value.
    EXPECT_EQ(arguments.at("x"), "");
    EXPECT_EQ(arguments.at("mode"), "");
    // "/y" is the last word, so it has no value to take; only its key is checked.
    EXPECT_EQ(arguments.count("y"), 1u);
}

} // namespace
} // namespace velmora
