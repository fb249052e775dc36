// CMimeMultiPart: the body layout and a boundary that never occurs in the content.
#include "net/mime_multipart.h"

#include <gtest/gtest.h>
#include <vector>

namespace velmora {
namespace {

TEST(MimeMultiPartTest, WritesEachPartBetweenBoundaryLines)
{
    // A fixed generator makes the boundary, and so the whole body, predictable.
    CMimeMultiPart body([] { return std::string("B0"); });
    body.addField("a", "1");
    body.addFile("f", "x.dat", std::string("\0\1", 2), "Content-Type: application/octet-stream");
    // The length 173 is passed explicitly because the file content holds a NUL byte, which a plain
    // C-string constructor would stop at.
    EXPECT_EQ(body.build(),
        std::string("--B0\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
                    "--B0\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.dat\"\r\n"
                    "Content-Type: application/octet-stream\r\n\r\n\0\1\r\n--B0--\r\n",
            173));
    EXPECT_EQ(body.getContentType(), "multipart/form-data; boundary=B0");
}

TEST(MimeMultiPartTest, SkipsABoundaryThatTheContentHolds)
{
    std::vector<std::string> candidates = { "clash", "fine" };
    size_t next = 0;
    // The generator hands out candidates in order. "clash" occurs in the field text, so build asks
    // again and keeps "fine".
    CMimeMultiPart body([&] { return candidates[next++]; });
    body.addField("a", "text with clash inside");
    std::string text = body.build();
    EXPECT_EQ(body.getBoundary(), "fine");
    EXPECT_EQ(text.find("--clash"), std::string::npos);
}

TEST(MimeMultiPartTest, DefaultBoundariesAreRandom)
{
    // With no generator given, boundaries differ between two bodies and are at least 32 characters
    // long. That is all the test checks.
    CMimeMultiPart first;
    CMimeMultiPart second;
    first.build();
    second.build();
    EXPECT_NE(first.getBoundary(), second.getBoundary());
    EXPECT_GE(first.getBoundary().size(), 32u);
}

} // namespace
} // namespace velmora
