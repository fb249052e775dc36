// docs/tags.md lists exactly the registered tags, each with prose, and is up to date.
#include "app/tag_reference.h"
#include "support/game_runner.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Both tests read the tag list through this one function, so the coverage check and the generated
// reference always see the same registry.
std::vector<std::string> registeredTags()
{
    return engineTagNames();
}

// readTagProse reports failure by returning true, so EXPECT_FALSE prints its error; the test still
// goes on with whatever prose was read.
std::vector<CTagProse> committedProse()
{
    std::vector<CTagProse> prose;
    std::string error;
    EXPECT_FALSE(readTagProse((fs::path(VELMORA_SOURCE_DIR) / "docs" / "tags").string(), prose, error))
        << error;
    return prose;
}

// Puts a space before each name, so an empty set gives "" and a failing EXPECT_EQ shows the
// offending names in sorted set order.
std::string joined(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += " " + name;
    return text;
}

TEST(TagReferenceTest, ProseCoversExactlyTheRegisteredTags)
{
    const std::vector<std::string> tags = publicTags(registeredTags());
    ASSERT_FALSE(tags.empty());
    // Starts with every public tag; each tag the prose describes is erased, so whatever remains
    // has no prose.
    std::set<std::string> undocumented(tags.begin(), tags.end());
    std::set<std::string> unknown;
    std::set<std::string> twice;
    std::set<std::string> seen;
    for (const CTagProse& entry : committedProse())
        for (const std::string& tag : entry.tags) {
            // A false second from insert means the tag was already seen in an earlier or the same
            // entry.
            if (!seen.insert(tag).second)
                twice.insert(tag);
            // erase returns 0 both for a tag never registered and for a second description of a
            // registered one; the binary search (which needs tags sorted) keeps the second kind
            // out of unknown.
            if (!undocumented.erase(tag) && !std::binary_search(tags.begin(), tags.end(), tag))
                unknown.insert(tag);
        }
    EXPECT_EQ(joined(undocumented), "") << "registered tags without prose in docs/tags/";
    EXPECT_EQ(joined(unknown), "") << "prose in docs/tags/ for tags the engine does not register";
    EXPECT_EQ(joined(twice), "") << "tags described twice";
}

TEST(TagReferenceTest, TheCommittedReferenceIsGeneratedFromTheRegistry)
{
    // Built from the full registry, not only the public tags, so the committed file must match the
    // formatter's output byte for byte.
    const std::string expected = formatTagReference(registeredTags(), committedProse());
    EXPECT_EQ(readFile(fs::path(VELMORA_SOURCE_DIR) / "docs" / "tags.md"), expected)
        << "docs/tags.md is out of date: run build-asan/velmora-tagref " VELMORA_SOURCE_DIR;
}

TEST(TagReferenceTest, AnchorsAreDistinctAndStable)
{
    const std::vector<std::string> tags = publicTags(registeredTags());
    std::set<std::string> anchors;
    for (const std::string& tag : tags)
        EXPECT_TRUE(anchors.insert(tagAnchor(tag)).second) << tag << " shares " << tagAnchor(tag);
    // Fixed cases: a plain name gets the "tag-" prefix, a leading "/" becomes "end-", and "@"
    // becomes "at".
    EXPECT_EQ(tagAnchor("font"), "tag-font");
    EXPECT_EQ(tagAnchor("/font"), "tag-end-font");
    EXPECT_EQ(tagAnchor("@"), "tag-at");
    EXPECT_EQ(tagReferenceLink("lyc"), "docs/tags.md#tag-lyc");
}

} // namespace
} // namespace velmora::test
