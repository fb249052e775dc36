// Start-up through the real engine binary: failure report, save folder, lock, screen saver.
#include "app/posix/lock_file.h"
#include "support/game_runner.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

namespace velmora {
namespace {

class StartupRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A private runtime folder keeps the single-instance locks of parallel runs apart.
        runtime.emplace();
    }
    void TearDown() override { runtime.reset(); }

    // A writable copy of a fixture game, since start-up creates folders in it.
    std::filesystem::path copyGame(const std::string& name)
    {
        std::filesystem::path game = test::makeTempDir("game") / name;
        std::filesystem::copy(test::fixtureGame(name), game, std::filesystem::copy_options::recursive);
        return game;
    }

    static std::string bootReport(
        const std::string& root, const std::string& game, const std::string& save, const std::string& boot)
    {
        return "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " + root
            + " <OK>\nパッチファイル状況: \nホームディレクトリ: " + game + "\nセーブディレクトリ: " + save
            + "\n起動スクリプトパス: " + boot + "\n";
    }

    static bool endsWith(const std::string& text, const std::string& tail)
    {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }

    std::optional<test::CPrivateRuntimeDir> runtime;
};

TEST_F(StartupRunTest, MissingBootScriptShowsTheBootReportAndFails)
{
    std::filesystem::path game = copyGame("startup_no_ini");
    test::RunResult run = test::runEngine({ "-game", game.string(), "-headless" });
    EXPECT_EQ(run.exitCode, 1) << "a failed start is no success";
    // No system.ini: boot "main.iet", the save folder is the game folder, and with no archive
    // beside the game the executable itself is the root archive.
    std::string exe = std::filesystem::canonical(VELMORA_BINARY).string();
    EXPECT_TRUE(endsWith(run.stderrText, bootReport(exe, game.string(), game.string(), "main.iet")))
        << run.stderrText;
}

TEST_F(StartupRunTest, SavePathCreatesItsFoldersBelowTheGame)
{
    std::filesystem::path game = copyGame("startup_save_path");
    test::RunResult run = test::runEngine({ "-game", game.string(), "-headless" });
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_TRUE(std::filesystem::is_directory(game / "saves" / "game1"));
    // The probe file is removed again; what stays is what the exit save wrote.
    for (const auto& entry : std::filesystem::directory_iterator(game / "saves" / "game1")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "saveg.dat" || name == "system.dat") << name;
    }

    // The report shows where saves went once the boot script is gone.
    std::filesystem::remove(game / "start.iet");
    run = test::runEngine({ "-game", game.string(), "-headless" });
    EXPECT_EQ(run.exitCode, 1);
    std::string exe = std::filesystem::canonical(VELMORA_BINARY).string();
    EXPECT_TRUE(endsWith(
        run.stderrText, bootReport(exe, game.string(), (game / "saves" / "game1").string(), "start.iet")))
        << run.stderrText;
}

TEST_F(StartupRunTest, NonAsciiGameFolderSurvivesTheShiftJisGame)
{
    // The game runs in Shift_JIS (no CHARSET), so its paths are kept in Shift_JIS and must
    // come back to the same UTF-8 folder on disk and in the report.
    std::filesystem::path game = test::makeTempDir("game") / "ゲーム";
    std::filesystem::copy(
        test::fixtureGame("startup_save_path"), game, std::filesystem::copy_options::recursive);
    test::RunResult run = test::runEngine({ "-game", game.string(), "-headless" });
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_TRUE(std::filesystem::is_directory(game / "saves" / "game1"));

    std::filesystem::remove(game / "start.iet");
    run = test::runEngine({ "-game", game.string(), "-headless" });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.stderrText.find("\nセーブディレクトリ: " + (game / "saves" / "game1").string() + "\n"),
        std::string::npos)
        << run.stderrText;
}

TEST_F(StartupRunTest, RootArchiveBesideTheGameIsReportedWithItsPatches)
{
    std::filesystem::path game = copyGame("startup_no_ini");
    test::writeFile(game / "root.pfs", "not read here");
    test::writeFile(game / "root.pfs.002", "");
    test::writeFile(game / "root.pfs.010", "");
    test::RunResult run = test::runEngine({ "-game", game.string(), "-headless" });
    EXPECT_EQ(run.exitCode, 1);
    std::string root = (game / "root.pfs").string();
    EXPECT_NE(run.stderrText.find("パックファイルパス: " + root + " <OK>\nパッチファイル状況: 2 10 \n"),
        std::string::npos)
        << run.stderrText;
}

TEST_F(StartupRunTest, SecondInstanceLeavesSilentlyWithStatusZero)
{
    std::filesystem::path game = copyGame("startup_lock");
    {
        // This test process plays the first instance: it holds the game's lock.
        CSingleInstanceLock first;
        ASSERT_EQ(first.acquire("velmora test lock"), CSingleInstanceLock::ACQUIRED);
        test::RunResult second = test::runEngine({ "-game", game.string(), "-headless" });
        EXPECT_EQ(second.exitCode, 0);
        EXPECT_EQ(second.stdoutText, "");
        EXPECT_EQ(second.stderrText, "");
        EXPECT_FALSE(std::filesystem::exists(game / "saves")) << "the second instance does nothing";
    }
    test::RunResult alone = test::runEngine({ "-game", game.string(), "-headless" });
    EXPECT_EQ(alone.exitCode, 0) << alone.stderrText;
    EXPECT_TRUE(std::filesystem::is_directory(game / "saves")) << "once the lock is free the game starts";
}

TEST_F(StartupRunTest, ScreenSaverSwitches)
{
    struct Case {
        std::vector<std::string> switches;
        const char* stderrText;
        bool starts;
    };
    const Case cases[] = {
        { { "/p", "1234" }, "", false },
        { { "/P" }, "", false },
        { { "/c:1234" }, "Velmora screen saver settings\n", false },
        { {}, "Velmora screen saver settings\n", false },
        { { "/s" }, "", true },
        { { "/S" }, "", true },
    };
    for (const Case& c : cases) {
        std::filesystem::path game = copyGame("startup_screen_saver");
        std::vector<std::string> arguments = { "-game", game.string(), "-headless" };
        arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
        test::RunResult run = test::runEngine(arguments);
        std::string what = c.switches.empty() ? "no switch" : c.switches[0];
        EXPECT_EQ(run.exitCode, 0) << what;
        if (!c.starts) {
            EXPECT_EQ(run.stderrText, c.stderrText) << what;
        }
        EXPECT_EQ(std::filesystem::exists(game / "saves"), c.starts) << what;
    }
}

TEST_F(StartupRunTest, UnusableStartFailsWithStatusOne)
{
    std::filesystem::path game = copyGame("startup_lock");
    const std::vector<std::string> cases[] = {
        { "-game", (game / "no such folder").string(), "-headless" },
        { "-game", (game / "main.iet").string(), "-headless" },
        { "-game", game.string(), "-headless", "-frames", "abc" },
        { "-headless", "-game" },
    };
    for (const auto& arguments : cases) {
        test::RunResult run = test::runEngine(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments[1];
        EXPECT_NE(run.stderrText, "") << arguments[1];
    }
}

} // namespace
} // namespace velmora
