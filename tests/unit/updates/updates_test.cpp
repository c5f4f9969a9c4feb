/*
 * Checks how the updater's settings are decided and kept: which feed configuration is usable, how
 * the stored choice is parsed and written, and how the two combine into the automatic setting and
 * its status text. The first tests call the parsing functions on plain strings. The later ones
 * build the state with make_updates, change it through set_auto and compare the answer, the file
 * and the value in memory. The last test runs as one sequence on a single file, so its steps
 * depend on their order.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <optional>

#include "test_support.h"
#include "updates/updates.h"

namespace {

using test_support::TempDir;
using updates::UpdateConfig;

TEST(UpdatesFeed, KeptOnlyWithExactHttpsAndAKeyThatIsNotBlank) {
  struct Case {
    const char* endpoint;
    const char* pubkey;
    bool kept;
  } cases[] = {
      {"https://feed.test/x", "KEY", true},
      {"https://", "KEY", true},  // the address itself is checked by the check, not here
      {"HTTPS://feed.test/x", "KEY", false},
      {"Https://feed.test/x", "KEY", false},
      {"http://feed.test/x", "KEY", false},
      {" https://feed.test/x", "KEY", false},
      {"https:/feed.test", "KEY", false},
      {"https://feed.test/x", "", false},
      {"https://feed.test/x", " \t\r\n\v\f", false},
      {"https://feed.test/x", "\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9", false},
      {"https://feed.test/x", "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80", false},
      {"https://feed.test/x", "\xE2\x80\x8B", true},  // zero-width space is not White_Space
      {"https://feed.test/x", "\xC2\xA0 K \xE3\x80\x80", true},
  };
  for (const auto& c : cases) {
    auto feed = updates::usable_feed(UpdateConfig{c.endpoint, c.pubkey, true});
    EXPECT_EQ(feed.has_value(), c.kept) << c.endpoint << " / " << c.pubkey;
  }
  // Without a configuration there is no feed either.
  EXPECT_FALSE(updates::usable_feed(std::nullopt));
}

// Trimming only decides whether a key is blank; the feed keeps the key with its spaces and line
// break.
TEST(UpdatesFeed, KeyKeptAsWritten) {
  auto feed = updates::usable_feed(UpdateConfig{"https://f.test", "  RWQ key \n", false});
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->pubkey, "  RWQ key \n");
  EXPECT_EQ(updates::trim_white_space("\xE2\x80\x80 a b\xC2\x85"), "a b");
  EXPECT_EQ(updates::trim_white_space("\xC2"), "\xC2");  // a cut sequence is not white space
}

// The choice is read from an object with "auto" or from an array of exactly one element. Only a
// real boolean counts. A repeated key, text after the value, a byte order mark or a cut document
// gives no choice, the same result as an empty file.
TEST(UpdatesPrefs, BothFormsAndTheirFailures) {
  struct Case {
    const char* bytes;
    std::optional<bool> want;
  } cases[] = {
      {R"({"auto":true})", true},
      {R"({"auto":false})", false},
      {" \n{ \"auto\" : true }\r\n\t", true},
      {R"({"auto":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"other":[1,{"auto":false}],"auto":true})", true},
      {R"({"auto":true,"auto":false})", std::nullopt},
      {R"({"auto":"true"})", std::nullopt},
      {R"({"auto":1})", std::nullopt},
      {"[true]", true},
      {"[false]", false},
      {"[null]", std::nullopt},
      {"[]", std::nullopt},
      {"[true,false]", std::nullopt},
      {"[\"true\"]", std::nullopt},
      {"[{\"auto\":true,\"auto\":true}]", std::nullopt},
      {"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {R"({"auto":true} x)", std::nullopt},
      {R"({"auto":true}{})", std::nullopt},
      {"\xEF\xBB\xBF{\"auto\":true}", std::nullopt},
      {R"({"auto":true)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(updates::read_prefs(c.bytes), c.want) << c.bytes;
}

TEST(UpdatesPrefs, WrittenBytesExactly) {
  EXPECT_EQ(updates::prefs_bytes(true), "{\"auto\":true}");
  // {"auto":false} is 14 bytes, so no line break or space may follow it.
  EXPECT_EQ(updates::prefs_bytes(false).size(), 14u);
  EXPECT_EQ(updates::read_prefs(updates::prefs_bytes(false)), false);
}

// Without a feed the result is false whatever is stored. With one, the stored choice wins, and the
// feed's default applies only where nothing is stored.
TEST(UpdatesAuto, FeedDefaultChoiceAndNoFeed) {
  struct Case {
    bool has_feed, feed_auto;
    std::optional<bool> stored;
    bool want;
    const char* status;
  } cases[] = {
      {false, true, true, false, R"({"available":false,"auto":false})"},
      {false, false, std::nullopt, false, R"({"available":false,"auto":false})"},
      {true, true, std::nullopt, true, R"({"available":true,"auto":true})"},
      {true, false, std::nullopt, false, R"({"available":true,"auto":false})"},
      {true, false, true, true, R"({"available":true,"auto":true})"},
      {true, true, false, false, R"({"available":true,"auto":false})"},
  };
  for (const auto& c : cases) {
    std::optional<UpdateConfig> cfg;
    if (c.has_feed) cfg = UpdateConfig{"https://f.test", "K", c.feed_auto};
    auto up = updates::make_updates(cfg, std::nullopt);
    // Set directly, since these rows have no file to read a choice from.
    up->prefs = c.stored;
    EXPECT_EQ(updates::auto_enabled(*up), c.want);
    EXPECT_EQ(updates::status_json(*up), c.status);
  }
}

TEST(UpdatesFile, ReadAtStartAndRewrittenWholeOnEachChoice) {
  TempDir dir("updates");
  const auto file = dir.path() / "sub" / "deeper" / "updates.json";
  // The default is true, so the false stored first below can only come from the choice.
  const std::optional<UpdateConfig> feed = UpdateConfig{"https://f.test", "K", true};

  // No file yet: the feed's default; the folders are made on the first write.
  auto up = updates::make_updates(feed, file);
  EXPECT_EQ(up->prefs, std::nullopt);
  EXPECT_EQ(updates::set_auto(*up, false), R"({"available":true,"auto":false})");
  EXPECT_EQ(test_support::read_text(file), R"({"auto":false})");
  EXPECT_EQ(updates::set_auto(*up, true), R"({"available":true,"auto":true})");
  EXPECT_EQ(test_support::read_text(file), R"({"auto":true})");

  // A replaced file keeps its mode and leaves no temporary file beside it.
  ::chmod(file.c_str(), 0600);
  updates::set_auto(*up, false);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);

  // A new state made from the same path acts like the next start of the program: the choice comes
  // from the file.
  EXPECT_EQ(updates::make_updates(feed, file)->prefs, false);
  // The array form is accepted on reading, although set_auto writes the object form.
  test_support::write_text(file, "[true]");
  EXPECT_EQ(updates::make_updates(feed, file)->prefs, true);

  // Without a feed the choice is still stored and written, and the answer says false twice.
  auto none = updates::make_updates(std::nullopt, file);
  EXPECT_EQ(updates::set_auto(*none, true), R"({"available":false,"auto":false})");
  EXPECT_EQ(test_support::read_text(file), R"({"auto":true})");

  // A folder that cannot be made: the choice holds in memory, the answer is the same.
  test_support::write_text(dir.path() / "blocker", "");
  // "blocker" is a regular file, so no folder can be made at its path and the write must fail.
  auto blocked = updates::make_updates(feed, dir.path() / "blocker" / "updates.json");
  EXPECT_EQ(updates::set_auto(*blocked, false), R"({"available":true,"auto":false})");
  EXPECT_FALSE(updates::auto_enabled(*blocked));
}

}  // namespace
