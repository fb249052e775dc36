// The process-wide log sink.
#include "base/log.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(LogSink, DeliversFormattedLinesOfAnyLength)
{
    std::vector<std::pair<int, std::string>> seen;
    // The line is copied into a std::string because a string_view does not own its characters.
    setLogSink([&](int level, std::string_view line) { seen.emplace_back(level, std::string(line)); });
    logMessage(LOG_NOTE, "%s(%d): %s", "main.iet", 12, "text");
    std::string longText(2000, 'x');
    logMessage(LOG_ERROR, "%s", longText.c_str());
    // Clearing the sink before the checks stops any later logging from reaching a lambda that
    // refers to this test's locals.
    setLogSink(nullptr);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(2, std::string("main.iet(12): text")));
    EXPECT_EQ(seen[1].second, longText);
}

} // namespace
} // namespace velmora
