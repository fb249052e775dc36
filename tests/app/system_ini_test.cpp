// loadSystemIni: the ini.* settings, their defaults, getter rules and the file-name encoding.
#include "app/system_ini.h"
#include "storage/dynamic_variables.h"
#include "storage/file.h"
#include "storage/ini.h"
#include "support/game_runner.h"

#include <gtest/gtest.h>
#include <variant>

namespace velmora {
namespace {

using Expected = std::variant<int32_t, bool, std::string>;

// The store is a singleton shared by every test, so it is cleared at both ends. The current folder
// and the file-name encoding are process-wide and are restored in TearDown.
class SystemIniTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.clear();
        savedFolder = getCurrentFolder();
    }
    void TearDown() override
    {
        setCurrentFolder(savedFolder, FILE_NAME_UTF8);
        setFileNameEncoding(FILE_NAME_UTF8);
        store.clear();
    }

    // Parses the text in memory and applies it directly, skipping the file lookup that
    // loadSystemIni does in the current folder.
    void apply(const std::string& text)
    {
        CIni ini(FILE_NAME_UTF8);
        ini.parse(text);
        applySystemIni(ini, store);
    }

    // The getter follows the variant alternative: integer literals check getInt, bools check
    // getBool and strings check getString.
    void expectValue(const std::string& name, const Expected& expected, const std::string& what)
    {
        if (auto number = std::get_if<int32_t>(&expected))
            EXPECT_EQ(store.getInt(name), *number) << what << ": " << name;
        else if (auto flag = std::get_if<bool>(&expected))
            EXPECT_EQ(store.getBool(name), *flag) << what << ": " << name;
        else
            EXPECT_EQ(store.getString(name), std::get<std::string>(expected)) << what << ": " << name;
    }

    CDynamicVariables& store = CDynamicVariables::getInstance();
    std::string savedFolder;
};

TEST_F(SystemIniTest, EmptyFileGivesEveryDefault)
{
    // applySystemIni sets every one of these even when the ini is empty. Charset defaults to
    // SHIFT_JIS and SavePathCSIDL to -1.
    const std::pair<const char*, Expected> defaults[] = {
        { "ini.Width", 800 },
        { "ini.Height", 600 },
        { "ini.SideCut", false },
        { "ini.SidePicture", std::string() },
        { "ini.SurfaceCacheSize", 0 },
        { "ini.FontCacheSize", 0 },
        { "ini.PowerSaving", 0 },
        { "ini.Boot", std::string("main.iet") },
        { "ini.Charset", std::string("SHIFT_JIS") },
        { "ini.NoSave", false },
        { "ini.DebugMode", 0 },
        { "ini.DebugLevel", 0 },
        { "ini.ScreenSaver", false },
        { "ini.ScreenSaverTitle", std::string() },
        { "ini.SavePath", std::string() },
        { "ini.SavePathCSIDL", -1 },
        { "ini.Frameless", false },
        { "ini.Resizable", false },
        { "ini.FixedAspectRatio", false },
        { "ini.ForceSoftwareRender", false },
        { "ini.PreventMultipleProcess", std::string() },
    };
    apply("");
    for (const auto& [name, value] : defaults)
        expectValue(name, value, "no system.ini");
}

TEST_F(SystemIniTest, ReadsSectionWindowsWithTheGetterRules)
{
    struct Case {
        const char* what;
        std::string text;
        const char* variable;
        Expected expected;
    };
    // An empty int or bool keeps its default, but an empty string replaces it. A non-numeric int
    // becomes 0, and any nonzero number is a true bool. A second [WINDOWS] header discards the
    // keys of the first, so WIDTH returns to 800 while HEIGHT becomes 768.
    const Case cases[] = {
        { "int value", "[WINDOWS]\nWIDTH=1280\n", "ini.Width", 1280 },
        { "empty int keeps the default", "[WINDOWS]\nWIDTH=\n", "ini.Width", 800 },
        { "non-numeric int gives 0", "[WINDOWS]\nWIDTH=abc\n", "ini.Width", 0 },
        { "CSIDL number", "[WINDOWS]\nSAVEPATH_CSIDL=5\n", "ini.SavePathCSIDL", 5 },
        { "empty bool keeps the default", "[WINDOWS]\nNO_SAVE=\n", "ini.NoSave", false },
        { "bool from a number", "[WINDOWS]\nFRAMELESS=2\n", "ini.Frameless", true },
        { "bool zero", "[WINDOWS]\nRESIZABLE=0\n", "ini.Resizable", false },
        { "empty string replaces the default", "[WINDOWS]\nBOOT=\n", "ini.Boot", std::string() },
        { "string value", "[WINDOWS]\nSAVEPATH=saves\\game1\n", "ini.SavePath", std::string("saves\\game1") },
        { "charset is upper-cased", "[WINDOWS]\nCHARSET=utf-8\n", "ini.Charset", std::string("UTF-8") },
        { "only ASCII letters change case", "[WINDOWS]\nCHARSET=\xC3\xA9x\n", "ini.Charset",
            std::string("\xC3\xA9X") },
        { "keys outside WINDOWS are ignored", "[OTHER]\nWIDTH=1\n", "ini.Width", 800 },
        { "keys before any section are ignored", "WIDTH=1\n[WINDOWS]\n", "ini.Width", 800 },
        { "section names are case-sensitive", "[windows]\nWIDTH=1\n", "ini.Width", 800 },
        { "a repeated WINDOWS header replaces the first", "[WINDOWS]\nWIDTH=1024\n[WINDOWS]\nHEIGHT=768\n",
            "ini.Width", 800 },
        { "the second WINDOWS section counts", "[WINDOWS]\nWIDTH=1024\n[WINDOWS]\nHEIGHT=768\n", "ini.Height",
            768 },
        { "CR LF line ends", "[WINDOWS]\r\nWIDTH=1024\r\nHEIGHT=768\r\n", "ini.Width", 1024 },
        { "last line without a line end", "[WINDOWS]\r\nWIDTH=1024\r\nHEIGHT=768", "ini.Height", 768 },
        { "the lock name", "[WINDOWS]\nPREVENT_MULTIPLE_PROCESS=my game\n", "ini.PreventMultipleProcess",
            std::string("my game") },
    };
    for (const Case& c : cases) {
        // Clearing per case keeps a value from an earlier case from surviving into the next.
        store.clear();
        apply(c.text);
        expectValue(c.variable, c.expected, c.what);
    }
}

TEST_F(SystemIniTest, CharsetChoosesTheFileNameEncoding)
{
    // Only the exact string "UTF-8" selects UTF-8 file names. "UTF8" and the empty string both
    // fall back to Shift_JIS.
    const std::pair<const char*, int> cases[] = {
        { "UTF-8", FILE_NAME_UTF8 },
        { "SHIFT_JIS", FILE_NAME_SJIS },
        { "UTF8", FILE_NAME_SJIS },
        { "", FILE_NAME_SJIS },
    };
    for (const auto& [charset, encoding] : cases)
        EXPECT_EQ(fileNameEncodingForCharset(charset), encoding) << charset;
}

TEST_F(SystemIniTest, LoadsFromTheGameFolderAndSetsTheEncoding)
{
    std::filesystem::path game = test::makeTempDir();
    // The file is read from the current folder. It has a ';' comment line, CR LF ends and no final
    // newline. CHARSET=utf-8 is upper-cased to UTF-8 and so selects UTF-8 file names. HEIGHT is
    // absent and keeps 600.
    test::writeFile(game / "system.ini", "; a game\r\n[WINDOWS]\r\nWIDTH=1024\r\nCHARSET=utf-8");
    ASSERT_EQ(setCurrentFolder(game.string(), FILE_NAME_UTF8), 0);
    loadSystemIni(store);
    EXPECT_EQ(store.getInt("ini.Width"), 1024);
    EXPECT_EQ(store.getInt("ini.Height"), 600);
    EXPECT_EQ(getFileNameEncoding(), FILE_NAME_UTF8);
}

TEST_F(SystemIniTest, MissingFileKeepsEveryDefaultAndShiftJis)
{
    std::filesystem::path game = test::makeTempDir();
    ASSERT_EQ(setCurrentFolder(game.string(), FILE_NAME_UTF8), 0);
    // The encoding is set to UTF-8 first, so the Shift_JIS result proves that a missing file sets
    // it.
    setFileNameEncoding(FILE_NAME_UTF8);
    loadSystemIni(store);
    EXPECT_EQ(store.getInt("ini.Width"), 800);
    EXPECT_EQ(store.getInt("ini.Height"), 600);
    EXPECT_EQ(store.getString("ini.Boot"), "main.iet");
    EXPECT_EQ(getFileNameEncoding(), FILE_NAME_SJIS);
}

} // namespace
} // namespace velmora
