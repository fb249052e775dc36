// pluto: round trips of nested tables with shared parts, cycles, metatables and permanents,
// and the refusal of values and data it cannot take.
#include "script/lua/lua_fixture.h"
#include "script/lua/lua_pluto.h"

namespace velmora::test {
namespace {

using Strings = std::vector<std::string>;

// Boots a script that only stops and defines r as in the methods tests, so pluto results are
// recorded as strings.
class LuaPlutoTest : public LuaTest {
protected:
    void SetUp() override
    {
        files["main.iet"] = "[stop]";
        ASSERT_FALSE(boot());
        lua_("function r(e, x) e:tag{\"rec\", v = tostring(x)} end");
    }
    Strings record(const std::string& body)
    {
        recorded.clear();
        withEngine(body);
        return recorded;
    }
};

TEST_F(LuaPlutoTest, NestedTablesWithCyclesAndMetatablesRoundTrip)
{
    // The root mixes array and hash parts, fractional and negative keys, a shared subtable, a self
    // cycle, a metatable that points back at the root, a 100000-byte string, infinity and NaN.
    // Each r checks that one of these survives the round trip as a fresh copy.
    EXPECT_EQ(record(R"(
        local shared = {n = 1}
        local mt = {__index = {missing = "default"}}
        local root = {1, 2.5, "three", true, false, [10] = "ten", [-0.5] = "neg",
            nested = {deeper = {deepest = "x\0y"}}, a = shared, b = shared,
            big = string.rep("z", 100000), inf = math.huge, nan = 0/0}
        root.self = root
        setmetatable(root.nested, mt)
        mt.back = root
        local copy = pluto.unpersist({}, pluto.persist({}, root))
        r(e, copy ~= root and copy.self == copy)
        r(e, copy[1] .. copy[2] .. copy[3] .. tostring(copy[4]) .. tostring(copy[5]) .. copy[10] .. copy[-0.5])
        r(e, copy.nested.deeper.deepest == "x\0y" and #copy.big == 100000)
        r(e, copy.a == copy.b and copy.a.n == 1)
        r(e, copy.nested.missing)
        r(e, getmetatable(copy.nested).back == copy)
        r(e, copy.inf == math.huge and copy.nan ~= copy.nan)
        r(e, pluto.unpersist({}, pluto.persist({}, "plain")) .. tostring(pluto.unpersist({}, pluto.persist({}, nil))))
    )"),
        (Strings {
            "true", "12.5threetruefalsetenneg", "true", "true", "default", "true", "true", "plainnil" }));
}

TEST_F(LuaPlutoTest, PermanentsStandForWhatCannotBePersisted)
{
    // On persist, the permanents table maps a value to a key: print to "print" and the engine to
    // 7. On unpersist, the table maps each key back to a value. Without the table, unpersist
    // raises "permanent not found".
    EXPECT_EQ(record(R"(
        local data = pluto.persist({[print] = "print", [e] = 7}, {f = print, engine = e, list = {print}})
        local back = pluto.unpersist({print = print, [7] = e}, data)
        r(e, back.f == print and back.list[1] == print and back.engine == e)
        local ok, message = pcall(pluto.unpersist, {}, data)
        r(e, tostring(ok) .. tostring(message:find("permanent not found", 1, true) ~= nil))
    )"),
        (Strings { "true", "falsetrue" }));
}

TEST_F(LuaPlutoTest, ValuesThatCannotBePersistedAreNamedByTheirPath)
{
    // Each path starts at root. Fields appear as .name and array slots as [n]. Keys that are no
    // string or number appear by type, as [<userdata>] or [<table>], and a metatable appears as
    // .<metatable>.
    const std::pair<const char*, const char*> cases[] = {
        { "{a = {b = {print}}}", "pluto.persist: cannot persist a function at root.a.b[1]" },
        { "print", "pluto.persist: cannot persist a function at root" },
        { "{x = coroutine.create(function() end)}", "pluto.persist: cannot persist a thread at root.x" },
        { "{[e] = 1}", "pluto.persist: cannot persist a userdata at root[<userdata>]" },
        { "setmetatable({}, {__gc = io.stdout})",
            "pluto.persist: cannot persist a userdata at root.<metatable>.__gc" },
        { "{[{}] = print}", "pluto.persist: cannot persist a function at root[<table>]" },
    };
    // select(2, pcall(...)) keeps only the error message, which becomes the recorded value.
    for (const auto& [value, message] : cases)
        EXPECT_EQ(record(std::string("r(e, select(2, pcall(pluto.persist, {}, ") + value + ")))"),
            Strings { message })
            << value;
}

TEST_F(LuaPlutoTest, DamagedDataFailsWithALuaError)
{
    // Tables nested past the limit are refused both ways, and never overflow the C stack.
    EXPECT_EQ(record(R"(local t = {}; local top = t
        for i = 1, 500 do t.x = {}; t = t.x end
        r(e, select(2, pcall(pluto.persist, {}, top))))"),
        Strings { "pluto.persist: tables nested too deeply" });
    // Each pair is input data and a fragment the error must contain. Lengths are given where the
    // data holds NUL bytes. The literal is split after \x05 because a hex escape would otherwise
    // take the following a, b and c as more hex digits; the resulting 9 bytes match the length
    // given.
    const std::pair<std::string, std::string> cases[] = {
        { "", "not persisted data" },
        { "XLP\x01\x00", "not persisted data" },
        { std::string("VLP\x02\x00", 5), "unsupported version 2" },
        { std::string("VLP\x01", 4), "unexpected end at byte 4" },
        { std::string("VLP\x01\x00\x00", 6), "trailing bytes at byte 5" },
        { std::string("VLP\x01\x04\x05"
                      "abc",
              9),
            "string longer than the data at byte 6" },
        { std::string("VLP\x01\x05\x00\xff\xff\xff\xff\x0f", 11), "count too large at byte 11" },
        { std::string("VLP\x01\x05\x00\x40", 7), "entry count larger than the data at byte 7" },
        { std::string("VLP\x01\x06\x01", 6), "reference to an unknown table at byte 6" },
        { std::string("VLP\x01\x05\x02", 6), "metatable is not a table at byte 6" },
        { std::string("VLP\x01\x05\x00\x01\x00\x02", 9), "nil or NaN key at byte 8" },
        { std::string("VLP\x01\x09", 5), "unknown value tag at byte 5" },
        { std::string("VLP\x01\x03\x00\x00", 7), "unexpected end at byte 5" },
        { std::string("VLP\x01\x04\x80\x80\x80\x80\x80", 10), "count too long at byte 10" },
    };
    for (const auto& [data, message] : cases) {
        std::string error, reencoded;
        // plutoUnpersistData returns true on failure and writes the message into error.
        EXPECT_TRUE(plutoUnpersistData(data, error, reencoded));
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
    // A six-byte group repeated 300 times after the header is nested data deep enough that
    // unpersist refuses it with "nested too deeply".
    std::string nested = "VLP\x01";
    for (int i = 0; i < 300; ++i)
        nested += std::string("\x05\x00\x01\x04\x01x", 6);
    std::string error, reencoded;
    EXPECT_TRUE(plutoUnpersistData(nested, error, reencoded));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

} // namespace
} // namespace velmora::test
