// CPackWriter: archives of every version read back through the engine's own pack files,
// index bytes against the independent test builder, reproducible bytes and clean failures.
#include "storage/archive_writer.h"
#include "storage/pack_contents.h"
#include "storage/pack_writer.h"
#include "storage/storage_fixture.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Contents long enough to cross the 64 KiB copy chunk at a key phase other than 0.
std::string longContent()
{
    // Tests CPackWriter(version).write, which takes (entry name, disk path) sources and returns
    // zero on success or nonzero with a reason in error. Archives of every version are read back
    // with gameFile and CPackContents, and buildPackIndex is compared with the test builder's
    // buildIndexBlock. The tests also check that the same files give the same bytes whatever their
    // order or folder, and that a failed write leaves neither a new archive, its .part file, nor
    // changes to an existing archive.
    std::string bytes;
    for (int i = 0; i < 70001; ++i)
        bytes.push_back(static_cast<char>(i * 7 + i / 256));
    return bytes;
}

class PackWriterTest : public GameFolderTest {
protected:
    // Files below dir_/src with '/' names; returns the sources with '\' entry names.
    std::vector<CPackEntrySource> source(
        const std::vector<ArchiveEntry>& files, const std::string& folder = "src")
    {
        std::vector<CPackEntrySource> sources;
        for (const ArchiveEntry& file : files) {
            // Writes the loose copy on disk below the given folder, using its '/' name.
            put(folder + "/" + file.name, file.data);
            std::string name = file.name;
            std::replace(name.begin(), name.end(), '/', '\\');
            // The disk path is absolute below dir_, so the writer reads the file regardless of the
            // current folder.
            sources.push_back({ name, (dir_ / folder / file.name).string() });
        }
        return sources;
    }
};

// Includes an empty file and a 70001-byte file so both edge sizes pass through every version.
const std::vector<ArchiveEntry> kFiles = {
    { "system.ini", "[WINDOWS]\r\nCHARSET=UTF-8\r\n" },
    { "image/bg/room.png", "png bytes of the room" },
    { "empty.txt", "" },
    { "main.iet", "[print data=hello]\r\n[exit]\r\n" },
    { "voice/long.ogg", longContent() },
};

TEST_F(PackWriterTest, EveryVersionReadsBackThroughThePackFiles)
{
    const std::vector<CPackEntrySource> sources = source(kFiles);
    for (int version = 0; version <= 9; ++version) {
        SCOPED_TRACE(version);
        clearFileCaches();
        const std::string archive = "v" + std::to_string(version) + ".pfs";
        std::string error;
        CPackWriter writer(version);
        ASSERT_FALSE(writer.write((dir_ / archive).string(), sources, error)) << error;
        // Points resolution at this version's archive; the cache clear above keeps the previous
        // version's archive from being reused.
        setRootArchiveName(archive);
        // The loose copies live under src/, so every name below comes from the archive.
        for (const ArchiveEntry& file : kFiles) {
            std::string name = file.name;
            std::replace(name.begin(), name.end(), '/', '\\');
            EXPECT_EQ(gameFile(name), file.data) << name;
        }
        CPackContents contents;
        ASSERT_FALSE(contents.open((dir_ / archive).string(), error)) << error;
        EXPECT_EQ(contents.getVersion(), version);
        EXPECT_EQ(contents.isScrambled(), isScrambledPackVersion(version));
        // Table order is byte order of the names, whatever order the sources came in.
        EXPECT_TRUE(std::is_sorted(contents.getNames().begin(), contents.getNames().end()));
    }
}

TEST_F(PackWriterTest, IndexBlocksMatchTheIndependentBuilder)
{
    std::vector<ArchiveEntry> entries
        = { { "a.txt", "abc" }, { "bg\\b.png", std::string(300, 'x') }, { "c", "" } };
    // Each offset is the previous one plus that entry's size: 100 + 3 = 103, then 103 + 300 = 403.
    const std::vector<uint32_t> offsets = { 100, 103, 403 };
    std::vector<std::string> names;
    std::vector<uint32_t> sizes;
    for (const ArchiveEntry& entry : entries) {
        names.push_back(entry.name);
        sizes.push_back(static_cast<uint32_t>(entry.data.size()));
    }
    for (int version = 1; version <= 9; ++version) {
        SCOPED_TRACE(version);
        EXPECT_EQ(buildPackIndex(version, names, offsets, sizes, "game.pfs"),
            buildIndexBlock(version, entries, offsets, "game.pfs"));
    }
}

TEST_F(PackWriterTest, SameFilesGiveTheSameBytes)
{
    // The same contents written in another order, at other times, in another folder.
    std::vector<ArchiveEntry> reversed(kFiles.rbegin(), kFiles.rend());
    const std::vector<CPackEntrySource> first = source(kFiles, "one");
    const std::vector<CPackEntrySource> second = source(reversed, "two");
    // The two writes get their sources in opposite orders from different folders, and their
    // archives must still be byte-identical.
    for (int version : { 0, 3, kDefaultPackVersion }) {
        SCOPED_TRACE(version);
        std::string error;
        ASSERT_FALSE(CPackWriter(version).write((dir_ / "a.pfs").string(), first, error)) << error;
        fs::create_directories(dir_ / "elsewhere");
        ASSERT_FALSE(CPackWriter(version).write((dir_ / "elsewhere" / "a.pfs").string(), second, error))
            << error;
        EXPECT_EQ(readFile(dir_ / "a.pfs"), readFile(dir_ / "elsewhere" / "a.pfs"));
    }
}

TEST_F(PackWriterTest, FailuresLeaveNoArchiveBehind)
{
    struct Case {
        const char* name;
        int version;
        std::vector<CPackEntrySource> extra;
        const char* reasonPart;
    };
    // A link to a path that does not exist makes a source that cannot be read.
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
    // Failure reasons: an unreadable source, a 260-byte name against version 0's 259-byte limit,
    // and main.iet given twice.
    const Case cases[] = {
        { "unreadable file", kDefaultPackVersion, { { "dangling", (dir_ / "dangling").string() } },
            "dangling" },
        { "name too long for version 0", 0,
            { { std::string(260, 'n'), (dir_ / "src" / "main.iet").string() } }, "259 bytes" },
        { "same name twice", 2, { { "main.iet", (dir_ / "src" / "empty.txt").string() } }, "main.iet" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CPackEntrySource> sources = source(kFiles);
        sources.insert(sources.end(), c.extra.begin(), c.extra.end());
        std::string error;
        // write returns nonzero on failure, and the error text must name the cause.
        EXPECT_TRUE(CPackWriter(c.version).write((dir_ / "out.pfs").string(), sources, error));
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(dir_ / "out.pfs"));
        EXPECT_FALSE(fs::exists(dir_ / "out.pfs.part"));
    }
}

TEST_F(PackWriterTest, AFailedRewriteKeepsTheOldArchive)
{
    std::string error;
    ASSERT_FALSE(CPackWriter().write((dir_ / "root.pfs").string(), source(kFiles), error)) << error;
    const std::string before = readFile(dir_ / "root.pfs");
    std::vector<CPackEntrySource> broken = source(kFiles);
    broken.push_back({ "gone.png", (dir_ / "src" / "gone.png").string() });
    // The missing gone.png makes this rewrite fail, and root.pfs must keep its earlier bytes.
    EXPECT_TRUE(CPackWriter().write((dir_ / "root.pfs").string(), broken, error));
    EXPECT_EQ(readFile(dir_ / "root.pfs"), before);
}

TEST_F(PackWriterTest, APatchWrittenByTheWriterOverridesTheBase)
{
    std::string error;
    ASSERT_FALSE(CPackWriter(8).write((dir_ / "root.pfs").string(), source(kFiles), error)) << error;
    const std::vector<CPackEntrySource> changed
        = source({ { "main.iet", "[exit]\r\n" }, { "new.txt", "new" } }, "patch");
    // A version 4 patch over a version 8 base replaces main.iet and adds new.txt, while untouched
    // names still come from the base.
    ASSERT_FALSE(CPackWriter(4).write((dir_ / "root.pfs.002").string(), changed, error)) << error;
    EXPECT_EQ(gameFile("main.iet"), "[exit]\r\n");
    EXPECT_EQ(gameFile("new.txt"), "new");
    EXPECT_EQ(gameFile("image\\bg\\room.png"), "png bytes of the room");
}

} // namespace
} // namespace velmora::test
