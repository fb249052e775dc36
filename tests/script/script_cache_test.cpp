// Script loading: the ".iet" rule, caching, tag.ini, load-time Lua, logged messages, macros.
#include "base/log.h"
#include "script/macro_files.h"
#include "script/script_cache.h"
#include "script_test_util.h"

#include <gtest/gtest.h>
#include <map>

namespace velmora {
namespace {

using test::describe;
using Lines = std::vector<std::string>;

// A game's files in memory; counts opens so that caching shows.
class ScriptCacheTest : public ::testing::Test {
protected:
    // Every load uses encoding 2. The reader counts each attempt, returns true (failure) for a
    // name not in files, and otherwise fills contents and returns false. Log lines are kept as
    // "level text".
    void SetUp() override
    {
        cache.setEncoding(2);
        cache.setFileReader([this](const std::string& name, std::string& contents) {
            ++opens[name];
            const auto it = files.find(name);
            if (it == files.end())
                return true;
            contents = it->second;
            return false;
        });
        setLogSink([this](int level, std::string_view line) {
            logged.push_back(std::to_string(level) + " " + std::string(line));
        });
    }
    // Unhooks the sink so that no later log reaches this destroyed fixture.
    void TearDown() override { setLogSink(nullptr); }

    std::map<std::string, std::string> files;
    std::map<std::string, int> opens;
    Lines logged;
    CScriptCache cache;
};

TEST_F(ScriptCacheTest, FindsTheSuffixedNameAndServesItFromTheCache)
{
    files["foo.iet"] = "*top\n[wait]";
    std::string name = "foo";
    EXPECT_FALSE(cache.loadScript(name));
    EXPECT_EQ(name, "foo.iet");
    ASSERT_NE(cache.getBlocks("foo.iet"), nullptr);
    EXPECT_EQ(describe(*cache.getBlocks("foo.iet")), (Lines { "2 [wait]" }));
    int32_t index = -1;
    EXPECT_FALSE(cache.findLabel("foo.iet", "top", index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(cache.findLabel("foo.iet", "missing", index));
    EXPECT_TRUE(cache.findLabel("bar.iet", "top", index));

    // With the files gone, both names can only come from the cache; foo.iet was opened once.
    files.clear(); // both names now come from the cache alone
    for (std::string again : { "foo", "foo.iet" }) {
        EXPECT_FALSE(cache.loadScript(again));
        EXPECT_EQ(again, "foo.iet");
    }
    EXPECT_EQ(opens["foo.iet"], 1);

    // When no file is found, the name is left unchanged and nothing is cached.
    std::string missing = "nothing";
    EXPECT_TRUE(cache.loadScript(missing));
    EXPECT_EQ(missing, "nothing");
    EXPECT_EQ(cache.getBlocks("nothing"), nullptr);
}

// rfind(prefix, 0) == 0 checks that the line starts with the prefix. Without tag.ini the line tag
// is dropped and one level-1 line is logged. tag.ini added afterwards is read for b.iet, which
// maps the tag and logs nothing.
TEST_F(ScriptCacheTest, ReadsTagIniForEveryParsedFile)
{
    files["a.iet"] = "wait 500\n";
    std::string a = "a.iet";
    EXPECT_FALSE(cache.loadScript(a));
    EXPECT_TRUE(cache.getBlocks("a.iet")->empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("1 a.iet(1): ", 0), 0u) << logged[0];

    files["tag.ini"] = "[wait]\n0=time\n";
    files["b.iet"] = "wait 500\n";
    std::string b = "b.iet";
    EXPECT_FALSE(cache.loadScript(b));
    EXPECT_EQ(describe(*cache.getBlocks("b.iet")), (Lines { "1 [wait time=\"500\"]" }));
    EXPECT_EQ(logged.size(), 1u);
}

TEST_F(ScriptCacheTest, LoadsCompiledFilesAndLogsTheirDamage)
{
    std::string compiled("ASB1\0", 5);
    compiled += std::string("\x02\0\0\0", 4); // two records
    compiled += std::string("\x01\0\0\0\x01\0\0\0L\0", 10); // label "L"
    compiled += std::string("\0\0\0\0\x01\0\0\0w\0\x09\0\0\0\0\0\0\0", 18); // block "w"
    files["c.iet"] = compiled;
    std::string c = "c";
    EXPECT_FALSE(cache.loadScript(c));
    EXPECT_EQ(describe(*cache.getBlocks("c.iet")), (Lines { "9 [w]" }));
    EXPECT_TRUE(logged.empty());

    // Dropping the last three bytes cuts into the block record. The label still loads, the block
    // does not, and one line is logged.
    files["d.iet"] = compiled.substr(0, compiled.size() - 3);
    std::string d = "d.iet";
    EXPECT_FALSE(cache.loadScript(d)); // a damaged file still loads what is sound
    EXPECT_TRUE(cache.getBlocks("d.iet")->empty());
    EXPECT_EQ(cache.getLabels("d.iet")->at("L"), 0);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("1 d.iet: compiled script damaged", 0), 0u) << logged[0];
}

TEST_F(ScriptCacheTest, RunsLuaChunksOnceAtLoadAndLogsTheirErrors)
{
    files["l.iet"] = "[lua]good()[/lua]\n[lua]\nbad(\n[/lua]";
    std::vector<std::string> chunks;
    cache.setLuaRunner(
        [&](const std::string& chunk, const std::string& file, int32_t line, std::string& error) {
            chunks.push_back(file + ":" + std::to_string(line) + ":" + chunk);
            if (chunk.find("bad") == std::string::npos)
                return false;
            error = "syntax error";
            return true;
        });
    std::string l = "l.iet";
    EXPECT_FALSE(cache.loadScript(l));
    EXPECT_EQ(chunks, (Lines { "l.iet:1:good()", "l.iet:4:\nbad(\n" }));
    EXPECT_EQ(logged, (Lines { "1 l.iet(4): [Lua] syntax error" }));
    EXPECT_EQ(describe(*cache.getBlocks("l.iet")), (Lines { "1 [lua script=\"\"]", "4 [lua script=\"\"]" }));
}

// The list starts with macro.iet. A repeated add is ignored, and a missing file stays listed. "m"
// is in both macro.iet and a.iet, and the later-added a.iet wins. "only" is block 1 of macro.iet.
// "b" is found without a suffix, and missing.iet does not stop the search.
TEST_F(ScriptCacheTest, MacrosAreSearchedFromTheLastFileAdded)
{
    files["macro.iet"] = "*m\n[a]\n*only\n[b]";
    files["a.iet"] = "*m\n[c]";
    files["b"] = "*other\n[d]"; // found without the suffix
    CMacroFiles macros;
    macros.add("a.iet");
    macros.add("b");
    macros.add("a.iet");
    macros.add("missing.iet");
    EXPECT_EQ(macros.files(), (Lines { "macro.iet", "a.iet", "b", "missing.iet" }));

    const struct {
        const char* tag;
        bool failed;
        const char* file;
        int32_t index;
    } cases[] = { { "m", false, "a.iet", 0 }, { "only", false, "macro.iet", 1 }, { "other", false, "b", 0 },
        { "nothing", true, "", -1 } };
    for (const auto& c : cases) {
        std::string file;
        int32_t index = -1;
        EXPECT_EQ(cache.findMacro(macros.files(), c.tag, file, index), c.failed) << c.tag;
        EXPECT_EQ(file, c.file) << c.tag;
        if (!c.failed) {
            EXPECT_EQ(index, c.index) << c.tag;
        }
    }
    // Removing an unlisted name does nothing, and reset keeps only macro.iet.
    macros.remove("a.iet");
    macros.remove("never");
    EXPECT_EQ(macros.files(), (Lines { "macro.iet", "b", "missing.iet" }));
    macros.reset();
    EXPECT_EQ(macros.files(), (Lines { "macro.iet" }));
}

} // namespace
} // namespace velmora
