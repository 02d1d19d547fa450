#include "http/uri.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/exceptions.h"

namespace quorvel {
namespace {

// The current URL after the first request of an exchange.
TIdURI FirstMerge(const std::string& text) {
    TIdURI current;
    std::string user, password;
    MergeURI(current, TIdURI(text), user, password);
    return current;
}

// Every field: protocol|user|password|host|port|path|document|params|bookmark|IP version.
std::string Fields(const TIdURI& u) {
    return u.Protocol + "|" + u.Username + "|" + u.Password + "|" + u.Host + "|" + u.Port + "|" + u.Path + "|" +
           u.Document + "|" + u.Params + "|" + u.Bookmark + (u.IPVersion == TIdIPVersion::Id_IPv6 ? "|v6" : "|v4");
}

TEST(UriParse, EachFormSplitsIntoItsFields) {
    const std::string report = "soft_id=quorvel_win&source=none_test&device_code=2023072209002412345";
    const struct {
        std::string Text, Fields, Target;
    } cases[] = {
        {"http://HOST", "http|||HOST||/||||v4", "/"},
        {"http://HOST/api/report/install?" + report, "http|||HOST||/api/report/|install|" + report + "||v4",
         "/api/report/install?" + report},
        // A fragment after the query travels inside it; without a query it is not in the target.
        {"http://HOST:8080/a/b.html?x=1#top", "http|||HOST|8080|/a/|b.html|x=1#top||v4", "/a/b.html?x=1#top"},
        {"http://HOST/a/b#frag", "http|||HOST||/a/|b||frag|v4", "/a/b"},
        // Spaces and non-ASCII are not escaped.
        {"http://HOST/p?q=a b&n=caf\xC3\xA9", "http|||HOST||/|p|q=a b&n=caf\xC3\xA9||v4", "/p?q=a b&n=caf\xC3\xA9"},
        {"http://user:pw@HOST/", "http|user|pw|HOST||/||||v4", "/"},
        {"http://:pw@HOST/", "http|||HOST||/||||v4", "/"},
        {"http://[::1]:8080/x", "http|||::1|8080|/|x|||v6", "/x"},
        // A relative URL keeps its directory, without a leading slash.
        {"../a/b?x=1", "|||||../a/|b|x=1||v4", "../a/b?x=1"},
        {"next", "||||||next|||v4", "next"},
        // A scheme marker inside a relative URL's query makes a scheme.
        {"page?u=http://x/y", "page?u=http|||x||/|y|||v4", "/y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const TIdURI uri(c.Text);
        EXPECT_EQ(Fields(uri), c.Fields);
        EXPECT_EQ(uri.GetPathAndParams(), c.Target);
    }
}

TEST(UriParse, BackslashesBecomeSlashesEverywhere) {
    const TIdURI uri("http://HOST/a\\b?x=c\\d");
    EXPECT_EQ(uri.URI, "http://HOST/a/b?x=c/d");
    EXPECT_EQ(uri.GetPathAndParams(), "/a/b?x=c/d");
}

TEST(UriParse, ReassigningClearsEveryField) {
    TIdURI uri("http://u:p@[::1]:81/a/b?c#d");
    uri.SetURI("");
    EXPECT_EQ(uri.URI + uri.Protocol + uri.Username + uri.Password + uri.Host + uri.Port + uri.Path +
                  uri.Document + uri.Params + uri.Bookmark,
              "");
    EXPECT_EQ(uri.IPVersion, TIdIPVersion::Id_IPv4);
}

TEST(UriMergePath, ResolvesCollapsesAndStopsAtTheRoot) {
    const struct {
        const char *Base, *Path, *Merged;
    } cases[] = {
        {"/api/report/", "", "/api/report/"},
        {"/api/report/", "../", "/api/"},
        {"/api/report/", "sub/", "/api/report/sub/"},
        {"/api/report/", "/login/", "/login/"},
        {"/a//b/", "c//", "/a/b/c/"},
        {"/a/", "../../../x/", "/x/"},
        {"/a/", "../../..", "/"},
        {"/a/", "./b/", "/a/./b/"},
        {"/a", "b", "/a/b"},
        {"/a/b/", "c", "/a/b/c"},
        // Dots glued to a name still climb; at the root they must leave it there.
        {"/", "..x/", "/x/"},
        {"/a/", "../..y/", "/y/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Base) + " + " + c.Path);
        EXPECT_EQ(MergePath(c.Base, c.Path), c.Merged);
    }
}

TEST(UriMergePath, LongClimbStaysCorrect) {
    std::string up;
    for (int i = 0; i < 100000; ++i) up += "../";
    EXPECT_EQ(MergePath("/a/b/c/", up + "z/"), "/z/");
}

// The first URL of an exchange, then each location in turn: the current URL,
// its request target and its Host line.
TEST(UriMerge, EachLocationResolvesAgainstTheCurrentUrl) {
    const std::string report = "http://HOST/api/report/install?a=1";
    const struct {
        std::string First;
        std::vector<std::string> Next;
        std::string Fields, Target, HostLine;
    } cases[] = {
        {"http://HOST", {}, "http|||HOST|80|/||||v4", "/", "HOST"},
        {report, {"next"}, "http|||HOST|80|/api/report/|next|||v4", "/api/report/next", "HOST"},
        {report, {"../x"}, "http|||HOST|80|/api/|x|||v4", "/api/x", "HOST"},
        {report, {"/login"}, "http|||HOST|80|/|login|||v4", "/login", "HOST"},
        {report, {"sub/"}, "http|||HOST|80|/api/report/sub/||||v4", "/api/report/sub/", "HOST"},
        {report, {""}, "http|||HOST|80|/api/report/||||v4", "/api/report/", "HOST"},
        // A redirect target must still begin with "/" on the request line.
        {"http://HOST/", {"..x/doc"}, "http|||HOST|80|/x/|doc|||v4", "/x/doc", "HOST"},
        {"http://HOST:8080/a/b?c=1", {"http://OTHER/x/y"}, "http|||OTHER|80|/x/|y|||v4", "/x/y", "OTHER"},
        // A relative location keeps https only after https, and the previous port and IPv6 host.
        {"HTTPS://HOST/a/", {}, "HTTPS|||HOST|443|/a/||||v4", "/a/", "HOST:443"},
        {"HTTPS://HOST/a/", {"b"}, "https|||HOST|443|/a/|b|||v4", "/a/b", "HOST:443"},
        {"http://HOST/a/", {"b"}, "http|||HOST|80|/a/|b|||v4", "/a/b", "HOST"},
        {"ftp://HOST:21/a/", {"b"}, "http|||HOST|21|/a/|b|||v4", "/a/b", "HOST:21"},
        {"http://HOST:8080/a/", {"b"}, "http|||HOST|8080|/a/|b|||v4", "/a/b", "HOST:8080"},
        {"http://[::1]:8080/a/", {"b"}, "http|||::1|8080|/a/|b|||v6", "/a/b", "[::1]:8080"},
        {"http://[::1]:8080/a/", {"b", "http://HOST/"}, "http|||HOST|80|/||||v4", "/", "HOST"},
        // The Host line leaves the port out only for a textual 80, and brackets an IPv6 host.
        {"http://HOST:8080/a/b.html?x=1#top", {}, "http|||HOST|8080|/a/|b.html|x=1#top||v4", "/a/b.html?x=1#top",
         "HOST:8080"},
        {"http://HOST:80/", {}, "http|||HOST|80|/||||v4", "/", "HOST"},
        {"http://HOST:080/", {}, "http|||HOST|080|/||||v4", "/", "HOST:080"},
        {"https://HOST/", {}, "https|||HOST|443|/||||v4", "/", "HOST:443"},
        {"http://HOST:abc/", {}, "http|||HOST|abc|/||||v4", "/", "HOST:abc"},
        {"http://[::1]:8080/x", {}, "http|||::1|8080|/|x|||v6", "/x", "[::1]:8080"},
        {"http://[::1]/x", {}, "http|||::1|80|/|x|||v6", "/x", "[::1]"},
    };
    for (const auto& c : cases) {
        TIdURI current = FirstMerge(c.First);
        std::string trace = c.First, user, password;
        for (const std::string& next : c.Next) {
            MergeURI(current, TIdURI(next), user, password);
            trace += " then " + next;
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(Fields(current), c.Fields);
        EXPECT_EQ(current.GetPathAndParams(), c.Target);
        EXPECT_EQ(HostLineValue(current), c.HostLine);
    }
}

TEST(UriMerge, FirstUrlWithoutDerivablePortIsUnknownProtocol) {
    for (const char* text : {"HOST/path", "ftp://joe:pw@HOST/file"}) {
        TIdURI current;
        std::string user = "keep", password = "kept";
        try {
            MergeURI(current, TIdURI(text), user, password);
            ADD_FAILURE() << text << " merged";
        } catch (const EIdUnknownProtocol& e) {
            EXPECT_EQ(e.Message(), "Unknown Protocol");
        }
        // A failed merge leaves URL and credentials as they were.
        EXPECT_EQ(current.Path, "");
        EXPECT_EQ(current.Host, "");
        EXPECT_EQ(user, "keep");
        EXPECT_EQ(password, "kept");
    }
}

TEST(UriMerge, CredentialsComeFromUrlAndCarryOver) {
    TIdURI current;
    std::string user, password;
    MergeURI(current, TIdURI("http://joe:secret@HOST/a/"), user, password);
    EXPECT_EQ(user, "joe");
    EXPECT_EQ(password, "secret");
    MergeURI(current, TIdURI("http://OTHER/b"), user, password);
    EXPECT_EQ(user, "joe");
    EXPECT_EQ(current.Username, "joe");
    EXPECT_EQ(current.Password, "secret");
}

TEST(UriConnectTarget, PortTextIsReadAsTrimmedSignedDecimal) {
    EXPECT_EQ(ConnectTarget(FirstMerge("http://HOST:abc/")).Port, 80);
    EXPECT_EQ(ConnectTarget(FirstMerge("http://HOST:abc/")).Host, "HOST");
    constexpr int kRangeError = -1;
    const struct {
        const char* Text;
        int Port;
    } cases[] = {
        {" 8080 ", 8080}, {"+81", 81}, {"-0", 0}, {"65535", 65535}, {"00000000000000000000443", 443},
        // Not a number: port 80.
        {"", 80}, {"8080x", 80}, {"0x50", 80}, {"+", 80},
        {"65536", kRangeError}, {"-1", kRangeError}, {"99999999999999999999", kRangeError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TIdURI uri;
        uri.Host = "HOST";
        uri.Port = c.Text;
        try {
            EXPECT_EQ(ConnectTarget(uri).Port, c.Port);
        } catch (const ERangeError& e) {
            EXPECT_EQ(c.Port, kRangeError);
            EXPECT_EQ(e.Message(), "Range check error");
        }
    }
}

}  // namespace
}  // namespace quorvel
