// CUrl: splitting, path normalisation and resolving a Location against the request URL.
#include "net/url.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Each case holds one URL's expected accessors. port is the text as written, and portNumber is the
// number the URL resolves to.
struct SplitCase {
    const char* text;
    const char* scheme;
    const char* host;
    const char* port;
    int32_t portNumber;
    const char* target;
};

class UrlSplitTest : public ::testing::TestWithParam<SplitCase> { };

TEST_P(UrlSplitTest, SplitsIntoSchemeHostPortAndTarget)
{
    const SplitCase& c = GetParam();
    CUrl url(c.text);
    EXPECT_EQ(url.getScheme(), c.scheme);
    EXPECT_EQ(url.getHost(), c.host);
    EXPECT_EQ(url.getPort(), c.port);
    EXPECT_EQ(url.getPortNumber(), c.portNumber);
    EXPECT_EQ(url.getTarget(), c.target);
}

// Without a port, the number is the scheme's default (80, or 443 for https). A port of "0" keeps
// its text but yields 80, and 99999 yields -1. The scheme is lowercased. A URL with no scheme
// still reads its port. Dot segments collapse, and ".." at the root stays there. An empty path or
// a bare query gets a leading "/".
INSTANTIATE_TEST_SUITE_P(Cases, UrlSplitTest,
    ::testing::Values(SplitCase { "http://example.com", "http://", "example.com", "", 80, "/" },
        SplitCase { "http://example.com:0/x", "http://", "example.com", "0", 80, "/x" },
        SplitCase { "https://example.com/x", "https://", "example.com", "", 443, "/x" },
        SplitCase { "http://[::1]:8080/x", "http://", "[::1]", "8080", 8080, "/x" },
        SplitCase { "http://[::1]/x", "http://", "[::1]", "", 80, "/x" },
        SplitCase { "http://h/a/b/../c/./d", "http://", "h", "", 80, "/a/c/d" },
        SplitCase { "http://h/a/../../b", "http://", "h", "", 80, "/b" },
        SplitCase { "http://h/p?x=1&y=2", "http://", "h", "", 80, "/p?x=1&y=2" },
        SplitCase { "h:81?q", "", "h", "81", 81, "/?q" },
        SplitCase { "HTTP://h:99999/", "http://", "h", "99999", -1, "/" }));

TEST(UrlTest, RefusesUrlsThatWouldChangeTheRequest)
{
    EXPECT_TRUE(CUrl("http://h/x").isUsable());
    EXPECT_TRUE(CUrl("http://[::1]:8080/x").isUsable());
    // Each rejected URL carries one of these into the request: CR/LF, a space, an unsupported
    // scheme, an empty host, a non-numeric port or a newline in the host.
    for (const char* bad : { "http://h/x\r\nX-Injected: 1", "http://h/a b", "ftp://h/x", "http:///x",
             "http://h:port/x", "http://h\n/x" })
        EXPECT_FALSE(CUrl(bad).isUsable()) << bad;
}

TEST(UrlTest, ResolvesLocationsAgainstTheRequestUrl)
{
    // The base has a port, a deep path and a query, so each case shows which parts survive. A
    // scheme-relative location keeps only the scheme. An absolute path keeps the host and port. A
    // relative path replaces the last segment "c". A bare query keeps the whole path.
    CUrl base("http://h:81/a/b/c?q=1");
    struct {
        const char* location;
        const char* expected;
    } cases[] = {
        { "http://other/x", "http://other/x" },
        { "//other:82/y", "http://other:82/y" },
        { "/root", "http://h:81/root" },
        { "sibling", "http://h:81/a/b/sibling" },
        { "../up?z=2", "http://h:81/a/up?z=2" },
        { "?only", "http://h:81/a/b/c?only" },
    };
    for (const auto& c : cases) {
        CUrl resolved = base.resolve(c.location);
        // The expected text is parsed by CUrl too, so the two are compared part by part rather
        // than as strings.
        CUrl expected(c.expected);
        EXPECT_EQ(resolved.getHost(), expected.getHost()) << c.location;
        EXPECT_EQ(resolved.getPort(), expected.getPort()) << c.location;
        EXPECT_EQ(resolved.getTarget(), expected.getTarget()) << c.location;
    }
}

} // namespace
} // namespace velmora
