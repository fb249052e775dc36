// Start-up pieces: root archive choice, save folder, the boot report and the instance lock.
#include "app/posix/lock_file.h"
#include "app/startup.h"
#include "storage/file.h"
#include "support/game_runner.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnvironment {
public:
    // Restores in reverse order, so when one variable was set twice in a test, its value from
    // before the test is written last and wins.
    ~ScopedEnvironment()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    // The old value is copied into a std::string before setenv or unsetenv runs, because either
    // call may invalidate the pointer getenv returned. A null value means the variable is removed,
    // not set to an empty string.
    void set(const std::string& name, const char* value)
    {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }

private:
    // One entry per call to set, repeats included. A nullopt means the variable did not exist, so
    // the destructor unsets it instead of writing an empty value.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The file-name encoding is process-wide and outlives a test, so TearDown puts it back to UTF-8.
// The environment member is destroyed after TearDown and restores the variables.
class StartupTest : public ::testing::Test {
protected:
    void TearDown() override { setFileNameEncoding(FILE_NAME_UTF8); }
    ScopedEnvironment environment;
};

// Three candidates are tried in turn: a plain file named after the executable with ".pfs"
// ("mygame.pfs"), then root.pfs in the game folder, then the executable path itself.
TEST_F(StartupTest, RootArchiveIsTheFirstOfThreeCandidatesThatOpens)
{
    std::filesystem::path game = test::makeTempDir();
    std::string exe = "/opt/engine/mygame";
    setFileNameEncoding(FILE_NAME_UTF8);
    EXPECT_EQ(chooseRootArchive(game.string(), exe), exe) << "nothing there: the executable itself";
    // A directory called root.pfs does not count as a candidate, so the executable is still
    // chosen.
    std::filesystem::create_directory(game / "root.pfs");
    EXPECT_EQ(chooseRootArchive(game.string(), exe), exe) << "a folder is not a plain file";
    std::filesystem::remove(game / "root.pfs");
    test::writeFile(game / "root.pfs", "pf0");
    EXPECT_EQ(chooseRootArchive(game.string(), exe), (game / "root.pfs").string());
    // Once both files exist, mygame.pfs outranks the root.pfs that was already accepted.
    test::writeFile(game / "mygame.pfs", "pf0");
    EXPECT_EQ(chooseRootArchive(game.string(), exe), (game / "mygame.pfs").string());
}

TEST_F(StartupTest, SaveFolderFollowsSavePathAndCsidl)
{
    std::filesystem::path config = test::makeTempDir("config");
    test::writeFile(config / "user-dirs.dirs", "# written by a test\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    std::filesystem::path noConfig = test::makeTempDir("noconfig");
    // These fix the home and XDG folders. The user-dirs.dirs in the config folder sets the
    // documents folder to "$HOME/Docs", which expands to /home/tester/Docs.
    environment.set("HOME", "/home/tester");
    environment.set("XDG_DATA_HOME", "/data");
    environment.set("XDG_CONFIG_HOME", config.c_str());
    setFileNameEncoding(FILE_NAME_UTF8);

    struct Case {
        const char* savePath;
        int csidl;
        const char* expected;
    };
    // An empty SavePath always gives the game folder, whatever the CSIDL. Backslashes and slashes
    // both separate, and doubled or trailing separators are dropped. CSIDL 26, 28 and 35 map to
    // XDG_DATA_HOME, 5 to the documents folder and 0 to Desktop under the home. An unknown value
    // such as 99 stays in the game folder, as in "x" with 99 giving "/g/x".
    const Case cases[] = {
        { "", -1, "/g" },
        { "", 26, "/g" },
        { "saves\\game1", -1, "/g/saves/game1" },
        { "saves/game1", -1, "/g/saves/game1" },
        { "saves\\\\game1\\", -1, "/g/saves/game1" },
        { "saves\\game1", 26, "/data/saves/game1" },
        { "x", 28, "/data/x" },
        { "x", 35, "/data/x" },
        { "x", 5, "/home/tester/Docs/x" },
        { "x", 0, "/home/tester/Desktop/x" },
        { "x", 99, "/g/x" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveSaveFolder("/g", c.savePath, c.csidl), c.expected)
            << c.savePath << " csidl " << c.csidl;

    // This config folder has no user-dirs.dirs, so CSIDL 5 ends at the home folder itself.
    environment.set("XDG_CONFIG_HOME", noConfig.c_str());
    EXPECT_EQ(resolveSaveFolder("/g", "x", 5), "/home/tester/x")
        << "no documents folder configured: the home";
    // A relative XDG_DATA_HOME is ignored, and the fallback is $HOME/.local/share.
    environment.set("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(resolveSaveFolder("/g", "x", 26), "/home/tester/.local/share/x")
        << "relative XDG values are invalid";
    // With neither HOME nor XDG_DATA_HOME there is no base for CSIDL 26, so the result falls back
    // to the game folder.
    environment.set("HOME", nullptr);
    environment.set("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(resolveSaveFolder("/g", "x", 26), "/g/x") << "a failed lookup falls back to the game folder";
    environment.set("HOME", "/");
    EXPECT_EQ(resolveSaveFolder("/g", "x", 5), "/g/x") << "never below the filesystem root";
}

TEST_F(StartupTest, SaveFolderSplitsShiftJisNamesWholeCharacters)
{
    // In Shift_JIS the lead byte 0x95 consumes the 0x5C after it. Only the later backslash
    // separates, which gives two parts, the two-byte character and "a".
    setFileNameEncoding(FILE_NAME_SJIS);
    // 0x95 0x5C is one character whose second byte is '\'.
    EXPECT_EQ(resolveSaveFolder("/g", "\x95\x5C\\a", -1), "/g/\x95\x5C/a");
}

TEST_F(StartupTest, CreatesTheSaveFolderChainWithoutLeavingAFile)
{
    std::filesystem::path game = test::makeTempDir();
    setFileNameEncoding(FILE_NAME_UTF8);
    std::string folder = resolveSaveFolder(game.string(), "saves\\game1", -1);
    EXPECT_FALSE(createSaveFolder(folder));
    EXPECT_TRUE(std::filesystem::is_directory(game / "saves" / "game1"));
    EXPECT_TRUE(std::filesystem::is_empty(game / "saves" / "game1"));

    test::writeFile(game / "blocker", "a file where a folder should go");
    // A regular file where a parent folder must go makes the creation fail.
    EXPECT_TRUE(createSaveFolder((game / "blocker" / "saves").string()));
}

// Each patch number is printed followed by a space, 0 included. An empty list leaves nothing
// between the label and the newline. rootArchiveOpens chooses between <OK> and <NG>.
TEST(BootReport, IsWordForWord)
{
    BootReport report;
    report.rootArchive = "/g/root.pfs";
    report.rootArchiveOpens = true;
    report.patches = { 0, 2, 10 };
    report.gameDataPath = "/g";
    report.saveDataPath = "/g/saves";
    report.boot = "main.iet";
    EXPECT_EQ(formatBootReport(report),
        "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: /g/root.pfs <OK>\n"
        "パッチファイル状況: 0 2 10 \nホームディレクトリ: /g\nセーブディレクトリ: /g/saves\n"
        "起動スクリプトパス: main.iet\n");
    report.rootArchiveOpens = false;
    report.patches.clear();
    EXPECT_EQ(formatBootReport(report),
        "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: /g/root.pfs <NG>\n"
        "パッチファイル状況: \nホームディレクトリ: /g\nセーブディレクトリ: /g/saves\n"
        "起動スクリプトパス: main.iet\n");
}

// Each lock test gets its own runtime folder through XDG_RUNTIME_DIR, so lock files never meet
// across tests. The inherited environment member undoes the change.
class LockTest : public StartupTest {
protected:
    void SetUp() override
    {
        runtime = test::makeTempDir("runtime");
        environment.set("XDG_RUNTIME_DIR", runtime.c_str());
    }
    std::filesystem::path runtime;
};

TEST_F(LockTest, LockFileNameIsTheHexOfTheNameInsideTheRuntimeFolder)
{
    // "Ab1" is the bytes 0x41 0x62 0x31, so its hex is "416231" and the file is
    // velmora-416231.lock.
    EXPECT_EQ(CSingleInstanceLock::lockFilePath("Ab1"), (runtime / "velmora-416231.lock").string());
    // Hex encoding leaves no slash or dot sequence, so the file lands directly in the runtime
    // folder.
    std::filesystem::path traversal = CSingleInstanceLock::lockFilePath("../../etc/passwd");
    EXPECT_EQ(traversal.parent_path(), runtime) << "a name never acts as a path";

    // Plain hex of 300 bytes would be 600 characters. The name must instead stay under 255 bytes,
    // yet a difference in the very last byte must still give a different lock.
    std::string longA(300, 'a');
    std::string longB = longA + "b";
    std::filesystem::path a = CSingleInstanceLock::lockFilePath(longA);
    std::filesystem::path b = CSingleInstanceLock::lockFilePath(longB);
    EXPECT_LT(a.filename().string().size(), 255u);
    EXPECT_NE(a, b) << "long names that differ only at the end get different locks";
}

// Without a runtime folder the lock used to be a predictable name in the shared /tmp, where
// another user could take it first; now it lives in a folder private to the user.
TEST_F(LockTest, WithoutARuntimeFolderTheLockGoesToAPrivateCacheFolder)
{
    // Without XDG_RUNTIME_DIR the lock goes under $XDG_CACHE_HOME/velmora. lockFilePath itself
    // creates that folder with mode 0700, as the stat below checks.
    std::filesystem::path cache = test::makeTempDir("cache");
    environment.set("XDG_RUNTIME_DIR", nullptr);
    environment.set("XDG_CACHE_HOME", cache.c_str());
    EXPECT_EQ(CSingleInstanceLock::lockFilePath("Ab1"), (cache / "velmora" / "velmora-416231.lock").string());
    struct stat info { };
    ASSERT_EQ(::stat((cache / "velmora").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // An existing folder open to others is closed; without XDG_CACHE_HOME, ~/.cache is used.
    std::filesystem::path home = test::makeTempDir("home");
    // This pre-existing folder is open to everyone. lockFilePath narrows it to 0700 instead of
    // rejecting it, and the lock can then be acquired there.
    std::filesystem::create_directories(home / ".cache" / "velmora");
    ::chmod((home / ".cache" / "velmora").c_str(), 0777);
    environment.set("XDG_CACHE_HOME", nullptr);
    environment.set("HOME", home.c_str());
    EXPECT_EQ(CSingleInstanceLock::lockFilePath("Ab1"),
        (home / ".cache" / "velmora" / "velmora-416231.lock").string());
    ASSERT_EQ(::stat((home / ".cache" / "velmora").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    CSingleInstanceLock lock;
    EXPECT_EQ(lock.acquire("Ab1"), CSingleInstanceLock::ACQUIRED);
}

TEST_F(LockTest, AnUnsafeLockFolderMeansRunningWithoutTheLock)
{
    std::filesystem::path cache = test::makeTempDir("cache");
    std::filesystem::path elsewhere = test::makeTempDir("elsewhere");
    environment.set("XDG_RUNTIME_DIR", nullptr);
    environment.set("XDG_CACHE_HOME", cache.c_str());
    // A symlink in place of the velmora folder makes lockFilePath return an empty path. acquire
    // then reports UNAVAILABLE, not HELD_ELSEWHERE.
    std::filesystem::create_directory_symlink(elsewhere, cache / "velmora");
    EXPECT_EQ(CSingleInstanceLock::lockFilePath("Ab1"), "");
    CSingleInstanceLock lock;
    EXPECT_EQ(lock.acquire("Ab1"), CSingleInstanceLock::UNAVAILABLE);
    std::filesystem::remove(cache / "velmora");
    // Only root can chown a folder to another uid; such a folder is rejected the same way as the
    // link.
    if (::geteuid() == 0) { // only root can hand the folder to another user
        std::filesystem::create_directory(cache / "velmora");
        ASSERT_EQ(::chown((cache / "velmora").c_str(), 12345, 12345), 0);
        EXPECT_EQ(CSingleInstanceLock::lockFilePath("Ab1"), "");
    }
}

// A FIFO or another user's file at the lock path used to block the start or make the game
// exit as a "second instance".
TEST_F(LockTest, OnlyARegularFileOfOursIsAcceptedAsTheLock)
{
    // A FIFO at the lock path must give UNAVAILABLE rather than blocking or being taken as another
    // holder.
    ASSERT_EQ(::mkfifo(CSingleInstanceLock::lockFilePath("fifo").c_str(), 0600), 0);
    CSingleInstanceLock lock;
    EXPECT_EQ(lock.acquire("fifo"), CSingleInstanceLock::UNAVAILABLE);
    // A regular file owned by another uid is refused too; this part only runs as root.
    if (::geteuid() == 0) {
        const std::string path = CSingleInstanceLock::lockFilePath("theirs");
        test::writeFile(path, "");
        ASSERT_EQ(::chown(path.c_str(), 12345, 12345), 0);
        EXPECT_EQ(lock.acquire("theirs"), CSingleInstanceLock::UNAVAILABLE);
    }
}

// Locks are per name, and both objects here live in one process. After release, the same name can
// be acquired again by another object.
TEST_F(LockTest, OnlyOneHolderPerName)
{
    CSingleInstanceLock first;
    CSingleInstanceLock second;
    CSingleInstanceLock other;
    ASSERT_EQ(first.acquire("game one"), CSingleInstanceLock::ACQUIRED);
    EXPECT_EQ(second.acquire("game one"), CSingleInstanceLock::HELD_ELSEWHERE);
    EXPECT_EQ(other.acquire("game two"), CSingleInstanceLock::ACQUIRED);
    first.release();
    EXPECT_EQ(second.acquire("game one"), CSingleInstanceLock::ACQUIRED);
}

TEST_F(LockTest, ALinkPlantedAtTheLockPathIsNotFollowed)
{
    // In a shared folder a link could otherwise make us create a file wherever it points.
    std::filesystem::path target = runtime / "created-through-the-link";
    // The link's target does not exist. acquire must refuse the link and must not create the
    // target through it.
    std::filesystem::create_symlink(target, CSingleInstanceLock::lockFilePath("planted"));
    CSingleInstanceLock lock;
    EXPECT_EQ(lock.acquire("planted"), CSingleInstanceLock::UNAVAILABLE);
    EXPECT_FALSE(std::filesystem::exists(target));
}

} // namespace
} // namespace velmora
