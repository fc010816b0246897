#include <gtest/gtest.h>

#include <stdexcept>

#include "base/Uri.h"

namespace {

struct Parsed {
    std::string scheme, username, password, host;
    uint32_t port;
    std::string path;
    bool rooted;
    std::string query, fragment;
};

}  // namespace

TEST(Uri, SplitsWellFormedAddresses) {
    const struct {
        std::string text;
        Parsed want;
    } cases[] = {
        {"https://cdn.example.com:8443/pkg/a%20b.zip?x=1+2#top",
         {"https", "", "", "cdn.example.com", 8443, "pkg/a%20b.zip", true, "x=1+2", "top"}},
        {"http://[::1]:8080/x", {"http", "", "", "[::1]", 8080, "x", true, "", ""}},
        {"http://host", {"http", "", "", "host", 0, "", false, "", ""}},
        {"http://host/", {"http", "", "", "host", 0, "", true, "", ""}},
        {"HTTP://host:99999", {"HTTP", "", "", "host", 99999, "", false, "", ""}},
        {"ftp://me:secret@files.example.com:21/pub",
         {"ftp", "me", "secret", "files.example.com", 21, "pub", true, "", ""}},
        {"ftp://me:@h", {"ftp", "me", "", "h", 0, "", false, "", ""}},
        {"mailto:someone@example.com", {"mailto", "", "", "", 0, "someone@example.com", false, "", ""}},
        {"file:/etc/hosts", {"file", "", "", "", 0, "etc/hosts", true, "", ""}},
        {"x-y.z+1:", {"x-y.z+1", "", "", "", 0, "", false, "", ""}},
        {"s:?q#f", {"s", "", "", "", 0, "", false, "q", "f"}},
        {"s://h#frag?not-query", {"s", "", "", "h", 0, "", false, "", "frag?not-query"}},
        {"s://[v6]x", {"s", "", "", "[v6]", 0, "//[v6]x", false, "", ""}},
        {"s://h:4294967295/", {"s", "", "", "h", 4294967295u, "", true, "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Uri u(c.text);
        EXPECT_EQ(u.scheme, c.want.scheme);
        EXPECT_EQ(u.username, c.want.username);
        EXPECT_EQ(u.password, c.want.password);
        EXPECT_EQ(u.host, c.want.host);
        EXPECT_EQ(u.port, c.want.port);
        EXPECT_EQ(u.path, c.want.path);
        EXPECT_EQ(u.pathIsRooted, c.want.rooted);
        EXPECT_EQ(u.query, c.want.query);
        EXPECT_EQ(u.fragment, c.want.fragment);
    }
    EXPECT_EQ(Uri("https://h:1/p?q#f").content, "//h:1/p");
}

// The origin and path the HTTP client is given: the scheme's port when none is named, no query or
// fragment; only hierarchical http and https addresses.
TEST(Uri, SplitUrlGivesOriginAndPath) {
    std::string origin, path;
    ASSERT_TRUE(Uri::splitUrl("http://example.com/a/b.zip?x=1#f", origin, path));
    EXPECT_EQ(origin, "http://example.com:80");
    EXPECT_EQ(path, "/a/b.zip");
    ASSERT_TRUE(Uri::splitUrl("https://example.com:8443/c", origin, path));
    EXPECT_EQ(origin, "https://example.com:8443");
    ASSERT_TRUE(Uri::splitUrl("https://example.com/c", origin, path));
    EXPECT_EQ(origin, "https://example.com:443");
    EXPECT_FALSE(Uri::splitUrl("ftp://example.com/c", origin, path));
    EXPECT_FALSE(Uri::splitUrl("not an address", origin, path));
}

TEST(Uri, BuildsTheQueryMap) {
    using Map = std::map<std::string, std::string>;
    EXPECT_EQ(Uri("http://h/?a=1&b").queryMap, (Map{{"a", "1"}, {"b", ""}}));
    EXPECT_EQ(Uri("http://h/?a=1&").queryMap, (Map{{"a", "1"}, {"", ""}}));
    EXPECT_EQ(Uri("http://h/?k=v=w&z=%41+").queryMap, (Map{{"k", "v=w"}, {"z", "%41+"}}));
    EXPECT_TRUE(Uri("http://h/?").queryMap.empty());
    for (const char* bad : {"http://h/?a=1&a=2", "http://h/?&", "http://h/?a&&&b"}) {
        try {
            Uri u(bad);
            ADD_FAILURE() << bad << " parsed";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Bad key in the query string!") << bad;
        }
    }
}

TEST(Uri, RejectsMalformedAddressesWithTheirMessage) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "URIs cannot be of zero length."},
        {"ht tp://h", "Invalid character found in the scheme component."},
        {"http_x:y", "Invalid character found in the scheme component."},
        {"no-colon-here", "End of URI found while parsing the scheme."},
        {":x", "Scheme component cannot be zero-length."},
        {"http://user@host", "Username must be followed by a password."},
        {"http://host/a@b", "Username must be followed by a password."},
        {"http://[::1/x", "End of content component encountered while parsing the host component."},
        {"http://h:80a/", "Invalid character while parsing the port."},
        {"http://h:-1", "Invalid character while parsing the port."},
    };
    for (const auto& c : cases) {
        try {
            Uri u(c.text);
            ADD_FAILURE() << c.text << " parsed";
        } catch (const std::invalid_argument& e) {
            const std::string want =
                c.text.empty() ? c.message : c.message + " Supplied URI was: \"" + c.text + "\".";
            EXPECT_EQ(e.what(), want);
        }
    }
}

TEST(Uri, PortKeepsTheUnsigned32BitRange) {
    EXPECT_THROW(Uri("http://h:/x"), std::invalid_argument);
    EXPECT_THROW(Uri("http://h:"), std::invalid_argument);
    EXPECT_THROW(Uri("http://h:4294967296"), std::out_of_range);
    EXPECT_THROW(Uri("http://h:18446744073709551616"), std::out_of_range);
    EXPECT_EQ(Uri("http://h:0004294967295").port, 4294967295u);
    EXPECT_EQ(Uri("http://h:0").port, 0u);
}

TEST(Uri, ForLogLeavesOutTheQueryAndTheCredentials) {
    const struct {
        std::string text, want;
    } cases[] = {
        {"https://cdn.example.com/pkg/a.zip?Expires=1&Signature=abc&Key-Pair-Id=k",
         "https://cdn.example.com/pkg/a.zip"},
        {"https://cdn.example.com/pkg/a.zip#part?x", "https://cdn.example.com/pkg/a.zip"},
        {"http://me:secret@host:8080/a.bin?sig=1", "http://host:8080/a.bin"},
        {"http://me:se@cret@host/a.bin", "http://host/a.bin"},
        {"http://me:se?cret@host/a.bin", "http://host/a.bin"},
        {"http://token@host", "http://host"},
        {"http://host?mail=a@b", "http://host"},
        {"http://host/a@b/c.bin?x=y", "http://host/a@b/c.bin"},
        {"http://host/plain.bin", "http://host/plain.bin"},
        {"not an address?secret", "not an address"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Uri::forLog(c.text), c.want) << c.text;
}
