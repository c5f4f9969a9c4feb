/*
 * Checks four steps of serving a site: turning a request path into a file, picking a content type
 * from a file name, deciding whether a page may navigate to an address, and building the start
 * URL. Most tests are tables of input and expected result walked by one loop, so a new edge case
 * is usually one more row. The path tests run against a real folder tree, because the outcome
 * depends on which files, folders and links exist. The last test joins two steps: the path inside
 * a start URL has to resolve to the file it was built from.
 */
#include "protocol/site_path.h"

#include <glib.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/gobject.h"
#include "platform/opener.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::TempDir;
using test_support::write_text;

class SitePathTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each one gets its own tree. The root sits
  // one level below the temporary folder, which leaves room for a file outside the root that is
  // still cleaned up with the rest.
  void SetUp() override {
    root_ = base_.path() / "root";
    // Some names exist so that a refusal can be told from a missing file: "a:b", "a\b" and "%" are
    // on disk, yet "/a:b", "/a\b" and "/%" must give nothing.
    for (const char* name : {"index.html", "a.js", "b.js", "a/b.js", "sub/index.html", "my notes/index.html", "a b.txt",
                             "\xC3\xBC.txt", "%", "+plus.txt", "a:b", "a\\b", ".shell/account.html"})
      write_text(root_ / name, "x");
    fs::create_directories(root_ / "empty");
    write_text(base_.path() / "outside.txt", "x");
    fs::create_symlink(base_.path() / "outside.txt", root_ / "link_out.txt");
    fs::create_symlink(root_ / "sub", root_ / "linkdir");
    // The target is never created, so the link itself exists but leads to no file.
    fs::create_symlink(root_ / "nothing-here", root_ / "dangling");
  }

  TempDir base_{"site-path"};
  fs::path root_;
};

// A row without a file covers both a refused path and one that finds nothing. Dot-dot is refused,
// not folded: "/a/../b.js" would land on b.js, which exists, and still gives nothing. The check
// also sees decoded text, since "/a%2F..%2Fb.js" becomes a/../b.js and fails, while "/a%2Fb.js"
// finds a/b.js.
TEST_F(SitePathTest, ResolvesTheEdgeCases) {
  struct Case {
    const char* path;
    std::optional<const char*> file;  // relative to the root, as joined
  };
  const Case cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/sub/", "sub/index.html"},
      {"/sub", "sub/index.html"},
      {"/sub/.", "sub/index.html"},
      {"/empty", std::nullopt},
      {"/empty/", std::nullopt},
      {"/a", std::nullopt},  // a folder with no index.html
      {"//a.js", "a.js"},
      {"/a//b.js", "a/b.js"},
      {"/a/./b.js", "a/b.js"},
      {"/./a.js", std::nullopt},
      {"//./a.js", std::nullopt},
      {"/a/../b.js", std::nullopt},
      {"/%2e%2e/b.js", std::nullopt},
      {"/a%2F..%2Fb.js", std::nullopt},
      {"/a%2Fb.js", "a/b.js"},
      {"/a%2fb.js", "a/b.js"},
      {"/a%5Cb", std::nullopt},
      {"/a\\b", std::nullopt},
      {"/a%00b", std::nullopt},
      {"/a:b", std::nullopt},
      {"/%3A", std::nullopt},
      {"/%", std::nullopt},
      {"/%4", std::nullopt},
      {"/%G1", std::nullopt},
      {"/%-1", std::nullopt},
      {"/%FF", std::nullopt},
      {"/%C3%BC.txt", "\xC3\xBC.txt"},
      {"/\xC3\xBC.txt", "\xC3\xBC.txt"},
      {"/%25", "%"},
      {"/+plus.txt", "+plus.txt"},
      {"/a%20b.txt", "a b.txt"},
      {"/my%20notes/", "my notes/index.html"},
      {"/missing.js", std::nullopt},
      {"/a.js/", std::nullopt},
      {"/sub/index.html/", std::nullopt},
      {"/link_out.txt", "link_out.txt"},  // the link itself, though it leads out of the root
      {"/linkdir", "linkdir/index.html"},
      {"/dangling", std::nullopt},
      {"/%2Eshell/account.html", ".shell/account.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto got = protocol::resolve_site_path(root_, c.path);
    // The streamed got->native() is evaluated only when the expectation fails, which is when got
    // holds a value, so the dereference is valid.
    if (!c.file) {
      EXPECT_FALSE(got) << got->native();
      continue;
    }
    // Ends the test here, because the next line dereferences got.
    ASSERT_TRUE(got);
    // Compares the text of the paths. Equality of fs::path goes element by element and would
    // accept a doubled slash left in the result.
    EXPECT_EQ(got->native(), (root_ / *c.file).native());
  }
}

// The paths need not exist, as the answer comes from the name alone. Case is ignored ("APP.JS"),
// the last dot counts ("a.js.map" is JSON), and a dot in a folder name does not ("dir.js/README").
// Anything unrecognised falls back to application/octet-stream.
TEST(SiteContentType, IsDecidedByTheLastExtensionOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"/r/index.html", "text/html; charset=utf-8"},
      {"/r/old.HTM", "text/html; charset=utf-8"},
      {"/r/APP.JS", "text/javascript; charset=utf-8"},
      {"/r/m.mjs", "text/javascript; charset=utf-8"},
      {"/r/..js", "text/javascript; charset=utf-8"},
      {"/r/s.Css", "text/css; charset=utf-8"},
      {"/r/a.js.map", "application/json; charset=utf-8"},
      {"/r/notes.md", "text/plain; charset=utf-8"},
      {"/r/schema.xsd", "application/xml"},
      {"/r/i.svg", "image/svg+xml"},
      {"/r/p.jpeg", "image/jpeg"},
      {"/r/f.woff2", "font/woff2"},
      {"/r/m.wasm", "application/wasm"},
      {"/r/cmap.bcmap", "application/octet-stream"},
      {"/r/x.tar.gz", "application/octet-stream"},
      {"/r/.htaccess", "application/octet-stream"},
      {"/r/.html", "application/octet-stream"},  // a leading dot only: no extension
      {"/r/README", "application/octet-stream"},
      {"/r/name.", "application/octet-stream"},
      {"/r/x.\xFF", "application/octet-stream"},
      {"/r/x.\xC3\x84", "application/octet-stream"},
      {"/r/dir.js/README", "application/octet-stream"},
  };
  for (const auto& [file, type] : cases) EXPECT_EQ(protocol::content_type_for(file), type) << file;
}

// For http and https the whole host has to match, whatever the port, user part or letter case.
// Near misses are refused: a longer name, a trailing dot, or the name placed before an "@", where
// it is the user part and not the host. Schemes are compared whole too, so "orlith-ipc" does not
// pass as "orlith".
TEST(SiteNavigation, KeepsPagesOnTheSite) {
  const std::pair<const char*, bool> cases[] = {
      {"https://orlith.localhost/", true},
      {"https://orlith.localhost:8443/x?y#z", true},
      {"http://orlith.localhost", true},
      {"HTTPS://ORLITH.LOCALHOST/", true},
      {"http://user:pw@orlith.localhost:1/p", true},
      {"http://orlith.localhost/%zz", true},  // the path is never looked at
      {"orlith://localhost/index.html", true},
      {"orlith://elsewhere/x", true},
      {"ORLITH://x", true},
      {"about:blank", true},
      {"blob:orlith://localhost/0a1b", true},
      {"data:text/html,<b>%zz</b>", true},
      {"https://localhost/", false},
      {"http://localhost:8080/", false},
      {"https://orlith.localhost.example/", false},
      {"https://orlith.localhost./", false},
      {"https://orlith.localhost;x/", false},
      {"https://orlith.localhost@evil.example/", false},
      {"https://evil.example\\@orlith.localhost/", false},  // a URL parser ends the host at the backslash
      {"https:///orlith.localhost/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"orlith-ipc://localhost/x", false},
      {"ftp://orlith.localhost/", false},
      {"", false},
      {"no scheme here", false},
      {"1orlith://localhost/", false},  // a scheme begins with a letter
      {" orlith://localhost/", false},
      {"or lith://localhost/", false},
  };
  for (const auto& [uri, allowed] : cases) EXPECT_EQ(protocol::navigation_allowed(uri), allowed) << uri;
}

// Every scheme a page makes up would otherwise stay in memory until the process ends.
TEST(SiteNavigation, SchemesOfRefusedAddressesAreNotKept) {
  // Both functions below have to see this very name, as the last check looks it up in GLib's
  // process-wide table of interned strings.
  const std::string scheme = "made-up-scheme-" + std::to_string(::getpid());
  EXPECT_FALSE(protocol::navigation_allowed(scheme + "://x"));
  EXPECT_FALSE(platform::opens_in_browser(scheme + ":y"));
  // g_quark_try_string returns 0 for a string that is not interned and, unlike
  // g_quark_from_string, does not add it.
  EXPECT_EQ(g_quark_try_string(scheme.c_str()), 0u);
}

// Dot segments are folded here, where the path resolver refuses them: "a/../b/./c.html" becomes
// /b/c.html, and "../../x.html" stops at the root. Existing escapes stay as they are, so
// "a%20b.html" is not escaped twice. The escaped set depends on the part: a backtick becomes %60
// in the path but stays as it is in the query. A byte that is not UTF-8 turns into U+FFFD, written
// %EF%BF%BD.
TEST(SiteStartUrl, ResolvesAndEscapesLikeAUrlParser) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "orlith://localhost/index.html"},
      {".shell/account.html", "orlith://localhost/.shell/account.html"},
      {"apps/my notes/index.html?q=a b\"<>`#top",
       "orlith://localhost/apps/my%20notes/index.html?q=a%20b%22%3C%3E`#top"},
      {"x{y}^`|.html", "orlith://localhost/x%7By%7D%5E%60|.html"},
      {"a/../b/./c.html", "orlith://localhost/b/c.html"},
      {"../../x.html", "orlith://localhost/x.html"},
      {"a/%2e%2E/b.html", "orlith://localhost/b.html"},
      {"a/..", "orlith://localhost/"},
      {"/abs.html", "orlith://localhost/abs.html"},
      {"a%20b.html", "orlith://localhost/a%20b.html"},
      {"\xC3\xBC.html", "orlith://localhost/%C3%BC.html"},
      {"\xFF.html", "orlith://localhost/%EF%BF%BD.html"},
      {"\xE2\x82.html", "orlith://localhost/%EF%BF%BD.html"},  // one replacement for the cut sequence
      {" \tin\ndex.html \x01", "orlith://localhost/index.html"},
      {"", "orlith://localhost/"},
      {"?x=1", "orlith://localhost/?x=1"},
      {"#f g", "orlith://localhost/#f%20g"},
      {"p.html?a#b#c", "orlith://localhost/p.html?a#b#c"},
  };
  for (const auto& [relative, url] : cases) EXPECT_EQ(protocol::start_url(relative), url) << relative;
}

TEST(SiteStartUrl, LeavingTheSiteEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // other suites may have left threads running
  // The statement runs in a child process, and "start url" must match what that child writes to
  // stderr. This input brings its own scheme, the next one its own host.
  EXPECT_DEATH(protocol::start_url("javascript:alert(1)"), "start url");
  EXPECT_DEATH(protocol::start_url("//elsewhere/x.html"), "start url");
}

TEST_F(SitePathTest, StartUrlLeadsBackToTheFile) {
  const std::string url = protocol::start_url("my notes/index.html?x=1");
  char* path = nullptr;
  // G_URI_FLAGS_ENCODED keeps the path as "/my%20notes/index.html". The resolver decodes escapes
  // itself, so a path decoded here would be decoded twice. The query is split off and not asked
  // for.
  ASSERT_TRUE(g_uri_split(url.c_str(), G_URI_FLAGS_ENCODED, nullptr, nullptr, nullptr, nullptr, &path, nullptr, nullptr,
                          nullptr));
  // The caller has to free the string from g_uri_split. Taking ownership before the next ASSERT
  // covers its early return, and path stays usable as long as owned lives.
  const platform::GCharPtr owned(path);
  const auto file = protocol::resolve_site_path(root_, path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->native(), (root_ / "my notes/index.html").native());
}

}  // namespace
