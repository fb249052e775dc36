// velmora-pack end to end: create, list, extract and verify; patches; sub-archives; failures.
#include "storage/archive_writer.h"
#include "storage/encoding.h"
#include "storage/file.h"
#include "storage/pack_contents.h"
#include "storage/pack_file.h"
#include "tools/pack_runner.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// A Shift_JIS game (no CHARSET): a Japanese file name goes into the archive in Shift_JIS.
const std::vector<std::pair<std::string, std::string>> kGame = {
    { "system.ini", "[WINDOWS]\r\nWIDTH=640\r\n" },
    { "main.iet", "[print data=hello]\r\n" },
    { "image/背景.png", "background" },
    { "image/chara/a.png", std::string(5000, 'a') },
    { "sound/empty.ogg", "" },
};

// Names use '/', which fs::path reads as a separator, so "image/chara/a.png" lands two folders
// down.
void writeGame(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& files)
{
    for (const auto& [name, bytes] : files)
        writeFile(folder / fs::path(name), bytes);
}

// A failed open is reported with its error, but the names are still returned; a set makes the
// comparison independent of entry order.
std::set<std::string> entryNames(const fs::path& archive)
{
    CPackContents contents;
    std::string error;
    EXPECT_FALSE(contents.open(archive.string(), error)) << error;
    return { contents.getNames().begin(), contents.getNames().end() };
}

// Reads game files the way the engine does, from a game folder with root.pfs.
class GameReader {
public:
    // Sets the global file state the engine reads through: UTF-8 names, the game folder and
    // root.pfs as root archive; the caches are cleared so files cached by earlier tests are not
    // served.
    explicit GameReader(const fs::path& folder)
        : previous_(getCurrentFolder())
    {
        setFileNameEncoding(FILE_NAME_UTF8);
        setCurrentFolder(folder.string());
        setRootArchiveName("root.pfs");
        clearFileCaches();
    }
    // The caches are cleared again before the folder is restored, so nothing read from this game
    // outlives the reader.
    ~GameReader()
    {
        clearFileCaches();
        setCurrentFolder(previous_);
    }
    static std::string read(const std::string& name)
    {
        std::string bytes;
        // readGameFile returns nonzero on failure; "<missing>" turns a failed read into text that
        // shows up in EXPECT_EQ output.
        return readGameFile(name, bytes) ? "<missing>" : bytes;
    }

private:
    std::string previous_;
};

TEST(PackToolTest, CreateListExtractVerifyRoundTrip)
{
    // Each archive version is built, listed, extracted and verified in its own temp folder.
    for (const char* version : { "0", "1", "5", "8" }) {
        SCOPED_TRACE(version);
        const fs::path dir = makeTempDir(version);
        writeGame(dir / "game", kGame);
        const std::string archive = (dir / "out" / "root.pfs").string();
        fs::create_directories(dir / "out");
        RunResult created = runPack({ "create", "--version", version, archive, (dir / "game").string() });
        ASSERT_EQ(created.exitCode, 0) << created.stderrText;

        // Inside the archive separators are backslashes, and because the game sets no CHARSET the
        // Japanese name is stored in Shift_JIS.
        const std::string sjisName = utf8ToSjis("image\\背景.png");
        EXPECT_EQ(entryNames(archive),
            (std::set<std::string> {
                "image\\chara\\a.png", sjisName, "main.iet", "sound\\empty.ogg", "system.ini" }));
        RunResult listed = runPack({ "list", archive });
        EXPECT_EQ(listed.exitCode, 0);
        // list prints the name in UTF-8, with backslashes, even though it is stored in Shift_JIS.
        EXPECT_NE(listed.stdoutText.find("image\\背景.png"), std::string::npos) << listed.stdoutText;

        // Extracting with --encoding sjis turns the names back into the original UTF-8 paths;
        // every file, the empty sound included, must come back byte for byte.
        RunResult extracted = runPack({ "extract", "--encoding", "sjis", archive, (dir / "back").string() });
        ASSERT_EQ(extracted.exitCode, 0) << extracted.stderrText;
        for (const auto& [name, bytes] : kGame)
            EXPECT_EQ(readFile(dir / "back" / fs::path(name)), bytes) << name;

        RunResult verified = runPack({ "verify", archive });
        EXPECT_EQ(verified.exitCode, 0) << verified.stderrText;
        // Five entries, one for each file of kGame.
        EXPECT_NE(verified.stdoutText.find("5 entries"), std::string::npos) << verified.stdoutText;
    }
}

TEST(PackToolTest, PatchesHoldOnlyWhatDiffersAndOverride)
{
    const fs::path dir = makeTempDir();
    writeGame(dir / "game", kGame);
    const std::string archive = (dir / "root.pfs").string();
    ASSERT_EQ(runPack({ "create", archive, (dir / "game").string() }).exitCode, 0);

    writeFile(dir / "game" / "main.iet", "[print data=changed]\r\n");
    writeFile(dir / "game" / "new.iet", "[exit]\r\n");
    // The first patch is written beside the archive as root.pfs.000 and holds only the changed
    // main.iet and the new new.iet.
    RunResult first = runPack({ "create", "--patch", archive, (dir / "game").string() });
    ASSERT_EQ(first.exitCode, 0) << first.stderrText;
    EXPECT_EQ(entryNames(archive + ".000"), (std::set<std::string> { "main.iet", "new.iet" }));

    // The next patch is measured against the base with the first patch laid over it.
    writeFile(dir / "game" / "image" / "chara" / "a.png", "redrawn");
    RunResult second = runPack({ "create", "--patch", archive, (dir / "game").string() });
    ASSERT_EQ(second.exitCode, 0) << second.stderrText;
    // Only a.png changed since the first patch, so root.pfs.001 holds it alone.
    EXPECT_EQ(entryNames(archive + ".001"), (std::set<std::string> { "image\\chara\\a.png" }));

    // With nothing changed, create succeeds, says so, and writes no root.pfs.002.
    RunResult nothing = runPack({ "create", "--patch", archive, (dir / "game").string() });
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_NE(nothing.stdoutText.find("nothing differs"), std::string::npos);
    EXPECT_FALSE(fs::exists(archive + ".002"));

    // With the loose folder gone, every read comes from the archives: main.iet from .000, a.png
    // from .001 and system.ini from the base.
    fs::remove_all(dir / "game");
    GameReader reader(dir);
    EXPECT_EQ(GameReader::read("main.iet"), "[print data=changed]\r\n");
    EXPECT_EQ(GameReader::read("new.iet"), "[exit]\r\n");
    EXPECT_EQ(GameReader::read("image\\chara\\a.png"), "redrawn");
    EXPECT_EQ(GameReader::read("system.ini"), kGame[0].second);
}

TEST(PackToolTest, SubArchivesByLeadingFolder)
{
    const fs::path dir = makeTempDir();
    writeGame(dir / "game", kGame);
    // --sub image moves every file under image/ into image.pfs beside root.pfs with the leading
    // folder taken off; utf8 keeps the Japanese name in UTF-8.
    RunResult result = runPack({ "create", "--encoding", "utf8", "--sub", "image",
        (dir / "root.pfs").string(), (dir / "game").string() });
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    EXPECT_EQ(entryNames(dir / "root.pfs"),
        (std::set<std::string> { "main.iet", "sound\\empty.ogg", "system.ini" }));
    EXPECT_EQ(entryNames(dir / "image.pfs"), (std::set<std::string> { "chara\\a.png", "背景.png" }));

    fs::remove_all(dir / "game");
    GameReader reader(dir);
    // Reads through the sub-archive succeed with either '/' or '\\' as separator.
    EXPECT_EQ(GameReader::read("image/背景.png"), "background");
    EXPECT_EQ(GameReader::read("image\\chara\\a.png"), std::string(5000, 'a'));
}

TEST(PackToolTest, AFileThatCannotBeReadFailsCleanly)
{
    const fs::path dir = makeTempDir();
    writeGame(dir / "game", kGame);
    // A dangling symlink is a file that cannot be read: create must exit 1, name it on stderr and
    // leave neither the archive nor its .part file behind.
    fs::create_symlink(dir / "missing.png", dir / "game" / "broken.png");
    const std::string archive = (dir / "root.pfs").string();
    RunResult result = runPack({ "create", archive, (dir / "game").string() });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.stderrText.find("broken.png"), std::string::npos) << result.stderrText;
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_FALSE(fs::exists(archive + ".part"));

    // A file with no permissions is another unreadable case; it is only tried when not running as
    // root.
    if (geteuid() != 0) { // root reads any file whatever its mode
        fs::remove(dir / "game" / "broken.png");
        writeFile(dir / "game" / "secret.png", "x");
        fs::permissions(dir / "game" / "secret.png", fs::perms::none);
        RunResult denied = runPack({ "create", archive, (dir / "game").string() });
        EXPECT_EQ(denied.exitCode, 1);
        EXPECT_NE(denied.stderrText.find("secret.png"), std::string::npos) << denied.stderrText;
        EXPECT_FALSE(fs::exists(archive));
    }
}

TEST(PackToolTest, DamagedArchivesAndUnsafeNamesAreRefused)
{
    const fs::path dir = makeTempDir();
    writeGame(dir / "game", kGame);
    const std::string archive = (dir / "root.pfs").string();
    ASSERT_EQ(runPack({ "create", archive, (dir / "game").string() }).exitCode, 0);
    std::string bytes = readFile(archive);
    // The archive is cut short by 100 bytes; both verify and list must exit 1.
    writeFile(dir / "cut.pfs", bytes.substr(0, bytes.size() - 100));
    EXPECT_EQ(runPack({ "verify", (dir / "cut.pfs").string() }).exitCode, 1);
    EXPECT_EQ(runPack({ "list", (dir / "cut.pfs").string() }).exitCode, 1);

    // An archive made elsewhere must not write outside the folder it is extracted into.
    writeFile(dir / "evil.pfs", buildArchive({ { "..\\escaped.txt", "x" } }, { .version = 8 }).bytes);
    RunResult result = runPack({ "extract", (dir / "evil.pfs").string(), (dir / "out").string() });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.stderrText.find("outside"), std::string::npos) << result.stderrText;
    EXPECT_FALSE(fs::exists(dir / "escaped.txt"));

    // Usage errors exit 2: create without a source folder, and a version number of 12.
    EXPECT_EQ(runPack({ "create", archive }).exitCode, 2);
    EXPECT_EQ(runPack({ "create", "--version", "12", archive, (dir / "game").string() }).exitCode, 2);
}

} // namespace
} // namespace velmora::test
