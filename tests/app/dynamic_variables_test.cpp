// CDynamicVariables: the process-wide typed settings store.
#include "storage/dynamic_variables.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The store is one process-wide instance, so each test clears it before and after itself to keep
// names from leaking between tests.
class DynamicVariablesTest : public ::testing::Test {
protected:
    void SetUp() override { store.clear(); }
    void TearDown() override { store.clear(); }
    // Bound once to the single instance; clearing through it clears the store that every other
    // user sees.
    CDynamicVariables& store = CDynamicVariables::getInstance();
};

// For an absent name the plain getters return false, 0 or the empty string, and the try-getters
// return false without writing their output.
TEST_F(DynamicVariablesTest, AbsentNamesGiveEmptyValuesAndLeaveOutputsAlone)
{
    EXPECT_FALSE(store.getBool("x"));
    EXPECT_EQ(store.getInt("x"), 0);
    EXPECT_EQ(store.getString("x"), "");
    std::string text = "untouched";
    CDynamicVariables::StringMap map = { { "k", "v" } };
    EXPECT_FALSE(store.tryGetString("x", text));
    EXPECT_FALSE(store.tryGetMap("x", map));
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(map, (CDynamicVariables::StringMap { { "k", "v" } }));
}

// Each name holds one value of int, bool, string or map type; a setter replaces any earlier value
// under that name, whatever its type.
TEST_F(DynamicVariablesTest, SettersStoreAndReplaceAcrossTypes)
{
    store.setInt("ini.Width", 1280);
    store.setBool("ini.NoSave", true);
    store.setString("SaveDataPath", "/games/a");
    store.setMap("ApplicationArguments", { { "0", "save1" }, { "s", "" } });
    EXPECT_EQ(store.getInt("ini.Width"), 1280);
    EXPECT_TRUE(store.getBool("ini.NoSave"));
    std::string text;
    EXPECT_TRUE(store.tryGetString("SaveDataPath", text));
    EXPECT_EQ(text, "/games/a");
    CDynamicVariables::StringMap map;
    EXPECT_TRUE(store.tryGetMap("ApplicationArguments", map));
    EXPECT_EQ(map, (CDynamicVariables::StringMap { { "0", "save1" }, { "s", "" } }));

    // A later set of another type replaces the value entirely.
    store.setString("ini.Width", "wide");
    EXPECT_EQ(store.getString("ini.Width"), "wide");
    store.setString("empty", "");
    EXPECT_TRUE(store.tryGetString("empty", text)) << "an empty string still exists";
    EXPECT_EQ(text, "");

    // remove drops one name; clear drops every name.
    store.remove("empty");
    EXPECT_FALSE(store.contains("empty"));
    store.clear();
    EXPECT_FALSE(store.contains("ini.Width"));
}

TEST_F(DynamicVariablesTest, ReadingThroughTheWrongTypeIsAProgrammingError)
{
    store.setString("ini.Boot", "main.iet");
    // Debug builds stop at the mistake; release builds log it and give the empty value.
    EXPECT_DEBUG_DEATH(EXPECT_EQ(store.getInt("ini.Boot"), 0), "wrong type");
    // The map is declared outside the death assertion because that assertion takes only a
    // statement.
    CDynamicVariables::StringMap map;
    EXPECT_DEBUG_DEATH(EXPECT_FALSE(store.tryGetMap("ini.Boot", map)), "wrong type");
}

} // namespace
} // namespace velmora
