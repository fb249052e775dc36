// Game-file resolution: archive versions, patches, sub-archives, caches, aliases, seeking.
#include "archive_writer.h"
#include "base/log.h"
#include "storage_fixture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace velmora::test {
namespace {

using PackFileTest = GameFolderTest;

// Builds archives with buildArchive, stores them in the test game folder with put, and reads them
// back through CVelmoraPackFile or the gameFile helper. Lookups fall back in this order: a loose
// file first, then the miss cache, then archive entries, where a numbered patch such as
// root.pfs.010 beats lower numbers and the base. A leading folder name can select a sub-archive of
// the same name. Found archives and misses are cached, so tests that rewrite an archive under the
// same name call clearFileCaches first. Open and close return zero on success, and every other
// query returns -1 once the file is closed.
struct VersionCase {
    int version;
    uint32_t stubSize;
    bool baseAtEnd;
};

TEST_F(PackFileTest, EveryVersionAndWrapperReadsHelloFromNestedEntry)
{
    // Every version 0 to 9 is tried plain; the rows with a stub size or baseAtEnd also run the
    // wrapped forms named in the test title through the same lookups.
    const VersionCase cases[] = {
        { 0, 0, false },
        { 1, 0, false },
        { 2, 0, false },
        { 3, 0, false },
        { 4, 0, false },
        { 5, 0, false },
        { 6, 0, false },
        { 7, 0, false },
        { 8, 0, false },
        { 9, 0, false },
        { 0, 64, false },
        { 3, 100, false },
        { 8, 64, false },
        { 0, 48, true },
        { 9, 200, true },
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + " stub " + std::to_string(c.stubSize)
            + (c.baseAtEnd ? " base at end" : ""));
        // Every case writes the same root.pfs name, so caches are cleared to make the new bytes
        // load rather than an index kept from the previous case.
        clearFileCaches();
        ArchiveOptions options;
        options.version = c.version;
        options.stubSize = c.stubSize;
        options.baseAtEnd = c.baseAtEnd;
        put("root.pfs",
            buildArchive({ { "other.txt", "other bytes" }, { "a\\b.txt", "hello" } }, options).bytes);

        CVelmoraPackFile file;
        // open returns zero on success, hence ASSERT_FALSE here and throughout.
        ASSERT_FALSE(file.open("a\\b.txt"));
        EXPECT_EQ(file.size(), 5);
        EXPECT_EQ(file.getArchiveName(), "root.pfs");
        EXPECT_EQ(file.getName(), "a\\b.txt");
        EXPECT_EQ(readAll(file), "hello");
        // Lookups accept '/' as well as '\' for an archive entry stored with '\'.
        EXPECT_EQ(gameFile("a/b.txt"), "hello");
        EXPECT_EQ(gameFile("other.txt"), "other bytes");
        EXPECT_EQ(gameFile("A\\b.txt"), "<missing>"); // entries are matched exactly
    }
}

// Each row: operations applied in order to an entry holding "0123456789"; then tell and
// the rest of the entry as read.
struct SeekCase {
    // Label shown in the trace when a row fails.
    const char* what;
    std::vector<std::pair<int64_t, int>> seeks; // offset, origin
    // Expected return value of each seek, in order.
    std::vector<int> results;
    // Position after the last seek; -1 where the position has left the entry.
    int64_t tell;
    // What remains of the entry, read three bytes at a time.
    std::string rest;
};

TEST_F(PackFileTest, SeekAndTellStayRelativeToTheEntry)
{
    // Origins follow 0 start, 1 current, 2 end. For example, "from end" seeks -2 from the end of
    // 10 bytes to reach 8, leaving "89". "relative past the end" stays at 4, because 4 + 7 = 11
    // exceeds 10, yet still returns 0. An absolute seek to 20 also returns 0 but makes tell report
    // -1, and a later seek to 5 brings the position back into the entry.
    const SeekCase cases[] = {
        { "back one at the start is refused but succeeds", { { -1, 1 } }, { 0 }, 0, "0123456789" },
        { "from start", { { 3, 0 } }, { 0 }, 3, "3456789" },
        { "from end", { { -2, 2 } }, { 0 }, 8, "89" },
        { "relative forward", { { 4, 0 }, { 2, 1 } }, { 0, 0 }, 6, "6789" },
        { "relative to the end exactly", { { 10, 1 } }, { 0 }, 10, "" },
        { "relative past the end is refused", { { 4, 0 }, { 7, 1 } }, { 0, 0 }, 4, "456789" },
        { "absolute past the end leaves the entry", { { 20, 0 } }, { 0 }, -1, "" },
        { "end plus one", { { 1, 2 } }, { 0 }, -1, "" },
        { "before the entry (inside the archive file)", { { -1, 0 } }, { 0 }, -1, "" },
        { "back into the entry", { { 20, 0 }, { 5, 0 } }, { 0, 0 }, 5, "56789" },
    };
    ArchiveOptions options;
    // The 50-byte pad entry stored ahead of the digits means a seek before the entry lands on real
    // archive bytes, not before the start of the file.
    options.version = 9;
    put("root.pfs",
        buildArchive({ { "pad.bin", std::string(50, 'p') }, { "d\\digits.txt", "0123456789" } }, options)
            .bytes);
    put("loose/digits.txt", "0123456789");
    // The same table is run against the archive entry and against a loose copy, so both kinds of
    // source must agree.
    for (const std::string name : { "d\\digits.txt", "loose\\digits.txt" }) {
        for (const SeekCase& c : cases) {
            SCOPED_TRACE(name + ": " + c.what);
            if (name[0] == 'l' && std::string(c.what).find("archive file") != std::string::npos)
                continue; // a loose file has nothing before its start: see the next test
            CVelmoraPackFile file;
            ASSERT_FALSE(file.open(name));
            std::vector<int> results;
            for (const auto& [offset, origin] : c.seeks)
                results.push_back(file.seek(offset, origin));
            EXPECT_EQ(results, c.results);
            EXPECT_EQ(file.tell(), c.tell);
            EXPECT_EQ(readAll(file, 3), c.rest);
        }
    }
}

TEST_F(PackFileTest, LooseFileRefusesToSeekBeforeItsStart)
{
    put("loose.txt", "abc");
    CVelmoraPackFile file;
    ASSERT_FALSE(file.open("loose.txt"));
    // Unlike an archive entry, whose position becomes -1, a loose file refuses the seek and keeps
    // its position at 0.
    EXPECT_EQ(file.seek(-1, 0), -1);
    EXPECT_EQ(file.tell(), 0);
    EXPECT_EQ(readAll(file), "abc");
}

TEST_F(PackFileTest, ClosedFileReportsFailureEverywhere)
{
    put("x.txt", "abc");
    CVelmoraPackFile file;
    char byte = 0;
    // Before open: reads return 0 bytes, and seek, tell, size and close all return -1. After a
    // successful close, tell is back to -1 and the archive name is empty.
    EXPECT_EQ(file.read(&byte, 1), 0u);
    EXPECT_EQ(file.seek(0, 0), -1);
    EXPECT_EQ(file.tell(), -1);
    EXPECT_EQ(file.size(), -1);
    EXPECT_EQ(file.close(), -1);
    ASSERT_FALSE(file.open("x.txt"));
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(file.tell(), -1);
    EXPECT_EQ(file.getArchiveName(), "");
}

TEST_F(PackFileTest, ScrambledBytesUseTheEntryPositionAsKeyPhase)
{
    // Byte i holds i*7+3 modulo 256; for example, byte 100 is 703 - 512 = 191, so misplaced bytes
    // show up as wrong values.
    std::string content(1000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + 3);
    ArchiveOptions options;
    options.version = 4;
    const BuiltArchive built = buildArchive({ { "pad", "xyz" }, { "bg\\big.bin", content } }, options);
    put("root.pfs", built.bytes);
    // The scrambling key is the SHA-1 digest of the archive's index block, which is 20 bytes long.
    const Sha1Digest key = computeSha1(built.index);

    CVelmoraPackFile file;
    ASSERT_FALSE(file.open("bg\\big.bin"));
    // Offset 100 is a multiple of 20, so the first byte read pairs with key[0] and the next with
    // key[1].
    ASSERT_EQ(file.seek(100, 0), 0);
    uint8_t plain[2];
    ASSERT_EQ(file.read(plain, 2), 2u);
    // Raw mode turns descrambling off, so the stored bytes can be read and XORed by hand.
    file.setRawMode(1);
    ASSERT_EQ(file.seek(100, 0), 0);
    uint8_t raw[2];
    ASSERT_EQ(file.read(raw, 2), 2u);
    EXPECT_EQ(plain[0], raw[0] ^ key[0]);
    EXPECT_EQ(plain[1], raw[1] ^ key[1]);
    EXPECT_EQ(plain[0], static_cast<uint8_t>(content[100]));

    // Odd piece sizes cross the 20-byte key and the 320-byte blocks at every phase.
    file.setRawMode(0);
    // Whole-file reads in each piece size must return the content unchanged, whatever the key
    // phase at the piece boundaries.
    for (size_t piece : { 1u, 16u, 19u, 333u, 4096u }) {
        SCOPED_TRACE(piece);
        ASSERT_EQ(file.seek(0, 0), 0);
        EXPECT_EQ(readAll(file, piece), content);
    }
}

TEST_F(PackFileTest, LaterPatchWinsAndIsDescrambledWithItsOwnKey)
{
    ArchiveOptions scrambled;
    scrambled.version = 8;
    // Base archive is version 8, patch 003 is version 4 and patch 010 is version 9, so each is
    // scrambled differently and must be read with its own index's key.
    put("root.pfs", buildArchive({ { "bg\\a.png", "base" }, { "bg\\keep.png", "kept" } }, scrambled).bytes);
    scrambled.version = 4;
    put("root.pfs.003",
        buildArchive({ { "bg\\a.png", "three" }, { "bg\\only3.png", "only three" } }, scrambled).bytes);
    scrambled.version = 9;
    put("root.pfs.010",
        buildArchive({ { "bg\\a.png", "ten" }, { "bg\\pad", "padding bytes" } }, scrambled).bytes);

    CVelmoraPackFile file;
    ASSERT_FALSE(file.open("bg\\a.png"));
    // The highest patch number supplies a.png; names it lacks still come from lower patches or
    // from the base.
    EXPECT_EQ(file.getArchiveName(), "root.pfs.010");
    EXPECT_EQ(readAll(file), "ten");
    EXPECT_EQ(gameFile("bg\\only3.png"), "only three");
    EXPECT_EQ(gameFile("bg\\keep.png"), "kept");

    std::vector<std::string> names;
    ASSERT_FALSE(file.listArchive("root.pfs", names));
    // Listing the root name merges the base with every patch into one sorted name list, each name
    // once; the call returns nonzero for an archive that does not exist.
    EXPECT_EQ(names, (std::vector<std::string> { "bg\\a.png", "bg\\keep.png", "bg\\only3.png", "bg\\pad" }));
    EXPECT_TRUE(file.listArchive("absent.pfs", names));
}

TEST_F(PackFileTest, MissingPatchNumberDoesNotStopLaterPatches)
{
    put("root.pfs", buildArchive({ { "a.txt", "base" } }).bytes);
    put("root.pfs.000", buildArchive({ { "a.txt", "zero" } }).bytes);
    put("root.pfs.002", buildArchive({ { "a.txt", "two" }, { "b.txt", "bee" } }).bytes);
    // With no .001 present, .002 is still loaded and wins over .000 and the base.
    EXPECT_EQ(gameFile("a.txt"), "two");
    EXPECT_EQ(gameFile("b.txt"), "bee");
}

TEST_F(PackFileTest, LooseFileShadowsArchiveEntry)
{
    put("root.pfs", buildArchive({ { "a\\b.txt", "packed" } }).bytes);
    put("a/b.txt", "loose");
    CVelmoraPackFile file;
    ASSERT_FALSE(file.open("a\\b.txt"));
    // An empty archive name marks a loose file, which is found before the archive entry of the
    // same name.
    EXPECT_EQ(file.getArchiveName(), "");
    EXPECT_EQ(file.size(), 5);
    EXPECT_EQ(readAll(file), "loose");
}

TEST_F(PackFileTest, LooseLookupIgnoresCaseArchiveLookupDoesNot)
{
    put("Data/Image.PNG", "png");
    put("root.pfs", buildArchive({ { "Pack\\Entry.txt", "entry" } }).bytes);
    // Loose names match whatever their case and separator, but archive entry names must match case
    // exactly.
    EXPECT_EQ(gameFile("data\\image.png"), "png");
    EXPECT_EQ(gameFile("DATA/IMAGE.png"), "png");
    EXPECT_EQ(gameFile("pack\\entry.txt"), "<missing>");
}

TEST_F(PackFileTest, DirectoriesNeverOpenAsFiles)
{
    put("folder/inside.txt", "x");
    CVelmoraPackFile pack;
    // Opening a folder fails for both file types; CFile also fails for the name in another case.
    EXPECT_TRUE(pack.open("folder"));
    CFile plain;
    EXPECT_TRUE(plain.open("folder"));
    EXPECT_TRUE(plain.open("FOLDER"));
}

TEST_F(PackFileTest, SubArchivesByLeadingFolderShortestFirstBareBeforeExtension)
{
    put("bgm.pfs", buildArchive({ { "op.ogg", "opening" }, { "ed.ogg", "ending" } }).bytes);
    put("bgm.pfs.001", buildArchive({ { "ed.ogg", "patched ending" } }).bytes);
    // A bare archive file named "se" exists beside se.pfs, and the lookup below is expected to
    // read the bare one.
    put("se", buildArchive({ { "x.wav", "bare" } }).bytes);
    put("se.pfs", buildArchive({ { "x.wav", "with extension" } }).bytes);
    // An archive inside a folder: "voice\ch1\a.ogg" must resolve to voice/ch1.pfs with a.ogg as
    // the entry name.
    put("voice/ch1.pfs", buildArchive({ { "a.ogg", "voice a" } }).bytes);

    const std::pair<std::string, std::string> cases[] = {
        { "bgm\\op.ogg", "opening" },
        { "bgm/ed.ogg", "patched ending" },
        { "se\\x.wav", "bare" },
        { "voice\\ch1\\a.ogg", "voice a" },
        { "bgm\\none.ogg", "<missing>" },
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(gameFile(name), expected);
    }
    CVelmoraPackFile file;
    ASSERT_FALSE(file.open("bgm\\op.ogg"));
    // The archive name is the sub-archive file, while getName still reports the full name that was
    // asked for.
    EXPECT_EQ(file.getArchiveName(), "bgm.pfs");
    EXPECT_EQ(file.getName(), "bgm\\op.ogg");
}

TEST_F(PackFileTest, MissCacheRemembersUntilCleared)
{
    EXPECT_EQ(gameFile("se\\x.wav"), "<missing>");
    put("se.pfs", buildArchive({ { "x.wav", "found" } }).bytes);
    // The miss stays cached even though se.pfs now exists, and the cache also covers the '/'
    // spelling of the name.
    EXPECT_EQ(gameFile("se\\x.wav"), "<missing>");
    EXPECT_EQ(gameFile("se/x.wav"), "<missing>");
    clearFileCaches();
    EXPECT_EQ(gameFile("se\\x.wav"), "found");

    // Loose files come before the miss cache, so one written later is seen at once.
    EXPECT_EQ(gameFile("cg\\y.png"), "<missing>");
    put("cg/y.png", "loose");
    EXPECT_EQ(gameFile("cg\\y.png"), "loose");
}

TEST_F(PackFileTest, RootArchiveLoadsAfterItAppears)
{
    EXPECT_EQ(gameFile("late.txt"), "<missing>");
    put("root.pfs", buildArchive({ { "late.txt", "now" } }).bytes);
    EXPECT_EQ(gameFile("late.txt"), "now"); // a missing archive is not cached
}

TEST_F(PackFileTest, AliasesReplaceTheirPrefix)
{
    put("data/voice/a01.ogg", "a01");
    // A name starting with ":voice" has that prefix replaced by this folder path.
    setAlias("voice", (dir_ / "data" / "voice").string());
    const std::pair<std::string, std::string> cases[] = {
        { ":voice/a01.ogg", "a01" }, { ":voice\\a01.ogg", "a01" }, { ":x\\y.png", "<missing>" },
        { ":\\y.png", "<missing>" }, { ":", "<missing>" },
        { ":voice", "<missing>" }, // the folder itself is no file
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(gameFile(name), expected);
    }
    CVelmoraPackFile file;
    ASSERT_FALSE(file.open(":voice/a01.ogg"));
    EXPECT_EQ(file.getName(), ":voice/a01.ogg");
    // Setting an empty path removes the alias, and names using it miss again.
    setAlias("voice", "");
    EXPECT_EQ(gameFile(":voice/a01.ogg"), "<missing>");
}

TEST_F(PackFileTest, ClonesKeepTheirOwnPositionAndOutliveTheOriginal)
{
    ArchiveOptions options;
    options.version = 5;
    put("root.pfs", buildArchive({ { "t\\abc.txt", "abcdefgh" } }, options).bytes);
    auto original = std::make_shared<CVelmoraPackFile>();
    ASSERT_FALSE(original->open("t\\abc.txt"));
    char two[2];
    ASSERT_EQ(original->read(two, 2), 2u);

    // clone(true) copies the open state and position, and afterwards the two positions move
    // independently.
    CFilePtr copy = original->clone(true);
    ASSERT_NE(dynamic_cast<CVelmoraPackFile*>(copy.get()), nullptr);
    EXPECT_EQ(copy->tell(), 2);
    EXPECT_EQ(readAll(*original), "cdefgh");
    EXPECT_EQ(copy->tell(), 2);
    EXPECT_EQ(original->close(), 0);
    // The copy keeps reading after the original is closed and destroyed.
    original.reset();
    EXPECT_EQ(readAll(*copy), "cdefgh");

    CFilePtr fresh = copy->clone(false);
    // clone(false) gives an unopened file, so tell reports -1.
    EXPECT_EQ(fresh->tell(), -1);
}

// Corruptions of a valid archive; each must fail to load without harming other archives.
TEST_F(PackFileTest, DamagedArchivesAreSkippedAndLoggedOnce)
{
    // Appends value as a 4-byte word using the same putUint32 the builder uses.
    auto word = [](uint32_t value) {
        std::string out;
        putUint32(out, value);
        return out;
    };
    ArchiveOptions v0;
    ArchiveOptions v3;
    v3.version = 3;
    ArchiveOptions v9;
    v9.version = 9;
    const std::string good0 = buildArchive({ { "f.txt", "abc" } }, v0).bytes;
    const std::string good3 = buildArchive({ { "f.txt", "abc" } }, v3).bytes;
    const std::string good9 = buildArchive({ { "f.txt", "abc" } }, v9).bytes;
    // Each row starts from a valid version 0, 3 or 9 archive, or from raw words, and breaks the
    // signature, a count, a length or an offset, or cuts the archive short.
    const std::pair<const char*, std::string> cases[] = {
        { "bad signature", "px0" + good0.substr(3) },
        { "bad version", "pfx" + good0.substr(3) },
        { "MZ without pack", "MZ" + std::string(40, '\0') },
        { "MZ base past the end", "MZ" + std::string(26, '\0') + word(0x7FFFFFF0) + "pf0" },
        { "version 0 huge count", "pf0" + word(0xFFFFFFFF) + good0.substr(7) },
        { "version 0 short record", good0.substr(0, 7 + 200) },
        { "index larger than the file", "pf3" + word(0xFFFFFF00) + good3.substr(7) },
        { "index cut short", good3.substr(0, 20) },
        { "entry past the end", good3.substr(0, good3.size() - 1) },
        { "huge entry count", "pf3" + word(12) + word(0) + word(0xFFFFFFFF) + word(0) },
        { "huge name length",
            "pf3" + word(28) + word(0) + word(1) + word(0xFFFFFFF0) + std::string(16, '\0') },
        { "trailer offset past the end", "pf9" + word(16) + word(1) + word(0) + word(0) + word(0xFFFF) },
        { "too short", "pf" },
        { "empty", "" },
    };
    put("ok.pfs", buildArchive({ { "f.txt", "fine" } }).bytes);
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        clearFileCaches();
        put("bad.pfs", bytes);
        std::vector<std::string> lines;
        setLogSink([&](int, std::string_view line) { lines.emplace_back(line); });
        // The damaged archive is loaded twice, with caches cleared between the two loads. Across
        // both loads at most one log line may name bad.pfs, and ok.pfs must still serve its entry
        // afterwards.
        EXPECT_EQ(gameFile("bad\\f.txt"), "<missing>");
        clearFileCaches();
        EXPECT_EQ(gameFile("bad\\f.txt"), "<missing>");
        // The sink is detached before ok.pfs is read so only lines about the damaged archive are
        // counted.
        setLogSink(nullptr);
        EXPECT_EQ(gameFile("ok\\f.txt"), "fine");
        EXPECT_LE(std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.find("bad.pfs") != std::string::npos; }),
            1);
    }
}

TEST_F(PackFileTest, EveryTruncationOfEveryVersionFailsCleanly)
{
    for (int version = 0; version <= 9; ++version) {
        ArchiveOptions options;
        options.version = version;
        const std::string bytes = buildArchive({ { "a\\b.txt", "hello" } }, options).bytes;
        // Every prefix shorter than the whole archive must load as either missing or complete,
        // never as other bytes.
        for (size_t length = 0; length < bytes.size(); ++length) {
            SCOPED_TRACE("version " + std::to_string(version) + " length " + std::to_string(length));
            clearFileCaches();
            put("cut.pfs", bytes.substr(0, length));
            const std::string got = gameFile("cut\\a\\b.txt");
            EXPECT_TRUE(got == "<missing>" || got == "hello") << got;
        }
    }
}

TEST_F(PackFileTest, TwoThreadsOpenWhileCachesAreCleared)
{
    std::vector<ArchiveEntry> entries;
    for (int i = 0; i < 50; ++i)
        entries.push_back({ "e\\" + std::to_string(i), "value " + std::to_string(i) });
    ArchiveOptions options;
    options.version = 8;
    put("root.pfs", buildArchive(entries, options).bytes);
    put("sub.pfs", buildArchive(entries, options).bytes);

    std::atomic<int> wrong { 0 };
    // Each worker looks up the 50 entries four times over and counts mismatches in the atomic.
    auto worker = [&](const std::string& prefix) {
        for (int round = 0; round < 200; ++round) {
            const int i = round % 50;
            if (gameFile(prefix + "e\\" + std::to_string(i)) != "value " + std::to_string(i))
                ++wrong;
        }
    };
    std::thread main(worker, "");
    std::thread loader(worker, "sub\\");
    // Caches are cleared twenty times while both workers are reading, so lookups race with the
    // rebuilding of the caches.
    for (int i = 0; i < 20; ++i)
        clearFileCaches();
    main.join();
    loader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(PackFileTest, ShiftJisNamesWithTrailByte5CStayWhole)
{
    // "表" is 0x95 0x5C in Shift_JIS: its second byte looks like '\'.
    const std::string hyou = "\x95\x5C";
    put("\xE8\xA1\xA8/a.txt", "in folder"); // 表/a.txt on disk (UTF-8)
    put("\xE8\xA1\xA8.txt", "plain"); // 表.txt
    ArchiveOptions options;
    options.version = 6;
    put("\xE8\xA1\xA8\xE5\x8C\x85.pfs", buildArchive({ { "b.txt", "packed" } }, options).bytes); // 表包.pfs
    // From here names are taken as Shift_JIS and matched against the UTF-8 names on disk.
    setFileNameEncoding(FILE_NAME_SJIS);
    EXPECT_EQ(gameFile(hyou + "\\a.txt"), "in folder");
    EXPECT_EQ(gameFile(hyou + ".txt"), "plain");
    EXPECT_EQ(gameFile(hyou + "\x95\xEF\\b.txt"), "packed"); // 表包\b.txt from 表包.pfs
}

} // namespace
} // namespace velmora::test
