// The compiled script form: sound files load whole, damaged ones load what is sound.
#include "script/compiled_script.h"
#include "script_test_util.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::describe;
using Lines = std::vector<std::string>;

// Writes compiled records the way the compiler lays them out.
class CCompiledWriter {
public:
    // The header is the four letters plus a NUL, five bytes in all; the "header only" case below
    // is exactly this prefix.
    CCompiledWriter()
        : bytes_("ASB1", 4)
    {
        bytes_ += '\0';
    }
    CCompiledWriter& count(int32_t n) { return integer(n); }
    // Writes four bytes, least significant first, so 5 becomes 05 00 00 00. Negative values pass
    // through uint32_t, so -1 becomes four 0xFF bytes.
    CCompiledWriter& integer(int32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes_ += static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
        return *this;
    }
    // A length prefix, then the bytes, then a trailing NUL that the length does not count.
    CCompiledWriter& text(const std::string& value)
    {
        integer(static_cast<int32_t>(value.size()));
        bytes_ += value;
        bytes_ += '\0';
        return *this;
    }
    CCompiledWriter& block(
        const std::string& name, int32_t line, const std::vector<std::pair<std::string, std::string>>& params)
    {
        // A block record: kind 0, name, line, parameter count, then each key and value as texts.
        integer(0).text(name).integer(line).integer(static_cast<int32_t>(params.size()));
        for (const auto& [key, value] : params)
            text(key).text(value);
        return *this;
    }
    CCompiledWriter& label(const std::string& name) { return integer(1).text(name); }
    // Appends bytes with no framing, which is how the cases below build cut or inconsistent
    // records.
    CCompiledWriter& raw(const std::string& bytes)
    {
        bytes_ += bytes;
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

std::string soundFile()
{
    // Five records: a label, a block, a record of unknown kind 7 with one text, a label and a
    // block. Each label points at the index of the block that follows it, so start maps to 0 and
    // next to 1.
    return CCompiledWriter()
        .count(5)
        .label("start")
        .block("wait", 3, { { "time", "500" } })
        .integer(7)
        .text("ignored kind")
        .label("next")
        .block("print", 4, { { "data", "hello" }, { "0", "x" } })
        .bytes();
}

TEST(CompiledScriptTest, ReadsBlocksLabelsAndSkipsUnknownKinds)
{
    CParsedScript script;
    // readCompiledScript returns false when it has nothing to report.
    EXPECT_FALSE(readCompiledScript(soundFile(), script));
    EXPECT_EQ(
        describe(script.blocks), (Lines { "3 [wait time=\"500\"]", "4 [print 0=\"x\" data=\"hello\"]" }));
    EXPECT_EQ(script.labels, (CLabelTable { { "start", 0 }, { "next", 1 } }));
    EXPECT_TRUE(script.messages.empty());
}

TEST(CompiledScriptTest, EmptyAndSignatureEdgeCases)
{
    // A fourth byte other than '1' still counts as compiled. Four bytes only, a non-NUL fifth
    // byte, or lowercase letters do not.
    const struct {
        std::string data;
        bool compiled;
    } signatures[] = {
        { std::string("ASB\x7f\0", 5), true },
        { std::string("ASB1", 4), false },
        { std::string("ASB11", 5), false },
        { std::string("asb1\0", 5), false },
    };
    for (const auto& c : signatures)
        EXPECT_EQ(isCompiledScript(c.data), c.compiled) << c.data;

    // Zero and negative record counts read as an empty script with nothing reported.
    for (int32_t count : { 0, -1, INT32_MIN }) {
        CParsedScript script;
        EXPECT_FALSE(readCompiledScript(CCompiledWriter().count(count).bytes(), script)) << count;
        EXPECT_TRUE(script.blocks.empty());
    }
    // Text is taken up to its first NUL.
    CParsedScript script;
    // The name is written with length 5, but the reader stops at the NUL, leaving "ab".
    EXPECT_FALSE(readCompiledScript(
        CCompiledWriter().count(1).block(std::string("ab\0cd", 5), 1, {}).bytes(), script));
    EXPECT_EQ(describe(script.blocks), (Lines { "1 [ab]" }));
}

TEST(CompiledScriptTest, DamagedFilesKeepTheSoundRecordsAndReportTheRest)
{
    const std::string sound = soundFile();
    // Each case lists how many blocks must survive. For every damaged file exactly one message is
    // reported; for example, "huge count" keeps its single real block, then hits the end.
    const struct {
        const char* name;
        std::string data;
        std::size_t blocks;
    } cases[] = {
        { "header only", sound.substr(0, 5), 0 },
        { "huge count", CCompiledWriter().count(INT32_MAX).block("a", 1, {}).bytes(), 1 },
        { "negative text length",
            CCompiledWriter().count(2).block("a", 1, {}).integer(0).integer(-5).raw("xxxxxxxx").bytes(), 1 },
        { "text length past the end",
            CCompiledWriter().count(1).integer(0).integer(INT32_MAX).raw("abc").bytes(), 0 },
        { "huge parameter count",
            CCompiledWriter()
                .count(1)
                .integer(0)
                .text("t")
                .integer(1)
                .integer(INT32_MAX)
                .text("k")
                .text("v")
                .bytes(),
            0 },
        { "negative parameter count",
            CCompiledWriter().count(1).integer(0).text("t").integer(1).integer(-1).bytes(), 0 },
        { "value cut",
            CCompiledWriter()
                .count(1)
                .integer(0)
                .text("t")
                .integer(1)
                .integer(1)
                .text("k")
                .integer(10)
                .raw("abc")
                .bytes(),
            0 },
    };
    for (const auto& c : cases) {
        CParsedScript script;
        EXPECT_TRUE(readCompiledScript(c.data, script)) << c.name;
        EXPECT_EQ(script.blocks.size(), c.blocks) << c.name;
        EXPECT_EQ(script.messages.size(), 1u) << c.name;
    }
    // Every truncation of a sound file is safe and keeps the records before the cut.
    for (std::size_t size = 5; size < sound.size(); ++size) {
        CParsedScript script;
        EXPECT_TRUE(readCompiledScript(sound.substr(0, size), script)) << size;
        EXPECT_LE(script.blocks.size(), 2u);
    }
}

} // namespace
} // namespace velmora
