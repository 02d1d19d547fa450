#include "http/uri.h"

#include <gtest/gtest.h>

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

TIdURI MergeNext(TIdURI current, const std::string& next) {
    std::string user, password;
    MergeURI(current, TIdURI(next), user, password);
    return current;
}

TEST(UriParse, BareHostHasRootPathAndNoPort) {
    const TIdURI uri("http://HOST");
    EXPECT_EQ(uri.Protocol, "http");
    EXPECT_EQ(uri.Host, "HOST");
    EXPECT_EQ(uri.Port, "");
    EXPECT_EQ(uri.Path, "/");
    EXPECT_EQ(uri.Document, "");
    EXPECT_EQ(uri.GetPathAndParams(), "/");
}

TEST(UriParse, InstallReportUrlComesBackUnchanged) {
    const std::string query = "soft_id=quorvel_win&source=none_test&device_code=2023072209002412345";
    const TIdURI uri("http://HOST/api/report/install?" + query);
    EXPECT_EQ(uri.Path, "/api/report/");
    EXPECT_EQ(uri.Document, "install");
    EXPECT_EQ(uri.Params, query);
    EXPECT_EQ(uri.GetPathAndParams(), "/api/report/install?" + query);
}

TEST(UriParse, FragmentAfterQueryTravelsInsideQuery) {
    const TIdURI uri("http://HOST:8080/a/b.html?x=1#top");
    EXPECT_EQ(uri.Port, "8080");
    EXPECT_EQ(uri.Document, "b.html");
    EXPECT_EQ(uri.Params, "x=1#top");
    EXPECT_EQ(uri.Bookmark, "");
    EXPECT_EQ(uri.GetPathAndParams(), "/a/b.html?x=1#top");
}

TEST(UriParse, FragmentWithoutQueryIsNotInTarget) {
    const TIdURI uri("http://HOST/a/b#frag");
    EXPECT_EQ(uri.Document, "b");
    EXPECT_EQ(uri.Bookmark, "frag");
    EXPECT_EQ(uri.GetPathAndParams(), "/a/b");
}

TEST(UriParse, BackslashesBecomeSlashesEverywhere) {
    const TIdURI uri("http://HOST/a\\b?x=c\\d");
    EXPECT_EQ(uri.URI, "http://HOST/a/b?x=c/d");
    EXPECT_EQ(uri.GetPathAndParams(), "/a/b?x=c/d");
}

TEST(UriParse, SpacesAndNonAsciiAreNotEscaped) {
    const TIdURI uri("http://HOST/p?q=a b&n=caf\xC3\xA9");
    EXPECT_EQ(uri.GetPathAndParams(), "/p?q=a b&n=caf\xC3\xA9");
}

TEST(UriParse, UserInformation) {
    const TIdURI full("http://user:pw@HOST/");
    EXPECT_EQ(full.Username, "user");
    EXPECT_EQ(full.Password, "pw");
    EXPECT_EQ(full.Host, "HOST");

    const TIdURI noUser("http://:pw@HOST/");
    EXPECT_EQ(noUser.Username, "");
    EXPECT_EQ(noUser.Password, "");
    EXPECT_EQ(noUser.Host, "HOST");
}

TEST(UriParse, BracketedHostIsIPv6) {
    const TIdURI uri("http://[::1]:8080/x");
    EXPECT_EQ(uri.Host, "::1");
    EXPECT_EQ(uri.Port, "8080");
    EXPECT_EQ(uri.IPVersion, TIdIPVersion::Id_IPv6);
    EXPECT_EQ(uri.GetPathAndParams(), "/x");
}

TEST(UriParse, RelativeUrlKeepsItsDirectoryWithoutLeadingSlash) {
    const TIdURI uri("../a/b?x=1");
    EXPECT_EQ(uri.Protocol, "");
    EXPECT_EQ(uri.Host, "");
    EXPECT_EQ(uri.Path, "../a/");
    EXPECT_EQ(uri.Document, "b");
    EXPECT_EQ(uri.Params, "x=1");

    const TIdURI bare("next");
    EXPECT_EQ(bare.Path, "");
    EXPECT_EQ(bare.Document, "next");
}

TEST(UriParse, ReassigningClearsEveryField) {
    TIdURI uri("http://u:p@[::1]:81/a/b?c#d");
    uri.SetURI("");
    EXPECT_EQ(uri.URI + uri.Protocol + uri.Username + uri.Password + uri.Host + uri.Port + uri.Path +
                  uri.Document + uri.Params + uri.Bookmark,
              "");
    EXPECT_EQ(uri.IPVersion, TIdIPVersion::Id_IPv4);
}

TEST(UriParse, SchemeMarkerInsideRelativeQueryMakesAScheme) {
    const TIdURI uri("page?u=http://x/y");
    EXPECT_EQ(uri.Protocol, "page?u=http");
    EXPECT_EQ(uri.Host, "x");
}

TEST(UriMergePath, ResolvesAgainstReportDirectory) {
    EXPECT_EQ(MergePath("/api/report/", ""), "/api/report/");
    EXPECT_EQ(MergePath("/api/report/", "../"), "/api/");
    EXPECT_EQ(MergePath("/api/report/", "sub/"), "/api/report/sub/");
    EXPECT_EQ(MergePath("/api/report/", "/login/"), "/login/");
}

TEST(UriMergePath, CollapsesSlashRunsAndStopsAtRoot) {
    EXPECT_EQ(MergePath("/a//b/", "c//"), "/a/b/c/");
    EXPECT_EQ(MergePath("/a/", "../../../x/"), "/x/");
    EXPECT_EQ(MergePath("/a/", "../../.."), "/");
    EXPECT_EQ(MergePath("/a/", "./b/"), "/a/./b/");
    EXPECT_EQ(MergePath("/a", "b"), "/a/b");
    EXPECT_EQ(MergePath("/a/b/", "c"), "/a/b/c");
}

TEST(UriMergePath, ClimbAtTheRootNeverMakesThePathRelative) {
    // Dots glued to a name still climb; at the root they must leave it there.
    EXPECT_EQ(MergePath("/", "..x/"), "/x/");
    EXPECT_EQ(MergePath("/a/", "../..y/"), "/y/");
    // A redirect target must still begin with "/" on the request line.
    EXPECT_EQ(MergeNext(FirstMerge("http://HOST/"), "..x/doc").GetPathAndParams(), "/x/doc");
}

TEST(UriMergePath, LongClimbStaysCorrect) {
    std::string up;
    for (int i = 0; i < 100000; ++i) up += "../";
    EXPECT_EQ(MergePath("/a/b/c/", up + "z/"), "/z/");
}

TEST(UriMerge, FirstUrlWithoutPortGetsPort80AndPlainHostLine) {
    const TIdURI current = FirstMerge("http://HOST");
    EXPECT_EQ(current.Port, "80");
    EXPECT_EQ(HostLineValue(current), "HOST");
    EXPECT_EQ(current.GetPathAndParams(), "/");
}

TEST(UriMerge, LocationsResolveAgainstCurrentDirectory) {
    const TIdURI current = FirstMerge("http://HOST/api/report/install?a=1");
    EXPECT_EQ(MergeNext(current, "next").GetPathAndParams(), "/api/report/next");
    EXPECT_EQ(MergeNext(current, "../x").GetPathAndParams(), "/api/x");
    EXPECT_EQ(MergeNext(current, "/login").GetPathAndParams(), "/login");
    EXPECT_EQ(MergeNext(current, "sub/").GetPathAndParams(), "/api/report/sub/");

    const TIdURI empty = MergeNext(current, "");
    EXPECT_EQ(empty.Path, "/api/report/");
    EXPECT_EQ(empty.Document, "");
    EXPECT_EQ(empty.Params, "");
    EXPECT_EQ(empty.GetPathAndParams(), "/api/report/");
    EXPECT_EQ(empty.Host, "HOST");
    EXPECT_EQ(empty.Port, "80");
}

TEST(UriMerge, AbsoluteLocationReplacesHostPortAndPath) {
    const TIdURI next = MergeNext(FirstMerge("http://HOST:8080/a/b?c=1"), "http://OTHER/x/y");
    EXPECT_EQ(next.Host, "OTHER");
    EXPECT_EQ(next.Port, "80");
    EXPECT_EQ(next.GetPathAndParams(), "/x/y");
}

TEST(UriMerge, RelativeLocationKeepsHttpsOnlyAfterHttps) {
    TIdURI https = FirstMerge("HTTPS://HOST/a/");
    EXPECT_EQ(https.Port, "443");
    https = MergeNext(https, "b");
    EXPECT_EQ(https.Protocol, "https");
    EXPECT_EQ(https.Port, "443");

    EXPECT_EQ(MergeNext(FirstMerge("http://HOST/a/"), "b").Protocol, "http");
    EXPECT_EQ(MergeNext(FirstMerge("ftp://HOST:21/a/"), "b").Protocol, "http");
}

TEST(UriMerge, RelativeLocationKeepsPortOfPreviousRequest) {
    const TIdURI next = MergeNext(FirstMerge("http://HOST:8080/a/"), "b");
    EXPECT_EQ(next.Port, "8080");
    EXPECT_EQ(HostLineValue(next), "HOST:8080");
}

TEST(UriMerge, RelativeLocationKeepsIPv6Host) {
    const TIdURI next = MergeNext(FirstMerge("http://[::1]:8080/a/"), "b");
    EXPECT_EQ(next.Host, "::1");
    EXPECT_EQ(next.IPVersion, TIdIPVersion::Id_IPv6);
    EXPECT_EQ(MergeNext(next, "http://HOST/").IPVersion, TIdIPVersion::Id_IPv4);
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

TEST(UriHostLine, PortIsLeftOutOnlyForTextual80) {
    EXPECT_EQ(HostLineValue(FirstMerge("http://HOST:8080/a/b.html?x=1#top")), "HOST:8080");
    EXPECT_EQ(HostLineValue(FirstMerge("http://HOST:80/")), "HOST");
    EXPECT_EQ(HostLineValue(FirstMerge("http://HOST:080/")), "HOST:080");
    EXPECT_EQ(HostLineValue(FirstMerge("https://HOST/")), "HOST:443");
    EXPECT_EQ(HostLineValue(FirstMerge("http://HOST:abc/")), "HOST:abc");
}

TEST(UriHostLine, IPv6HostIsBracketed) {
    EXPECT_EQ(HostLineValue(FirstMerge("http://[::1]:8080/x")), "[::1]:8080");
    EXPECT_EQ(HostLineValue(FirstMerge("http://[::1]/x")), "[::1]");
}

TEST(UriConnectTarget, PortTextIsReadAsTrimmedSignedDecimal) {
    const auto port = [](const std::string& text) {
        TIdURI uri;
        uri.Host = "HOST";
        uri.Port = text;
        return ConnectTarget(uri).Port;
    };
    EXPECT_EQ(ConnectTarget(FirstMerge("http://HOST:abc/")).Port, 80);
    EXPECT_EQ(ConnectTarget(FirstMerge("http://HOST:abc/")).Host, "HOST");
    EXPECT_EQ(port(" 8080 "), 8080);
    EXPECT_EQ(port("+81"), 81);
    EXPECT_EQ(port("-0"), 0);
    EXPECT_EQ(port("65535"), 65535);
    EXPECT_EQ(port("00000000000000000000443"), 443);
    EXPECT_EQ(port(""), 80);
    EXPECT_EQ(port("8080x"), 80);
    EXPECT_EQ(port("0x50"), 80);
    EXPECT_EQ(port("+"), 80);
}

TEST(UriConnectTarget, PortOutsideRangeIsRangeError) {
    for (const char* text : {"65536", "-1", "99999999999999999999"}) {
        TIdURI uri;
        uri.Host = "HOST";
        uri.Port = text;
        try {
            ConnectTarget(uri);
            ADD_FAILURE() << text << " accepted";
        } catch (const ERangeError& e) {
            EXPECT_EQ(e.Message(), "Range check error");
        }
    }
}

}  // namespace
}  // namespace quorvel
