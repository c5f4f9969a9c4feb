/*
 * Checks complete answers to site requests: status, headers in order, and body. The fixture writes
 * a small folder, builds a site from it with two configured headers, and sends requests through
 * one helper that also passes the built-in page. Tests may add files after the site is built,
 * since answers reflect the folder as it is at the time of the request. Expected headers are the
 * configured ones followed by those the answer adds, and the order counts.
 */
#include "protocol/site.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using test_support::TempDir;
using test_support::write_text;

// Differs from the text of .shell/account.html in the folder, so the body shows which of the two
// was served.
constexpr std::string_view kBuiltin = "<!doctype html><title>built in</title>";

// What a served .js file adds after the configured headers. Other kinds of file differ in
// Content-Type, and the 404, 500 and built-in answers do not carry this set.
const Headers kFileHeaders = {
    {"Content-Type", "text/javascript; charset=utf-8"},
    {"X-Content-Type-Options", "nosniff"},
    {"Cache-Control", "no-cache"},
};

// Takes the first list by value, so appending leaves the caller's list, often site_.headers,
// unchanged.
Headers concat(Headers a, const Headers& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SiteAnswerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_text(root() / "index.html", "<p>home</p>");
    // The explicit length keeps the zero byte inside the body; without it the string would end
    // after "let a", at 5 bytes instead of 10.
    write_text(root() / "app.js", std::string("let a\0= 1;", 10));
    write_text(root() / ".shell/account.html", "the app's own copy");
    // Cache-Control is chosen to collide with the one added to file answers. These two headers
    // take positions 0 and 1, which is why tests read the Content-Type at position 2.
    site_ = protocol::make_site(root(), {{"Cache-Control", "max-age=60"}, {"X-Frame-Options", "DENY"}});
  }
  fs::path root() const { return folder_.path(); }
  platform::SchemeAnswer get(std::string_view path, std::string_view method = "GET") const {
    return protocol::answer_site_request(site_, method, path, kBuiltin);
  }

  TempDir folder_{"site"};
  protocol::Site site_;
};

TEST(SiteHeaders, SkipsWhatTheHttpLayerWouldRefuse) {
  EXPECT_TRUE(protocol::valid_header_name("X-Custom_Name.1!#$%&'*+^`|~"));
  for (const char* bad : {"", "Bad Name", "Bad:Name", "Bad\tName", "Caf\xC3\xA9", "(x)", "a\"b", "a/b"})
    EXPECT_FALSE(protocol::valid_header_name(bad)) << bad;
  EXPECT_TRUE(protocol::valid_header_value(""));
  EXPECT_TRUE(protocol::valid_header_value("a, b; q=\"1\"\tand caf\xC3\xA9"));
  // The last value needs its length of 3, or the view would stop at the zero byte and hold just
  // "a", a valid value.
  for (std::string_view bad : {std::string_view("a\r\nSet-Cookie: x"), std::string_view("a\nb"),
                               std::string_view("a\rb"), std::string_view("a\0b", 3)})
    EXPECT_FALSE(protocol::valid_header_value(bad));

  // "Bad Name" falls for its name and the first "A" for the line break in its value. The second
  // "A" survives, and the given order is kept, not sorted.
  const auto site = protocol::make_site("/r", {{"B", "2"}, {"Bad Name", "x"}, {"A", "1\r\nX: y"}, {"A", "3"}});
  EXPECT_EQ(site.root, "/r");
  EXPECT_EQ(site.headers, (Headers{{"B", "2"}, {"A", "3"}}));
}

TEST_F(SiteAnswerTest, FileAnswerAppendsFixedHeadersAfterConfiguredOnes) {
  const auto answer = get("/app.js");
  EXPECT_EQ(answer.status, 200);
  // A configured Cache-Control is not replaced: both go out, configured first.
  EXPECT_EQ(answer.headers, concat(site_.headers, kFileHeaders));
  EXPECT_EQ(answer.body, std::string("let a\0= 1;", 10));

  // The method does not restrict access to a file: POST gets the same body as GET.
  const auto other = get("/app.js", "POST");
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body, answer.body);
}

TEST_F(SiteAnswerTest, HeadKeepsHeadersAndDropsOnlyTheFileBody) {
  const auto file = get("/app.js", "HEAD");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.headers, concat(site_.headers, kFileHeaders));
  EXPECT_EQ(file.body, "");

  // The 404 text and the built-in page are sent in full even for HEAD; only a file's body is left
  // out.
  const auto missing = get("/missing.js", "HEAD");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "Not found");

  const auto builtin = get("/.shell/account.html", "HEAD");
  EXPECT_EQ(builtin.status, 200);
  EXPECT_EQ(builtin.body, kBuiltin);
}

TEST_F(SiteAnswerTest, RootAndQueryServeIndex) {
  for (const char* path : {"", "/", "/index.html?x=1#y"}) {
    const auto answer = get(path);
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_EQ(answer.body, "<p>home</p>") << path;
    EXPECT_EQ(answer.headers.at(2), (std::pair<std::string, std::string>{"Content-Type", "text/html; charset=utf-8"}));
  }
}

// "/../app.js" is a 404 although app.js exists, and the answer does not tell a refused path from a
// missing file.
TEST_F(SiteAnswerTest, UnresolvedPathIsNotFound) {
  for (const char* path : {"/missing.js", "/%FF", "/../app.js", "/sub/"}) {
    const auto answer = get(path);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_EQ(answer.headers, concat(site_.headers, {{"Content-Type", "text/plain; charset=utf-8"}})) << path;
    EXPECT_EQ(answer.body, "Not found") << path;
  }
}

TEST_F(SiteAnswerTest, BuiltinPageShadowsTheAppFolderOnlyWhenWrittenExactly) {
  for (const char* method : {"GET", "POST"}) {
    const auto answer = get("/.shell/account.html", method);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers, concat(site_.headers, {{"Content-Type", "text/html; charset=utf-8"}}));
    EXPECT_EQ(answer.body, kBuiltin);
  }
  // Any other spelling goes to the app folder.
  EXPECT_EQ(get("/%2Eshell/account.html").body, "the app's own copy");
  // The resolver drops the empty segment, so this reaches the copy on disk.
  EXPECT_EQ(get("//.shell/account.html").body, "the app's own copy");
}

TEST_F(SiteAnswerTest, UnreadableFileIsServerErrorWithSiteHeadersOnly) {
  std::vector<std::string> paths;
  // A regular file by its metadata whose reading fails, even for root: this process's memory
  // at address 0 is never mapped.
  if (::access("/proc/self/mem", R_OK) == 0) {
    fs::create_symlink("/proc/self/mem", root() / "mem.js");
    paths.push_back("/mem.js");
  }
  // Root can read a file whatever its permission bits say, so this case works only for other
  // users.
  if (::geteuid() != 0) {
    write_text(root() / "locked.js", "secret");
    fs::permissions(root() / "locked.js", fs::perms::none);
    paths.push_back("/locked.js");
  }
  if (paths.empty()) GTEST_SKIP() << "no way to make a read fail here";
  for (const auto& path : paths) {
    for (const char* method : {"GET", "HEAD"}) {
      const auto answer = get(path, method);
      EXPECT_EQ(answer.status, 500) << path;
      // Not even a Content-Type is added, for GET and HEAD alike.
      EXPECT_EQ(answer.headers, site_.headers) << path;
      EXPECT_EQ(answer.body, "") << path;
    }
  }
}

TEST_F(SiteAnswerTest, LargeFileArrivesWhole) {
  constexpr size_t kSize = 64u << 20;
  {
    // The enclosing block closes the stream, so everything is on file before the request. Seeking
    // past the end leaves gaps that read as zeros, so a 64 MiB file needs just three short writes.
    std::ofstream out(root() / "big.wasm", std::ios::binary);
    out << "head";
    out.seekp(kSize / 2);
    out << "middle";
    // Four bytes before the end, so that "tail" brings the file to exactly kSize.
    out.seekp(kSize - 4);
    out << "tail";
  }
  const auto answer = get("/big.wasm");
  ASSERT_EQ(answer.status, 200);
  // A wrong size ends the test here; substr throws if its start lies beyond the end of a shorter
  // body.
  ASSERT_EQ(answer.body.size(), kSize);
  EXPECT_EQ(answer.body.substr(0, 4), "head");
  EXPECT_EQ(answer.body.substr(kSize / 2, 6), "middle");
  EXPECT_EQ(answer.body.substr(kSize - 4), "tail");
  EXPECT_EQ(answer.headers.at(2).second, "application/wasm");
}

// Files under /proc report a size of 0 but yield text when read, so a body sized from the metadata
// alone would come out empty.
TEST_F(SiteAnswerTest, FileTheKernelSizesAsEmptyIsReadToTheEnd) {
  if (!fs::is_regular_file("/proc/self/status")) GTEST_SKIP() << "no /proc";
  fs::create_symlink("/proc/self/status", root() / "status.txt");
  const auto answer = get("/status.txt");
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("Pid:"), std::string::npos);
}

}  // namespace
