// CVariant conversions, the variable tables, name spaces, scopes and the save form.
#include "script/variable_store.h"
#include "storage/serializer.h"

#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(VariantTest, TextReadsAsTheUnsigned32BitConversion)
{
    const struct {
        const char* text;
        int32_t number;
        bool numeric;
    } cases[] = {
        { "12", 12, true },
        { "-5", -5, true },
        { "12abc", 12, false },
        { "abc", 0, false },
        { "", 0, false },
        { "0x1F", 31, true },
        { "0XfF", 255, true },
        { "4294967296", -1, true },
        { "4294967295", -1, true },
        { "2147483648", INT32_MIN, true },
        { "-", 0, true },
        { "0x", 0, true },
        { " 5", 5, false },
        { "+5", 5, false },
        { "1.5", 1, false },
        { "0x1g", 1, false },
        { "-0x10", 0, false },
    };
    for (const auto& c : cases) {
        CVariant value(std::string(c.text));
        EXPECT_EQ(value.toInt(), c.number) << c.text;
        EXPECT_EQ(value.isNumeric(), c.numeric) << c.text;
        EXPECT_EQ(value.equalsInt(c.number), c.numeric) << c.text;
        EXPECT_EQ(value.toString(), c.text); // the text itself is never rewritten
    }
}

TEST(VariantTest, IntegerTextFormAndKindChanges)
{
    const struct {
        int32_t number;
        const char* text;
    } cases[] = { { 0, "0" }, { -1, "-1" }, { INT32_MIN, "-2147483648" }, { 2147483647, "2147483647" } };
    for (const auto& c : cases)
        EXPECT_EQ(CVariant(c.number).toString(), c.text);

    CVariant value(7);
    EXPECT_EQ(value.toString(), "7");
    value.setString("x9"); // a stale cache must not survive the assignment
    EXPECT_EQ(value.toInt(), 0);
    value.setInt(9);
    EXPECT_EQ(value.toString(), "9");
    EXPECT_FALSE(value.isString());
}

TEST(VariablesTest, RemoveTakesTheExactNameElseTheGroup)
{
    CVariables table;
    for (const char* name : { "a", "a.size", "a.0", "a.1", "ab", "b.0" })
        table.setInt(name, 1);

    table.remove("a"); // exact entry exists: only it goes
    EXPECT_EQ(table.find("a"), nullptr);
    EXPECT_NE(table.find("a.0"), nullptr);

    table.remove("a"); // no exact entry now: the group "a." goes, "ab" stays
    EXPECT_EQ(table.find("a.size"), nullptr);
    EXPECT_EQ(table.find("a.1"), nullptr);
    EXPECT_NE(table.find("ab"), nullptr);

    table.remove("");
    EXPECT_TRUE(table.table().empty());
    EXPECT_EQ(table.getInt("missing"), 0);
    EXPECT_EQ(table.getString("missing"), "");
}

TEST(VelmoraVariablesTest, ChangedFlagFollowsRealChangesOfGlobals)
{
    CVelmoraVariables store;
    store.setInt("g.x", 5);
    EXPECT_TRUE(store.hasChanged());
    store.clearChanged();

    store.setString("g.x", "5"); // same value: nothing happens, still an integer
    EXPECT_FALSE(store.hasChanged());
    EXPECT_FALSE(store.find("g.x")->isString());
    store.setInt("g.x", 5);
    EXPECT_FALSE(store.hasChanged());

    store.setInt("s.bgmvol", 1);
    store.setString("f.x", "a");
    EXPECT_FALSE(store.hasChanged());
    store.setString("g.x", "05");
    EXPECT_TRUE(store.hasChanged());
    EXPECT_TRUE(store.find("g.x")->isString());
}

TEST(VelmoraVariablesTest, ScopesShadowReadsButNeverTakeWrites)
{
    CVelmoraVariables store;
    store.setString("text", "outer");
    store.pushScope();
    store.currentScope()->setString("text", "inner");
    EXPECT_EQ(store.getString("text"), "inner");

    store.setString("text", "written"); // writes go to the own table
    EXPECT_EQ(store.getString("text"), "inner");

    store.pushScope(); // a macro called from the macro sees only its own scope
    EXPECT_EQ(store.getString("text"), "written");
    store.popScope();
    store.popScope();
    store.popScope(); // nothing left: no effect
    EXPECT_EQ(store.currentScope(), nullptr);
    EXPECT_EQ(store.getString("text"), "written");
}

TEST(VelmoraVariablesTest, ClearingKeepsTheRightNameSpaces)
{
    const auto fill = [](CVelmoraVariables& store) {
        for (const char* name : { "s.a", "g.a", "t.a", "f.a", "x" })
            store.setInt(name, 1);
    };
    CVelmoraVariables forLoad;
    fill(forLoad);
    forLoad.clearForLoad();
    EXPECT_NE(forLoad.find("s.a"), nullptr);
    EXPECT_NE(forLoad.find("g.a"), nullptr);
    EXPECT_EQ(forLoad.find("t.a"), nullptr);
    EXPECT_EQ(forLoad.find("f.a"), nullptr);

    CVelmoraVariables all;
    fill(all);
    all.remove("");
    EXPECT_EQ(all.table().size(), 1u);
    EXPECT_NE(all.find("s.a"), nullptr);
}

CMemoryPtr save(const CVelmoraVariables& store)
{
    CSerializer writer;
    writer.serialize(1, store);
    return writer.finish();
}

void load(CVelmoraVariables& store, CMemoryPtr memory)
{
    CSerializer reader;
    ASSERT_FALSE(reader.beginRead(CSerializer::LAYOUT_TRAILER, memory));
    reader.deserialize(1, store);
}

TEST(VelmoraVariablesTest, GameSaveKeepsPlayVariablesAndScopesOnly)
{
    CVelmoraVariables saved;
    saved.addQuoteChar('\'');
    saved.addQuoteChar('"');
    saved.setInt("f.n", 12);
    saved.setString("name", "Aki");
    saved.setInt("t.temp", 1);
    saved.setInt("g.keep", 1);
    saved.pushScope();
    saved.currentScope()->setString("text", "hello");
    const CMemoryPtr memory = save(saved);

    CVelmoraVariables loaded;
    loaded.setInt("g.keep", 2);
    loaded.setInt("s.vol", 3);
    loaded.setInt("f.stale", 4);
    loaded.clearChanged();
    load(loaded, memory);

    EXPECT_EQ(loaded.getInt("g.keep"), 2); // globals and system values survive a load
    EXPECT_EQ(loaded.getInt("s.vol"), 3);
    EXPECT_EQ(loaded.find("f.stale"), nullptr);
    EXPECT_EQ(loaded.find("t.temp"), nullptr);
    EXPECT_TRUE(loaded.find("f.n")->isString()); // restored as text, still numeric
    EXPECT_EQ(loaded.evaluateToText("f.n+1"), "13");
    EXPECT_EQ(loaded.getString("name"), "Aki");
    EXPECT_FALSE(loaded.hasChanged());
    EXPECT_EQ(loaded.quoteChars(), saved.quoteChars());
    EXPECT_TRUE(loaded.isQuoteChar('"'));
    ASSERT_EQ(loaded.scopeCount(), 1u);
    EXPECT_EQ(loaded.getString("text"), "hello");

    // A save that lists global, system or temporary names among its play variables changes
    // none of them: those have files of their own.
    CSerializer writer;
    writer.beginField(1, true);
    writer.serialize(1, std::set<unsigned char> {});
    writer.serialize(2,
        std::map<std::string, std::string> {
            { "g.keep", "9" }, { "s.vol", "9" }, { "t.temp", "9" }, { "f.ok", "5" } });
    writer.closeScope();
    load(loaded, writer.finish());
    EXPECT_EQ(loaded.getInt("g.keep"), 2);
    EXPECT_EQ(loaded.getInt("s.vol"), 3);
    EXPECT_EQ(loaded.find("t.temp"), nullptr);
    EXPECT_EQ(loaded.getInt("f.ok"), 5);
    EXPECT_FALSE(loaded.hasChanged());
}

// The game-save form written during the walk that also collects the global and system
// entries, against the same form written from a walk of its own: the count put in at the
// end must land where the count belongs, also when the stream has long moved on to later
// chunks, and the entries collected must be exactly the global and system ones.
TEST(VelmoraVariablesTest, TheCollectingWalkWritesTheGameSaveFormAndFindsTheFileEntries)
{
    CVelmoraVariables store;
    store.addQuoteChar('"');
    for (int i = 0; i < 300; ++i)
        store.setString("f.v" + std::to_string(i), "value " + std::to_string(i));
    for (const char* name : { "g.a", "g.b", "s.x", "t.tmp", "plain", "gx", "s", "g" })
        store.setInt(name, 7);
    std::vector<const CVelmoraVariables::Table::value_type*> play;
    std::set<std::string> global;
    std::set<std::string> system;
    for (const auto& item : store.table()) {
        if (item.first.starts_with("g."))
            global.insert(item.first);
        else if (item.first.starts_with("s."))
            system.insert(item.first);
        else if (!item.first.starts_with("t."))
            play.push_back(&item);
    }
    for (bool keyless : { false, true }) {
        SCOPED_TRACE(keyless ? "keyless" : "keyed");
        CSerializer expected(8); // small chunks: the count ends up far behind the last one
        CSerializer actual(8);
        for (CSerializer* writer : { &expected, &actual }) {
            writer->setKeyless(keyless);
            writer->serialize(1, int32_t { 5 });
            if (!keyless)
                writer->beginField(2, true);
        }
        expected.serialize(1, store.quoteChars());
        if (!keyless)
            expected.beginField(2, false);
        expected.serialize(0, static_cast<uint32_t>(play.size()));
        for (const auto* item : play) {
            expected.serialize(0, item->first);
            expected.serialize(0, item->second.toString());
        }
        expected.serialize(3, std::deque<std::unique_ptr<CVelmoraVariables>> {});
        CVelmoraVariables::CSavedEntries entries;
        entries.play.push_back(play.front()); // stale contents are dropped
        store.serializeCollecting(actual, entries);
        for (CSerializer* writer : { &expected, &actual }) {
            if (!keyless)
                writer->closeScope();
            writer->serialize(3, int32_t { 9 });
        }
        const CMemoryPtr want = expected.finish();
        const CMemoryPtr got = actual.finish();
        ASSERT_TRUE(want && got);
        EXPECT_EQ(std::vector<uint8_t>(got->data(), got->data() + got->size()),
            std::vector<uint8_t>(want->data(), want->data() + want->size()));
        EXPECT_TRUE(entries.play.empty());
        std::set<std::string> gotGlobal;
        std::set<std::string> gotSystem;
        for (const auto* item : entries.global)
            gotGlobal.insert(item->first);
        for (const auto* item : entries.system)
            gotSystem.insert(item->first);
        EXPECT_EQ(entries.global.size(), global.size());
        EXPECT_EQ(gotGlobal, global);
        EXPECT_EQ(entries.system.size(), system.size());
        EXPECT_EQ(gotSystem, system);
    }
}

} // namespace
} // namespace velmora
