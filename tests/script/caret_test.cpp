// The caret's save form: what a loaded game resumes with.
#include "script/velmora.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using STATUS = CVelmora::STATUS;

// Writes the caret under key 1, finishes to memory, then reads it back with the trailer layout.
// beginRead returns false on success.
CVelmora::CCaret roundTrip(const CVelmora::CCaret& caret)
{
    CSerializer writer;
    writer.serialize(1, caret);
    CMemoryPtr memory = writer.finish();
    CSerializer reader;
    EXPECT_FALSE(reader.beginRead(CSerializer::LAYOUT_TRAILER, memory));
    CVelmora::CCaret loaded;
    reader.deserialize(1, loaded);
    return loaded;
}

// status, previous and waiting are set before saving; savedStatus and savedPrevious are what the
// loaded caret must hold.
struct StatusCase {
    STATUS status;
    STATUS previous;
    bool waiting;
    STATUS savedStatus;
    STATUS savedPrevious;
};

class CaretSaveTest : public ::testing::TestWithParam<StatusCase> { };

TEST_P(CaretSaveTest, StoresTheStatusALoadedGameCanResume)
{
    const StatusCase& c = GetParam();
    CVelmora::CCaret caret;
    caret.file = "chapter1.iet";
    caret.index = 42;
    caret.status = c.status;
    caret.previousStatus = c.previous;
    caret.waitTime = c.waiting;
    caret.waitUntil = 5000;
    caret.pending.emplace_back("rec", CScriptBlock::Params { { "v", "x" } }, 3);
    caret.current = CScriptBlock("print", { { "data", "hi" } }, 9);
    CVelmora::CCaret loaded = roundTrip(caret);
    EXPECT_EQ(loaded.status, c.savedStatus);
    EXPECT_EQ(loaded.previousStatus, c.savedPrevious);
    EXPECT_EQ(loaded.file, "chapter1.iet");
    EXPECT_EQ(loaded.index, 42);
    EXPECT_FALSE(loaded.anyWait());
    // waitUntil is set to 5000 before saving, yet it comes back as 0, and no wait of any kind
    // survives the load.
    EXPECT_EQ(loaded.waitUntil, 0u); // never written
    ASSERT_EQ(loaded.pending.size(), 1u);
    EXPECT_EQ(loaded.pending.front(), caret.pending.front());
    EXPECT_EQ(loaded.current, caret.current);
}

// A timed wait returns as Run with previous Wait. A ClickWait that has a timed wait returns as Run
// with previous ClickWait. Hide and Backlog return as their previous status in both fields; for
// example, Hide over ClickWait loads as ClickWait, ClickWait.
INSTANTIATE_TEST_SUITE_P(Statuses, CaretSaveTest,
    ::testing::Values(
        StatusCase { CVelmora::ClickWait, CVelmora::Run, false, CVelmora::ClickWait, CVelmora::Run },
        StatusCase { CVelmora::Wait, CVelmora::Run, true, CVelmora::Run, CVelmora::Wait },
        StatusCase { CVelmora::ClickWait, CVelmora::Run, true, CVelmora::Run, CVelmora::ClickWait },
        StatusCase { CVelmora::Hide, CVelmora::ClickWait, false, CVelmora::ClickWait, CVelmora::ClickWait },
        StatusCase { CVelmora::Backlog, CVelmora::Stop, false, CVelmora::Stop, CVelmora::Stop }));

} // namespace
} // namespace velmora
