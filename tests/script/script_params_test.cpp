// CScriptParams: behaves as the ordered map of strings it replaced, in byte order of the key,
// and lists packed into a shared slab stay apart once one of them is edited.
#include "script/script_block.h"
#include "script/script_params.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using Map = std::map<std::string, std::string, std::less<>>;
using Entry = std::pair<std::string, std::string>;
using Entries = std::vector<Entry>;

Entries entriesOf(const CScriptParams& params)
{
    return Entries(params.begin(), params.end());
}

Entries entriesOf(const Map& map)
{
    return Entries(map.begin(), map.end());
}

// Keys whose byte order differs from a naive reading: digits ("10" before "2"), the internal
// vertical-tab names before letters, bytes above 0x7F after them, the empty key, prefixes.
const std::string kKeys[] = { "", "0", "1", "10", "2", "\vindex", "data", "dat", "datum", "id", "\x83\x5C",
    "\xE3\x81\x82", "Z", "a", "a long key beyond the inline buffer" };

// A random run of edits applied to both must leave them with the same entries in the same order.
TEST(ScriptParamsTest, EveryEditMatchesAnOrderedMap)
{
    std::mt19937 random(35);
    for (int round = 0; round < 200; ++round) {
        CScriptParams params;
        Map map;
        for (int step = 0; step < 40; ++step) {
            const std::string& key = kKeys[random() % std::size(kKeys)];
            const std::string value
                = std::to_string(random() % 1000) + (random() % 4 == 0 ? " and a long tail" : "");
            switch (random() % 7) {
            case 0:
                params[key] = value;
                map[key] = value;
                break;
            case 1: {
                const auto [at, inserted] = params.insert_or_assign(key, value);
                const auto expected = map.insert_or_assign(key, value);
                EXPECT_EQ(inserted, expected.second);
                EXPECT_EQ(Entry(*at), Entry(*expected.first));
                break;
            }
            case 2: {
                const auto [at, inserted] = params.emplace(key, value);
                const auto expected = map.emplace(key, value);
                EXPECT_EQ(inserted, expected.second);
                EXPECT_EQ(Entry(*at), Entry(*expected.first));
                break;
            }
            case 3:
                EXPECT_EQ(params.erase(key), map.erase(key)) << key;
                break;
            case 4:
                if (const auto at = params.find(key); at != params.end()) {
                    const auto next = params.erase(at);
                    const auto expected = map.erase(map.find(key));
                    EXPECT_EQ(next == params.end(), expected == map.end());
                    if (next != params.end())
                        EXPECT_EQ(Entry(*next), Entry(*expected));
                }
                break;
            default: {
                const auto at = params.find(key);
                const auto expected = map.find(key);
                ASSERT_EQ(at == params.end(), expected == map.end()) << key;
                if (at != params.end())
                    EXPECT_EQ(at->second, expected->second);
                EXPECT_EQ(params.count(key), map.count(key));
                break;
            }
            }
            ASSERT_EQ(entriesOf(params), entriesOf(map)) << "round " << round << " step " << step;
            ASSERT_EQ(params.size(), map.size());
            ASSERT_EQ(params.empty(), map.empty());
        }
    }
}

TEST(ScriptParamsTest, BuiltFromListsAsAMapIs)
{
    const struct {
        const char* name;
        CScriptParams params;
        Map map;
    } cases[] = {
        { "unsorted", { { "top", "1" }, { "left", "2" }, { "id", "a" } },
            { { "top", "1" }, { "left", "2" }, { "id", "a" } } },
        { "first of equal keys wins", { { "k", "1" }, { "k", "2" } }, { { "k", "1" }, { "k", "2" } } },
        { "empty", {}, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(entriesOf(c.params), entriesOf(c.map)) << c.name;

    Entries unsorted { { "b", "1" }, { "a", "2" }, { "b", "3" } };
    const CScriptParams moved(
        std::make_move_iterator(unsorted.begin()), std::make_move_iterator(unsorted.end()));
    EXPECT_EQ(entriesOf(moved), (Entries { { "a", "2" }, { "b", "1" } }));
}

TEST(ScriptParamsTest, CopiesOwnTheirTextAndCompareByContent)
{
    CScriptParams original { { "data", "a text far longer than any inline string buffer" } };
    CScriptParams copy = original;
    original["data"] = "changed";
    original.clear();
    EXPECT_EQ(copy.find("data")->second, "a text far longer than any inline string buffer");
    EXPECT_NE(copy, original);
    original = copy;
    EXPECT_EQ(copy, original);
}

// The parser packs many tags into one slab and then goes away: every list keeps its entries,
// equal keys keep the value that came last, and an edit to one list (or to a copy of it)
// touches no other.
TEST(ScriptParamsTest, SlabListsOutliveTheSlabAndCopyOnWrite)
{
    const std::string longText = "a text far longer than any inline string buffer, twice over";
    std::vector<CScriptParams> lists;
    {
        CScriptParams::Slab slab;
        std::vector<CScriptParams::value_type> pending { { "unrelated", "left alone" } };
        for (int i = 0; i < 3000; ++i) {
            const std::size_t from = pending.size();
            pending.emplace_back("top", std::to_string(i));
            pending.emplace_back("data", longText);
            pending.emplace_back("0", "first");
            pending.emplace_back("top", "last" + std::to_string(i));
            lists.push_back(slab.take(pending, from));
            ASSERT_EQ(pending.size(), 1u);
        }
        // A run of many entries takes a slab of its own size.
        const std::size_t from = pending.size();
        for (int i = 0; i < 5000; ++i)
            pending.emplace_back(std::to_string(i), std::to_string(i));
        lists.push_back(slab.take(pending, from));
        EXPECT_EQ(pending.front().first, "unrelated");
    }
    const CScriptParams big = lists.back();
    lists.pop_back();
    ASSERT_EQ(big.size(), 5000u);
    EXPECT_TRUE(std::is_sorted(big.begin(), big.end()));
    EXPECT_EQ(big.find("4999")->second, "4999");

    for (std::size_t i = 0; i < lists.size(); ++i) {
        const Entries expected { { "0", "first" }, { "data", longText },
            { "top", "last" + std::to_string(i) } };
        ASSERT_EQ(entriesOf(lists[i]), expected) << i;
    }
    CScriptParams copy = lists[7];
    copy["top"] = "edited";
    lists[8].erase("data");
    lists[9].clear();
    for (auto& [key, value] : lists[10])
        value += "!";
    EXPECT_EQ(lists[7].find("top")->second, "last7");
    EXPECT_EQ(copy.find("top")->second, "edited");
    EXPECT_EQ(copy.find("data")->second, longText);
    EXPECT_EQ(entriesOf(lists[8]), (Entries { { "0", "first" }, { "top", "last8" } }));
    EXPECT_TRUE(lists[9].empty());
    EXPECT_EQ(lists[10].find("0")->second, "first!");
    EXPECT_EQ(std::as_const(lists[11]).find("0")->second, "first");
    EXPECT_EQ(lists[6], (CScriptParams { { "top", "last6" }, { "0", "first" }, { "data", longText } }));
}

// Blocks built by the parser and copied before they run: editing the copy, or saving and
// loading it, leaves the script's own block as it was.
TEST(ScriptParamsTest, BlockCopiesEditAlone)
{
    CScriptParams::Slab slab;
    std::vector<CScriptParams::value_type> pending { { "file", "bg01" }, { "left", "$f.x" } };
    const CScriptBlock parsed("lyc", slab.take(pending, 0), 4);
    CScriptBlock running = parsed;
    running.setParam("left", "12");
    running.setParam("\vindex", "3");
    running.setFile("chunk");
    EXPECT_EQ(parsed.getParam("left"), "$f.x");
    EXPECT_FALSE(parsed.hasParam("\vindex"));
    EXPECT_EQ(parsed.getFile(), "");
    EXPECT_EQ(running.getFile(), "chunk");
    EXPECT_EQ(running.toString(), "[lyc \vindex=\"3\" file=\"bg01\" left=\"12\"]");
    CScriptBlock again = running;
    EXPECT_EQ(again, running);
    again.removeParam("file");
    EXPECT_NE(again, running);
    EXPECT_EQ(running.getParam("file"), "bg01");
}

} // namespace
} // namespace velmora
