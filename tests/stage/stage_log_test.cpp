// The stage-log store: start, append, merge by name and key parameters, forget, move.
#include "stage/stage_log.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

CScriptBlock tag(const std::string& name, CScriptBlock::Params params)
{
    return CScriptBlock(name, std::move(params), 1);
}

// The lyc started the log. The three lyprop merges fold into the one record after it, taking the
// union of the params with the latest value per key, so left ends as 5.
TEST(StageLog, MergeCollapsesSameNameRecordsIntoTheLatestValues)
{
    CStageLog log;
    log.start("a", tag("lyc", { { "id", "a" }, { "file", "x.png" } }));
    log.merge("a", tag("lyprop", { { "id", "a" }, { "left", "1" } }));
    log.merge("a", tag("lyprop", { { "id", "a" }, { "top", "2" } }));
    log.merge("a", tag("lyprop", { { "id", "a" }, { "left", "5" } }));
    const CStageLog::Records& r = *log.find("a");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].getParams(), (CScriptBlock::Params { { "id", "a" }, { "left", "5" }, { "top", "2" } }));
}

// With type as the key, a second click merges into the first click record in place. That record
// keeps its position ahead of rollover and takes the newer label.
TEST(StageLog, MergeWithKeyParametersKeepsOneRecordPerKey)
{
    CStageLog log;
    const CStageLog::Keys keys = { "type" };
    log.merge("a", tag("lyevent", { { "type", "click" }, { "label", "*one" } }), keys);
    log.merge("a", tag("lyevent", { { "type", "rollover" }, { "label", "*two" } }), keys);
    log.merge("a", tag("lyevent", { { "type", "click" }, { "label", "*three" } }), keys);
    const CStageLog::Records& r = *log.find("a");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].getParam("label"), "*three");
    EXPECT_EQ(r[1].getParam("label"), "*two");
}

// start discards what was logged before it, so the earlier lyprop is gone. forget with a key
// removes only the click record. Without keys it removes every record of that name, and an empty
// log is erased.
TEST(StageLog, StartReplacesAndForgetRemovesOnlyMatchingRecords)
{
    CStageLog log;
    log.append("a", tag("lyprop", { { "left", "1" } }));
    log.start("a", tag("lyc", { { "file", "x" } }));
    ASSERT_EQ(log.find("a")->size(), 1u);
    log.append("a", tag("lyevent", { { "type", "click" } }));
    log.append("a", tag("lyevent", { { "type", "drag" } }));
    log.forget("a", tag("lyevent", { { "type", "click" } }), { "type" });
    ASSERT_EQ(log.find("a")->size(), 2u);
    EXPECT_EQ(log.find("a")->back().getParam("type"), "drag");
    log.forget("a", tag("lyevent", {}));
    log.forget("a", tag("lyc", {}));
    EXPECT_EQ(log.find("a"), nullptr) << "an emptied log leaves no entry behind";
}

// Moving a to z carries a.b and a.b.c along as z.b and z.b.c, with their id params rewritten, and
// replaces the old z log. ab is untouched.
TEST(StageLog, ForgetTreeAndMoveFollowFullIdsNotPrefixes)
{
    CStageLog log;
    for (const char* id : { "a", "a.b", "a.b.c", "ab", "z" })
        log.start(id, tag("lyc", { { "id", id } }));
    log.move("a", "z");
    std::vector<std::string> ids;
    for (const auto& [id, records] : log.getLogs())
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string> { "ab", "z", "z.b", "z.b.c" }));
    EXPECT_EQ(log.find("z.b.c")->front().getParam("id"), "z.b.c");
    EXPECT_EQ(log.find("z")->front().getParam("id"), "z") << "the old z log was replaced";
    // forgetTree removes z.b and z.b.c, which leaves ab and z.
    log.forgetTree("z.b");
    EXPECT_EQ(log.getLogs().size(), 2u);
    EXPECT_TRUE(log.find("ab"));
}

} // namespace
} // namespace velmora
