// The app site: a request path names a regular file lexically under the app root or nothing,
// the answer to it has the site's form, and only the allowed schemes pass the navigation rule.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "platform/text.h"
#include "protocol/site.h"
#include "protocol/site_path.h"

namespace {

namespace fs = std::filesystem;

// Must be set before the first input, since check_answer builds its static site from it once, on
// its first call.
fs::path g_root;

// Makes the parent folders first, since an ofstream creates none. The unnamed stream closes at the
// end of its statement, so the content is written out before anything reads the file.
void put(const fs::path& file, std::string_view content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

// An app folder with the shapes the rules treat apart: nested index pages, a folder without
// one, a non-ASCII name, hidden names, links inside and out of the root, and a file beside it.
void make_fixture() {
  std::string pattern = (fs::temp_directory_path() / "orlith-site-fuzz-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  // Taken after mkdtemp has written the real name over the X's. It is static so that the exit
  // handler, which captures nothing, can name it, and it is built before the handler is
  // registered, so it still exists when the handler runs.
  static const fs::path top = pattern;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(top, ec);
  });
  g_root = top / "app";
  put(top / "secret.txt", "outside");
  put(g_root / "index.html", "<p>root</p>");
  put(g_root / "a.js", "a");
  put(g_root / "sub" / "index.html", "<p>sub</p>");
  put(g_root / "sub" / "b.CSS", "b");
  put(g_root / "sub" / "deeper" / "c.tar.gz", "c");
  put(g_root / ".shell" / "account.html", "shadow");
  put(g_root / ".hidden", "h");
  put(g_root / "\xC3\xBC.txt", "u");
  fs::create_directories(g_root / "empty");
  fs::create_symlink("a.js", g_root / "link.js");
  // A relative link target is read from the folder holding the link, so this one leads to
  // top/secret.txt, outside the root.
  fs::create_symlink("../secret.txt", g_root / "out.txt");
  fs::create_symlink("sub", g_root / "linkdir");
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Judges a path by its spelling: link.js is held to the rules under its own name, and stat then
// follows it to a.js. The slash added to the root keeps a sibling such as app2 from matching.
void check_resolved(const fs::path& file) {
  const std::string root = g_root.string() + "/";
  const std::string& text = file.native();
  FUZZ_CHECK(text.starts_with(root));
  std::string_view rest = std::string_view(text).substr(root.size());
  FUZZ_CHECK(platform::is_utf8(rest));
  // The explicit length 3 makes the NUL one of the characters searched for.
  FUZZ_CHECK(rest.find_first_of(std::string_view("\\:\0", 3)) == std::string_view::npos);
  // The bound is <= so that an empty last part is seen: "sub/" has size 4, the second round starts
  // at 4 and finds nothing there, which fails the check.
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t end = std::min(rest.find('/', start), rest.size());
    const std::string_view part = rest.substr(start, end - start);
    FUZZ_CHECK(!part.empty() && part != "." && part != "..");
    start = end + 1;
  }
  struct stat st {};
  FUZZ_CHECK(::stat(text.c_str(), &st) == 0 && S_ISREG(st.st_mode));
  FUZZ_CHECK(!protocol::content_type_for(file).empty());
}

void check_answer(std::string_view method, std::string_view path) {
  static const protocol::Site site = protocol::make_site(g_root, {{"X-Site", "1"}, {"Cache-Control", "max-age=1"}});
  constexpr std::string_view kBuiltin = "built-in page";
  const auto answer = protocol::answer_site_request(site, method, path, kBuiltin);
  FUZZ_CHECK(answer.headers.size() >= site.headers.size());
  // Reads as many answer headers as the site has, so the size check has to come first.
  FUZZ_CHECK(std::equal(site.headers.begin(), site.headers.end(), answer.headers.begin()));

  // "/a.js?v=1" becomes "/a.js", and "?x" becomes empty and then "/".
  std::string_view bare = path.substr(0, path.find_first_of("?#"));
  if (bare.empty()) bare = "/";
  if (bare == protocol::kBuiltinAccountPath) {
    FUZZ_CHECK(answer.status == 200 && answer.body == kBuiltin);
    return;
  }
  const auto file = protocol::resolve_site_path(g_root, bare);
  if (!file) {
    FUZZ_CHECK(answer.status == 404 && answer.body == "Not found");
    return;
  }
  FUZZ_CHECK(answer.status == 200);
  // The answer's own three headers follow the site's, content type first.
  FUZZ_CHECK(answer.headers.size() == site.headers.size() + 3);
  FUZZ_CHECK(answer.headers[site.headers.size()].second == protocol::content_type_for(*file));
  FUZZ_CHECK(answer.body == (method == "HEAD" ? std::string() : read(*file)));
}

void check_navigation(std::string_view uri) {
  if (!protocol::navigation_allowed(uri)) return;
  std::string scheme(uri.substr(0, uri.find(':')));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool local_scheme = scheme == protocol::kSiteScheme || scheme == "about" || scheme == "blob" || scheme == "data";
  FUZZ_CHECK(local_scheme || scheme == "http" || scheme == "https");
  if (!local_scheme) {
    std::string lower(uri);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FUZZ_CHECK(lower.find("orlith.localhost") != std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_fixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader input(data, size);
  static constexpr std::string_view kMethods[] = {"GET", "HEAD", "POST", "OPTIONS"};
  // A first byte of 5 gives 5 % 4 = 1, HEAD.
  const std::string_view method = kMethods[input.byte() % 4];
  const std::string path(input.rest());

  // Here the path keeps any "?" or "#", which check_answer cuts off before it resolves.
  if (const auto file = protocol::resolve_site_path(g_root, path)) check_resolved(*file);
  check_answer(method, path);
  check_navigation(path);
  return 0;
}
