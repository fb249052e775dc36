// CFile, CFileName and the writing helpers at the OS boundary.
#include "storage/file.h"
#include "storage/file_name.h"
#include "storage_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velmora::test {
namespace {

using FileTest = GameFolderTest;

TEST_F(FileTest, PlainFileReadsSeeksAndTellsLikeAStream)
{
    put("data/plain.bin", "0123456789");
    CFile file;
    // open returns false on success. The backslash name finds the file that put created, and
    // getName returns the name exactly as given.
    ASSERT_FALSE(file.open("data\\plain.bin"));
    EXPECT_EQ(file.size(), 10);
    EXPECT_EQ(file.getName(), "data\\plain.bin");
    char buffer[4] = {};
    EXPECT_EQ(file.read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Whence 2 counts from the end, so -2 gives 8, and a read of 4 then yields only 2 bytes.
    // Whence 0 with -1 is refused with -1. Whence 1 with 5 moves from 10 to 15 and leaves size at
    // 10.
    EXPECT_EQ(file.seek(-2, 2), 0);
    EXPECT_EQ(file.tell(), 8);
    EXPECT_EQ(file.read(buffer, 4), 2u);
    EXPECT_EQ(file.seek(-1, 0), -1); // before the start: refused, position kept
    EXPECT_EQ(file.tell(), 10);
    EXPECT_EQ(file.seek(5, 1), 0); // past the end is allowed, reads give nothing
    EXPECT_EQ(file.read(buffer, 4), 0u);
    EXPECT_EQ(file.size(), 10); // the position is kept
    EXPECT_EQ(file.tell(), 15);
    // close clears the name, and closing a file that is not open returns -1.
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(file.getName(), "");
    EXPECT_EQ(file.close(), -1);
}

TEST_F(FileTest, OpeningAgainClosesFirstAndFailureLeavesItClosed)
{
    put("a.txt", "a");
    CFile file;
    ASSERT_FALSE(file.open("a.txt"));
    // A failed open after a successful one leaves the object closed, not holding the earlier file,
    // and tell reports -1.
    EXPECT_TRUE(file.open("missing.txt"));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.tell(), -1);
}

TEST_F(FileTest, ClonesShareTheDescriptorNotThePosition)
{
    put("c.txt", "abcdef");
    auto file = std::make_shared<CFile>();
    ASSERT_FALSE(file->open("c.txt"));
    char two[2];
    file->read(two, 2);
    // clone(true) shares the descriptor but copies the position, so the copy stays at 2 while the
    // original reads to the end. clone(false) yields a file that is not open.
    CFilePtr copy = file->clone(true);
    EXPECT_EQ(copy->getName(), "c.txt");
    EXPECT_EQ(readAll(*file), "cdef");
    EXPECT_EQ(copy->tell(), 2);
    file.reset(); // the descriptor closes once, with its last holder
    EXPECT_EQ(readAll(*copy), "cdef");
    EXPECT_FALSE(copy->clone(false)->isOpen());
}

TEST_F(FileTest, ReadRemainingTakesTheRestOnce)
{
    put("r.txt", "remaining");
    CFile file;
    ASSERT_FALSE(file.open("r.txt"));
    file.seek(3, 0);
    const CMemoryPtr rest = file.readRemaining();
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rest->data()), rest->size()), "aining");
    // The first call left the position at the end, so this call gives null rather than an empty
    // buffer.
    EXPECT_EQ(file.readRemaining(), nullptr);
}

TEST_F(FileTest, AbsoluteNamesIgnoreTheCurrentFolder)
{
    put("abs.txt", "absolute");
    // After the current folder becomes "/", the relative name no longer finds the file but the
    // absolute path does. A file or a missing folder is refused with -1 and leaves "/" in place.
    ASSERT_EQ(setCurrentFolder("/"), 0);
    CFile file;
    EXPECT_FALSE(file.open((dir_ / "abs.txt").string()));
    EXPECT_TRUE(file.open("abs.txt"));
    EXPECT_EQ(setCurrentFolder((dir_ / "abs.txt").string()), -1); // a file is no folder
    EXPECT_EQ(setCurrentFolder((dir_ / "none").string()), -1);
    EXPECT_EQ(getCurrentFolder(), "/");
}

TEST_F(FileTest, CreateFileForWritingMakesEveryFolder)
{
    FileHandle handle;
    // Both separators are accepted and each missing folder is created. Resetting the handle closes
    // the file before its contents are read back.
    ASSERT_FALSE(createFileForWriting("save/slot\\1/data.sav", &handle));
    ASSERT_NE(handle, nullptr);
    std::fputs("saved", handle.get());
    handle.reset();
    EXPECT_EQ(readFile(dir_ / "save" / "slot" / "1" / "data.sav"), "saved");

    // Called without a handle, the function still creates the file, empty. A file standing where a
    // folder is needed makes it fail.
    ASSERT_FALSE(createFileForWriting("save\\empty.sav")); // no handle: an empty file
    EXPECT_EQ(readFile(dir_ / "save" / "empty.sav"), "");
    put("blocker", "a file where a folder should be");
    EXPECT_TRUE(createFileForWriting("blocker\\x.sav"));

    EXPECT_EQ(removeFile("save\\empty.sav"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "save" / "empty.sav"));
    // Removing the same file twice fails the second time with -1.
    EXPECT_EQ(removeFile("save\\empty.sav"), -1);
    EXPECT_EQ(removeFile("save"), -1); // folders are not removed
}

TEST_F(FileTest, ModifiedTimeGivesSecondsAndLocalCalendar)
{
    put("m.txt", "m");
    // UTIME_OMIT leaves the access time alone, and the second entry sets the modification time to
    // 1700000000 seconds.
    const timespec times[2] = { { 0, UTIME_OMIT }, { 1700000000, 0 } }; // 2023-11-14 22:13:20 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "m.txt").c_str(), times, 0), 0);
    std::tm calendar {};
    EXPECT_EQ(getFileModifiedTime("m.txt", &calendar), 1700000000);
    EXPECT_EQ(getFileModifiedTime("m.txt"), 1700000000);
    // The tests run with TZ=UTC.
    EXPECT_EQ(calendar.tm_year, 123);
    EXPECT_EQ(calendar.tm_mon, 10);
    EXPECT_EQ(calendar.tm_mday, 14);
    EXPECT_EQ(calendar.tm_hour, 22);
    EXPECT_EQ(calendar.tm_min, 13);
    EXPECT_EQ(calendar.tm_sec, 20);
    EXPECT_EQ(calendar.tm_wday, 2);
    EXPECT_EQ(calendar.tm_isdst, 0);
    // A missing file gives 0.
    EXPECT_EQ(getFileModifiedTime("missing.txt"), 0);
}

TEST_F(FileTest, ShiftJisAndEucJpNamesAreConvertedAtTheBoundary)
{
    put("\xE3\x81\x82.txt", "hiragana a"); // あ.txt
    // setFileNameEncoding changes how names passed to open are read: 82 A0 in Shift_JIS and A4 A2
    // in EUC-JP both reach the UTF-8 name E3 81 82. setEncoding then overrides the global choice
    // for that one object.
    setFileNameEncoding(FILE_NAME_SJIS);
    CFile sjis;
    EXPECT_FALSE(sjis.open("\x82\xA0.txt"));
    setFileNameEncoding(FILE_NAME_EUCJP);
    CFile euc;
    EXPECT_FALSE(euc.open("\xA4\xA2.txt"));
    euc.setEncoding(FILE_NAME_UTF8);
    EXPECT_FALSE(euc.open("\xE3\x81\x82.txt"));
}

struct NameCase {
    std::string path;
    std::string directory;
    std::string base;
    std::string extension;
    std::string withoutExtension;
};

TEST(FileName, PartsOfAPath)
{
    // Under Shift_JIS a 5C trail byte is not a separator. The global setting goes back to UTF-8 at
    // the end because it outlives this test.
    setFileNameEncoding(FILE_NAME_SJIS);
    // The directory loses its trailing separator, and the extension is whatever follows the last
    // dot of the base name. A leading backslash is dropped from both base and withoutExtension.
    // ".hidden" has an empty base with extension "hidden".
    const NameCase cases[] = {
        { "a\\b\\c.tar.png", "a\\b", "c.tar", "png", "a\\b\\c.tar" },
        { "file", "", "file", "", "file" },
        { "dir\\", "dir", "", "", "dir\\" },
        { "\\root.txt", "", "root", "txt", "root" },
        { "a.b\\noext", "a.b", "noext", "", "a.b\\noext" },
        { ".hidden", "", "", "hidden", "" },
        // 表 (0x95 0x5C) and ソ (0x83 0x5C) end in a byte that looks like '\'.
        { "\x95\x5C\\\x83\x5C.png", "\x95\x5C", "\x83\x5C", "png", "\x95\x5C\\\x83\x5C" },
        { "\x95\x5C.txt", "", "\x95\x5C", "txt", "\x95\x5C" },
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        const CFileName name(c.path);
        EXPECT_EQ(name.getPath(), c.path);
        EXPECT_EQ(name.getDirectory(), c.directory);
        EXPECT_EQ(name.getBaseName(), c.base);
        EXPECT_EQ(name.getExtension(), c.extension);
        EXPECT_EQ(name.getPathWithoutExtension(), c.withoutExtension);
    }
    setFileNameEncoding(FILE_NAME_UTF8);
}

TEST(FileName, SplitPathStepsOverMultibyteCharacters)
{
    using Parts = std::vector<std::string>;
    EXPECT_EQ(splitPath("a\\b\\c", FILE_NAME_UTF8), (Parts { "a", "b", "c" }));
    EXPECT_EQ(splitPath("\x95\x5C\\x", FILE_NAME_SJIS), (Parts { "\x95\x5C", "x" }));
    // Under UTF-8 the 5C after 95 counts as a separator, splitting into "\x95", an empty part and
    // "x". A lone lead byte stays one part, and an empty path gives one empty part.
    EXPECT_EQ(splitPath("\x95\x5C\\x", FILE_NAME_UTF8), (Parts { "\x95", "", "x" }));
    EXPECT_EQ(splitPath("\xA4\x5C", FILE_NAME_EUCJP), (Parts { "\xA4\x5C" }));
    EXPECT_EQ(splitPath("\x95", FILE_NAME_SJIS), (Parts { "\x95" })); // a cut-off lead byte
    EXPECT_EQ(splitPath("", FILE_NAME_SJIS), (Parts { "" }));
}

} // namespace
} // namespace velmora::test
