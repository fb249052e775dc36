// CScriptBlock: the log and list text forms and the save form, old text records included.
#include "script/script_block.h"
#include "storage/serializer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace velmora {
namespace {

// toString lists keys in byte order ("0", "file", "id") with values quoted as they are.
// toListString joins the name and each key and value with commas, escaping commas inside values
// with a backslash.
TEST(ScriptBlockTest, TextAndListForms)
{
    CScriptBlock block("lyc", { { "id", "a,b" }, { "0", "x y" }, { "file", "p\"q" } }, 12);
    EXPECT_EQ(block.toString(), "[lyc 0=\"x y\" file=\"p\"q\" id=\"a,b\"]"); // not escaped
    EXPECT_EQ(block.toListString(), "lyc,0,x y,file,p\"q,id,a\\,b");
    EXPECT_EQ(CScriptBlock("@", {}, 1).toListString(), "@");
    // A lead byte takes the next byte with it: a stray ',' trail is not escaped.
    CScriptBlock sjis("t", { { "k", "\x83,a,b" } }, 1);
    EXPECT_EQ(sjis.toListString('\\', 0), "t,k,\x83,a\\,b");
    EXPECT_EQ(sjis.toListString('\\', 2), "t,k,\x83\\,a\\,b");

    EXPECT_EQ(block.getParam("missing"), "");
    EXPECT_FALSE(block.hasParam("missing"));
    block.setParam("id", "z");
    block.setParam("new", "");
    EXPECT_TRUE(block.hasParam("new"));
    EXPECT_EQ(block.getParam("id"), "z");
}

// Writes the object under key 1, the key read uses.
template <class T> CMemoryPtr write(const T& object)
{
    CSerializer writer;
    writer.serialize(1, object);
    return writer.finish();
}

template <class T> void read(CMemoryPtr memory, T& object)
{
    CSerializer reader;
    // beginRead returns false on success, as loadScript and findLabel do elsewhere.
    ASSERT_FALSE(reader.beginRead(CSerializer::LAYOUT_TRAILER, memory));
    reader.deserialize(1, object);
}

TEST(ScriptBlockTest, SaveFormRoundTrips)
{
    const CScriptBlock saved("wait", { { "time", "500" }, { "\vindex", "3" } }, 42);
    CScriptBlock loaded;
    read(write(saved), loaded);
    EXPECT_EQ(loaded, saved);
}

// The save form as it was written while parameters lived in an ordered map.
struct MapRecord : ISerializable {
    int32_t line = 0;
    std::string name;
    std::map<std::string, std::string, std::less<>> params;
    void serialize(CSerializer& serializer) const override
    {
        serializer.serialize(2, line);
        serializer.serialize(3, name);
        serializer.serialize(4, params);
    }
    void deserialize(CSerializer&) override { }
};

std::vector<std::uint8_t> bytesOf(const CMemoryPtr& memory)
{
    const auto* data = static_cast<const std::uint8_t*>(memory->data());
    return std::vector<std::uint8_t>(data, data + memory->size());
}

TEST(ScriptBlockTest, SaveFormKeepsItsBytes)
{
    MapRecord record;
    record.line = 9;
    record.name = "lyc";
    // The keys are given unsorted, one value is long, and \vindex sorts first. Equal bytes show
    // that the block writes its parameters in the same order and layout.
    record.params
        = { { "top", "2" }, { "\vindex", "4" }, { "id", "a long identifier of a layer" }, { "0", "x" } };
    CScriptBlock block(record.name, {}, record.line);
    for (const auto& [key, value] : record.params)
        block.setParam(key, value);
    EXPECT_EQ(bytesOf(write(block)), bytesOf(write(record)));

    CScriptBlock loaded;
    read(write(record), loaded);
    EXPECT_EQ(loaded, block);
}

// The older record: a kind under key 1, and for kind 0 the text in the name.
struct OldRecord : ISerializable {
    int32_t kind = 0;
    std::string name;
    void serialize(CSerializer& serializer) const override
    {
        serializer.serialize(1, kind);
        serializer.serialize(2, int32_t { 7 });
        serializer.serialize(3, name);
    }
    void deserialize(CSerializer&) override { }
};

TEST(ScriptBlockTest, OldTextRecordsBecomePrintBlocks)
{
    OldRecord text;
    text.name = "hello";
    CScriptBlock loaded;
    read(write(text), loaded);
    EXPECT_EQ(loaded.toString(), "[print data=\"hello\"]");
    EXPECT_EQ(loaded.getLine(), 7);

    OldRecord tag;
    tag.kind = 1;
    tag.name = "wait";
    CScriptBlock other;
    read(write(tag), other);
    EXPECT_EQ(other.toString(), "[wait]");
}

} // namespace
} // namespace velmora
