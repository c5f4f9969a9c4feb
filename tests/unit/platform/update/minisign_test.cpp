// Signatures made by the minisign program itself, in a temporary folder at test time.
#include "platform/update/minisign.h"

#include "platform/gobject.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using test_support::read_text;
using test_support::TempDir;

std::string b64(const std::string& s) {
  char* out = g_base64_encode(reinterpret_cast<const guchar*>(s.data()), s.size());
  std::string text(out);
  g_free(out);
  return text;
}

// Each test gets a fresh folder with two key pairs and three signatures of the same data: hashed
// and legacy by k, and one by the other key. The tests then differ only in what they combine or
// damage.
class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test meets missing files.
    if (!platform::GCharPtr(g_find_program_in_path("minisign")))
      GTEST_SKIP() << "minisign not installed (scripts/deps.sh)";
    keygen("k");
    keygen("other");
    test_support::write_text(dir / "data", data);
    sign("k", "data", "hashed.sig", {"-t", "release 0.5.0"});
    sign("k", "data", "legacy.sig", {"-l"});
    sign("other", "data", "other.sig", {});
  }

  void run(std::vector<std::string> argv) {
    // The raw pointers point into argv's strings, so argv must not change from here on. The list
    // needs a closing null pointer.
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    gint status = 0;
    ASSERT_TRUE(g_spawn_sync(nullptr, raw.data(), nullptr,
                             GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                             nullptr, nullptr, nullptr, nullptr, &status, nullptr));
    // The spawn succeeding only means that the program started; its exit status has to be checked
    // separately.
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << argv[1];
  }
  void keygen(const std::string& name) {
    // -W makes a key without a password, since a prompt would have nobody to answer it.
    run({"minisign", "-G", "-W", "-f", "-p", dir / (name + ".pub"), "-s", dir / (name + ".sec")});
  }
  void sign(const std::string& key, const std::string& file, const std::string& sig, std::vector<std::string> extra) {
    std::vector<std::string> argv = {"minisign", "-S", "-s", dir / (key + ".sec"), "-m", dir / file, "-x", dir / sig};
    argv.insert(argv.end(), extra.begin(), extra.end());
    run(argv);
  }
  std::string text(const std::string& name) { return read_text(dir.path() / name); }
  // The key line of a public key file (its second line).
  std::string key_line(const std::string& name) {
    // For a file of two lines, start is the first character after the first newline, and the
    // length runs up to the next one, leaving the newline out.
    const auto t = text(name);
    const auto start = t.find('\n') + 1;
    return t.substr(start, t.find('\n', start) - start);
  }

  TempDir dir{"minisign"};
  // The length is given because the text contains a NUL: 13 characters, the NUL, 10 more and the
  // newline make 25. Without it the string would end after "package bytes".
  std::string data = std::string("package bytes\0with a NUL\n", 25);
};

TEST_F(Minisign, GoodSignaturesInEveryForm) {
  auto key = platform::minisign::parse_public_key(text("k.pub"));
  ASSERT_TRUE(key) << key.error().message;
  auto hashed = platform::minisign::parse_signature(text("hashed.sig"));
  ASSERT_TRUE(hashed) << hashed.error().message;
  EXPECT_TRUE(hashed.value().prehashed);
  EXPECT_EQ(hashed.value().trusted_comment, "release 0.5.0");
  auto legacy = platform::minisign::parse_signature(text("legacy.sig"));
  ASSERT_TRUE(legacy) << legacy.error().message;
  EXPECT_FALSE(legacy.value().prehashed);

  // The key as its line, its file, or base64 of the file; the signature as its file or base64.
  // The way `base64` wraps its output: 76 characters a line.
  auto wrapped = [](std::string t) {
    // Each step is 77, the 76 characters plus the newline just put in. A text of 160 characters
    // gets newlines at 76 and 153.
    for (size_t at = 76; at < t.size(); at += 77) t.insert(at, "\n");
    return t + "\n";
  };
  // Three forms of the key against five of the signature: all fifteen pairs must verify.
  for (const auto& k : {key_line("k.pub"), text("k.pub"), b64(text("k.pub"))})
    for (const auto& s : {text("hashed.sig"), b64(text("hashed.sig")), text("legacy.sig"), b64(text("legacy.sig")),
                          wrapped(b64(text("hashed.sig")))}) {
      auto v = platform::minisign::verify_texts(k, s, data);
      EXPECT_TRUE(v) << v.error().message;
    }

  // The hash of a prehashed signature taken in pieces, as a download arrives.
  platform::minisign::Prehash pieces;
  // One byte at a time is the finest split there is; the hash must not depend on where the pieces
  // end.
  for (char c : data) pieces.update(std::string_view(&c, 1));
  const auto hash = pieces.final();
  auto v = platform::minisign::verify_prehashed(key.value(), hashed.value(), hash);
  EXPECT_TRUE(v) << v.error().message;
  // A legacy signature covers the data itself and not its hash, so it must be refused here even
  // though key and data are right.
  EXPECT_FALSE(platform::minisign::verify_prehashed(key.value(), legacy.value(), hash));
}

// Each case damages one thing and leaves the rest valid, and the exact error text shows which
// check refused it.
TEST_F(Minisign, RefusedSignatures) {
  const auto key = b64(text("k.pub"));
  auto tampered_comment = [&](const std::string& sig) {
    auto t = text(sig);
    // The leading newline keeps the search from stopping inside "untrusted comment: " on the first
    // line. The pattern is 18 characters long, so the x lands at the start of the comment:
    // "release 0.5.0" becomes "xrelease 0.5.0".
    const auto at = t.find("\ntrusted comment: ") + 18;
    return t.insert(at, "x");
  };
  std::string flipped = data;
  // Changes one bit and keeps the length: the k of "package" becomes j.
  flipped[3] ^= 1;
  struct Case {
    const char* name;
    std::string key, sig, data;
    const char* error;
  } cases[] = {
      {"another key", key, b64(text("other.sig")), data, "the package was signed with another key"},
      {"tampered data, hashed", key, b64(text("hashed.sig")), flipped, "the package does not match its signature"},
      {"tampered data, legacy", key, b64(text("legacy.sig")), flipped, "the package does not match its signature"},
      {"truncated data", key, b64(text("hashed.sig")), data.substr(0, data.size() - 1),
       "the package does not match its signature"},
      {"tampered comment, hashed", key, b64(tampered_comment("hashed.sig")), data,
       "the signature's trusted comment was altered"},
      {"tampered comment, legacy", key, tampered_comment("legacy.sig"), data,
       "the signature's trusted comment was altered"},
      {"key is not base64", "not a key", b64(text("hashed.sig")), data, "the public key is not a minisign public key"},
      {"key of another length", b64("short"), b64(text("hashed.sig")), data,
       "the public key is not a minisign public key"},
      {"signature is not one", key, b64("untrusted comment: x\nnope\n"), data,
       "the signature is not a minisign signature"},
      {"signature is empty", key, "", data, "the signature is not a minisign signature"},
  };
  for (const auto& c : cases) {
    auto v = platform::minisign::verify_texts(c.key, c.sig, c.data);
    // Stops at a case that wrongly verifies, because there would be no error to read on the next
    // line.
    ASSERT_FALSE(v) << c.name;
    EXPECT_EQ(v.error().message, c.error) << c.name;
  }
}

}  // namespace
