// writeFileInFolder: script-named files stay inside their folder whatever links lie on the way.
#include "storage/safe_write.h"
#include "storage_fixture.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Tests writeFileInFolder, readFileInFolder and removeFileInFolder. Each takes a folder and a name
// chosen by a script, returns zero on success, and on failure returns nonzero with a reason in the
// error text. The fixture adds a saves folder inside the game folder and a separate outside temp
// folder. Symbolic links are planted inside saves to check that no write, read or delete ever
// reaches outside, and listings check that no temporary file is left behind.
class SafeWriteTest : public GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        // A separate temp folder; a test passes only if it stays empty after a write is refused.
        outside_ = makeTempDir("outside");
        fs::create_directories(dir_ / "saves");
    }

    bool write(const std::string& name, const std::string& bytes = "data")
    {
        // Cleared first so each call's error text belongs to that call alone.
        error_.clear();
        return writeFileInFolder((dir_ / "saves").string(), name, bytes.data(), bytes.size(), error_);
    }

    // Nothing but the files the test put there, and no temporary left behind.
    std::vector<std::string> listing(const fs::path& folder)
    {
        std::vector<std::string> names;
        // Lists folders as well as files, as paths relative to the folder, so a stray temporary or
        // extra folder changes the result.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            names.push_back(fs::relative(entry.path(), folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path outside_;
    std::string error_;
};

TEST_F(SafeWriteTest, WritesBelowTheFolderAndMakesFolders)
{
    ASSERT_FALSE(write("a.png", "one")) << error_;
    // Both separators are accepted, and missing folders on the way are created.
    ASSERT_FALSE(write("sub\\deeper/b.png", "two")) << error_;
    ASSERT_FALSE(write("./a.png", "three")) << error_; // replaces, through a temporary
    EXPECT_EQ(readFile(dir_ / "saves" / "a.png"), "three");
    EXPECT_EQ(readFile(dir_ / "saves" / "sub" / "deeper" / "b.png"), "two");
    EXPECT_EQ(listing(dir_ / "saves"),
        (std::vector<std::string> { "a.png", "sub", "sub/deeper", "sub/deeper/b.png" }));
}

TEST_F(SafeWriteTest, RefusesNamesThatLeaveTheFolder)
{
    // Parent steps, absolute paths, an empty name and a name ending in a separator are all refused
    // with an error.
    for (const char* name : { "../evil", "a/../../evil", "..\\evil", "/tmp/evil", "", "sub/" }) {
        EXPECT_TRUE(write(name)) << name;
        EXPECT_FALSE(error_.empty()) << name;
    }
    EXPECT_FALSE(fs::exists(dir_ / "evil"));
}

// Before, the name's text was checked and fopen followed the link.
TEST_F(SafeWriteTest, ALinkOnTheWayCannotLeadOutside)
{
    // The three links lead outside: one to the outside folder, one two levels up, and one dangling
    // into it. Writing through any of them must fail with an error that mentions "outside".
    fs::create_directory_symlink(outside_, dir_ / "saves" / "out");
    fs::create_directory_symlink("../..", dir_ / "saves" / "up");
    fs::create_directory_symlink(outside_ / "none", dir_ / "saves" / "dangling");
    for (const char* name : { "out/x.png", "up/x.png", "dangling/x.png", "out/new/x.png" }) {
        EXPECT_TRUE(write(name)) << name;
        EXPECT_NE(error_.find("outside"), std::string::npos) << name << ": " << error_;
    }
    EXPECT_TRUE(listing(outside_).empty());
    EXPECT_FALSE(fs::exists(dir_.parent_path() / "x.png"));
}

TEST_F(SafeWriteTest, ALinkInsideTheFolderIsFine)
{
    fs::create_directories(dir_ / "saves" / "real");
    // A relative link that resolves inside saves is allowed.
    fs::create_directory_symlink("real", dir_ / "saves" / "alias");
    ASSERT_FALSE(write("alias/x.png", "in")) << error_;
    EXPECT_EQ(readFile(dir_ / "saves" / "real" / "x.png"), "in");
}

TEST_F(SafeWriteTest, ALinkAtTheNameIsReplacedNotFollowed)
{
    writeFile(outside_ / "target", "precious");
    // The name is a link to an outside file; the write replaces the link with a regular file and
    // leaves the target untouched.
    fs::create_symlink(outside_ / "target", dir_ / "saves" / "x.png");
    ASSERT_FALSE(write("x.png", "new")) << error_;
    EXPECT_EQ(readFile(outside_ / "target"), "precious");
    EXPECT_FALSE(fs::is_symlink(dir_ / "saves" / "x.png"));
    EXPECT_EQ(readFile(dir_ / "saves" / "x.png"), "new");
}

TEST_F(SafeWriteTest, AFolderAtTheNameFailsAndLeavesNoTemporary)
{
    // A folder already sits at the name, so the write fails; the listing shows no temporary left
    // beside it.
    fs::create_directories(dir_ / "saves" / "x.png" / "inner");
    EXPECT_TRUE(write("x.png"));
    EXPECT_EQ(listing(dir_ / "saves"), (std::vector<std::string> { "x.png", "x.png/inner" }));
}

TEST_F(SafeWriteTest, TheFolderItselfIsMadeAndMayBeALink)
{
    // The folder argument itself may be a link, even one to outside, and the file lands where it
    // points.
    fs::create_directory_symlink(outside_, dir_ / "linked");
    std::string error;
    ASSERT_FALSE(writeFileInFolder((dir_ / "linked").string(), "s.dat", "x", 1, error)) << error;
    EXPECT_EQ(readFile(outside_ / "s.dat"), "x");
    // Missing folders leading to the target folder are created.
    ASSERT_FALSE(writeFileInFolder((dir_ / "fresh" / "saves").string(), "s.dat", "y", 1, error)) << error;
    EXPECT_EQ(readFile(dir_ / "fresh" / "saves" / "s.dat"), "y");
}

// Deleting and reading script-named files: the same folder rules, and a link at the name or
// on the way never reaches a file outside.
TEST_F(SafeWriteTest, RemoveAndReadStayInsideTheFolder)
{
    const fs::path saves = dir_ / "saves";
    writeFile(saves / "sub" / "a.dat", "inside");
    writeFile(outside_ / "victim", "precious");
    fs::create_directory_symlink(outside_, saves / "out");
    fs::create_symlink(outside_ / "victim", saves / "alias");
    std::string bytes;
    std::string error;
    EXPECT_FALSE(readFileInFolder(saves.string(), "sub\\a.dat", bytes, error)) << error;
    EXPECT_EQ(bytes, "inside");
    // Each name must fail for both reading and removing: paths through the link, the link itself,
    // parent steps, absolute paths, empty and missing names.
    for (const char* name : { "out/victim", "alias", "../outside/victim", "/etc/passwd", "", "missing" }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(readFileInFolder(saves.string(), name, bytes, error));
        // The alias is swapped for a missing name on removal, because removing the link itself
        // succeeds and is checked below.
        EXPECT_TRUE(removeFileInFolder(saves.string(), name == std::string("alias") ? "none" : name, error));
        EXPECT_FALSE(error.empty());
    }
    // The link itself goes; what it points to stays.
    EXPECT_FALSE(removeFileInFolder(saves.string(), "alias", error)) << error;
    EXPECT_FALSE(fs::is_symlink(saves / "alias"));
    EXPECT_EQ(readFile(outside_ / "victim"), "precious");
    EXPECT_FALSE(removeFileInFolder(saves.string(), "sub/a.dat", error)) << error;
    EXPECT_FALSE(fs::exists(saves / "sub" / "a.dat"));
}

} // namespace
} // namespace velmora::test
