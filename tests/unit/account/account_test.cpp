/*
 * Checks the account code without a site or a keyring: plain values go in, and the returned text,
 * JSON or state is compared. Most tests run a table of cases through a single function, with the
 * failing input printed where that helps. The environment is replaced by a lookup over a map, and
 * HTTP answers are built by hand. The last test works on account objects instead, because sign-in
 * attempts depend on the calls made before.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "account/account.h"
#include "account/keyring.h"
#include "account/settings.h"
#include "account/site_client.h"

namespace {

using account::AccountStatus;
using nlohmann::json;

// The lookup holds its own copy of the map, so it stays usable after the argument is gone. A
// variable that is not in the map gives no value, which differs from one set to the empty string;
// the device name cases rely on that difference.
account::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The sources are asked in the order COMPUTERNAME, HOSTNAME, host file. Characters outside the
// accepted set are dropped first and the rest is cut to 40, so "_ _", 39 times b, an accented
// letter and "cd" leave the 39 b and the c. When nothing remains, the name stands without
// brackets.
TEST(ClientName, DeviceNameSourceAndFilter) {
  const std::string sixty(60, 'a');
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> host_file;
    std::string want;
  } cases[] = {
      {{}, "  my_host.local \n", "Plans (myhost.local)"},
      {{{"HOSTNAME", "box-1"}}, "file", "Plans (box-1)"},
      {{{"COMPUTERNAME", "pc"}, {"HOSTNAME", "box"}}, "file", "Plans (pc)"},
      // set but empty still wins, and leaves the name alone
      {{{"COMPUTERNAME", ""}, {"HOSTNAME", "box"}}, "file", "Plans"},
      // not valid UTF-8: passed over
      {{{"COMPUTERNAME", "\xff\xfe"}, {"HOSTNAME", "box"}}, "file", "Plans (box)"},
      {{{"HOSTNAME", sixty}}, std::nullopt, "Plans (" + std::string(40, 'a') + ")"},
      // dropped characters do not count towards the 40
      {{{"HOSTNAME", "_ _" + std::string(39, 'b') + "\xc3\xa9" + "cd"}}, std::nullopt,
       "Plans (" + std::string(39, 'b') + "c)"},
      {{{"HOSTNAME", "__ @@ \xc3\xa9"}}, std::nullopt, "Plans"},
      {{}, std::nullopt, "Plans"},
  };
  for (const auto& c : cases) EXPECT_EQ(account::client_name("Plans", env_of(c.env), c.host_file), c.want);
}

// Whole strings are compared, so a changed order of members fails as surely as a changed value.
// Unset members are written as null rather than left out.
TEST(StatusJson, SevenMembersInFixedOrder) {
  AccountStatus waiting = account::status_of("waiting");
  waiting.code = "AB12-CD34";
  waiting.verification_uri = "https://orlith.app/device";
  waiting.expires_at = 1767225600;
  AccountStatus in = account::status_of("signed_in");
  // The user object is passed through as it is: its null name stays null in the text.
  in.user = json{{"email", "a@b.c"}, {"name", nullptr}};
  struct Case {
    AccountStatus status;
    std::string want;
  } cases[] = {
      {account::signed_out("denied", "The sign-in was turned down on the website."),
       R"({"state":"signed_out","user":null,"code":null,"verificationUri":null,"expiresAt":null,"reason":"denied","message":"The sign-in was turned down on the website."})"},
      {account::status_of("unknown"),
       R"({"state":"unknown","user":null,"code":null,"verificationUri":null,"expiresAt":null,"reason":null,"message":null})"},
      {waiting,
       R"({"state":"waiting","user":null,"code":"AB12-CD34","verificationUri":"https://orlith.app/device","expiresAt":1767225600,"reason":null,"message":null})"},
      {in,
       R"({"state":"signed_in","user":{"email":"a@b.c","name":null},"code":null,"verificationUri":null,"expiresAt":null,"reason":null,"message":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(account::account_status_json(c.status), c.want);
}

// Only a JSON number written as a non-negative whole number that fits 64 bits counts.
// 18446744073709551615 is the largest; one more no longer fits and is read by the parser as a
// floating-point number, as 5.0 and 1e2 are, so it gives no value.
TEST(AnswerReading, IntegerRule) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"5", 5},       {"0", 0},           {"18446744073709551615", 18446744073709551615ull},
      {"5.0", {}},    {"2.5", {}},        {"-1", {}},
      {"-10", {}},    {"\"3\"", {}},      {"18446744073709551616", {}},
      {"null", {}},   {"true", {}},       {"1e2", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(account::json_integer(json::parse(c.text)), c.want) << c.text;
}

// With a whole-number interval the new pause is the larger of that interval and the old pause plus
// one: pause 5 with interval 3 gives 6, with interval 30 gives 30. The pause therefore grows even
// when the site names a shorter one. An interval of another type is treated as absent.
TEST(AnswerReading, SlowDownPause) {
  struct Case {
    std::uint64_t pause;
    const char* body;
    std::uint64_t want;
  } cases[] = {
      {5, R"({"code":"slow_down"})", 10},
      {5, R"({"code":"slow_down","interval":3})", 6},
      {5, R"({"code":"slow_down","interval":30})", 30},
      {5, R"({"code":"slow_down","interval":2.5})", 10},
      {5, R"({"code":"slow_down","interval":"30"})", 10},
      {1, R"({"interval":0})", 2},
      {5, "null", 10},
  };
  for (const auto& c : cases) EXPECT_EQ(account::slow_down_pause(c.pause, json::parse(c.body)), c.want) << c.body;
}

TEST(AnswerReading, MalformedBodiesReadAsNull) {
  using platform::http::Response;
  // The status is 200 throughout, so a null result can only come from the body or from its read
  // error.
  auto body = [](std::string text, std::optional<std::string> error = std::nullopt) {
    Response r;
    r.status = 200;
    r.body = std::move(text);
    r.body_error = std::move(error);
    return account::read_json_body(r);
  };
  EXPECT_EQ(body(R"({"data":{"device_code":"d"}})")["data"]["device_code"], "d");
  EXPECT_TRUE(body("not json").is_null());
  // The text here is valid JSON; the read error alone makes the result null.
  EXPECT_TRUE(body("{\"a\":1}", "the answer body is larger than 10485760 bytes").is_null());
  EXPECT_TRUE(body(R"({"a":1,)").is_null());
  // one JSON form only: no byte-order mark, no NUL byte, nothing after the value
  EXPECT_TRUE(body("\xEF\xBB\xBF{\"data\":{\"device_code\":\"d\"}}").is_null());
  // The explicit length of 12 keeps the NUL byte after the 11 characters of JSON; without it the
  // string would end before the NUL and the case would test nothing.
  EXPECT_TRUE(body(std::string("{\"data\":{}}\0", 12)).is_null());
  EXPECT_TRUE(body(R"({"data":{}} {})").is_null());
  // nesting far beyond any answer of the site is refused rather than written back later
  EXPECT_TRUE(body(std::string(100000, '[') + std::string(100000, ']')).is_null());
  EXPECT_FALSE(body(std::string(100, '[') + std::string(100, ']')).is_null());
  // an account answer of 11 MiB cannot be JSON for us; a sync answer of that size can
  std::string big = "[\"" + std::string(11 * 1024 * 1024, 'x') + "\"]";
  // The size limit belongs to read_json_body, not to the parser beneath it: the same text passes
  // parse_json_body.
  EXPECT_TRUE(body(big).is_null());
  EXPECT_TRUE(account::parse_json_body(big).is_array());

  // Reading a member of something that is not an object gives null instead of throwing, so lookups
  // can be chained on any answer. A code that is not a string counts as no code.
  const json odd = json::parse(R"({"data":[1],"code":5,"message":"m"})");
  EXPECT_TRUE(account::member(account::member(odd, "data"), "device_code").is_null());
  EXPECT_TRUE(account::member(json(nullptr), "data").is_null());
  EXPECT_EQ(account::answer_code(odd), std::nullopt);
  EXPECT_EQ(account::answer_code(json::parse(R"({"code":"token_expired"})")), "token_expired");
}

// The site's address must be followed by a boundary such as the slash, or by the end. A bare
// prefix comparison would accept orlith.app.evil.example and orlith.appx. The scheme has to match
// as well.
TEST(SiteAddresses, VerificationAddressMustLieOnTheSite) {
  const std::string base = "https://orlith.app";
  struct Case {
    const char* uri;
    bool on_site;
  } cases[] = {
      {"https://orlith.app", true},
      {"https://orlith.app/device?code=AB12", true},
      {"https://orlith.app.evil.example/device", false},
      {"https://orlith.appx/device", false},
      {"http://orlith.app/device", false},
      {"https://evil.example/https://orlith.app/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(account::lies_on_site(c.uri, base), c.on_site) << c.uri;
  EXPECT_EQ(account::host_of("https://orlith.app"), "orlith.app");
  // User name, port and path are all left out of the host.
  EXPECT_EQ(account::host_of("https://user@orlith.app:8443/base"), "orlith.app");
}

// The prefix on its own already counts, and its case matters. The test takes the prefix from the
// constant, so it holds when that changes, as long as it is longer than three characters.
TEST(Keyring, TokenPrefixTest) {
  const std::string p(account::kTokenPrefix);
  EXPECT_TRUE(account::token_counts(p));
  EXPECT_TRUE(account::token_counts(p + "abc"));
  EXPECT_FALSE(account::token_counts(p.substr(0, 3)));
  EXPECT_FALSE(account::token_counts("xyz_abc"));
  std::string upper = p;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A prefix without lower-case letters would be unchanged here and rightly accepted, so the check
  // runs only when the case really differs.
  if (upper != p) {
    EXPECT_FALSE(account::token_counts(upper + "abc"));
  }
  EXPECT_FALSE(account::token_counts(""));
}

// Starting a new attempt makes the earlier number stale, which lets work begun for an old sign-in
// find out that it has been replaced. The last constructor argument decides whether the starting
// state is "unknown" or "off".
TEST(AccountState, AttemptsAndStartingStatus) {
  account::Account on("https://orlith.app", "org.orlith.desktop", "Plans", true);
  account::Account off("https://orlith.app", "org.orlith.desktop", "Plans", false);
  EXPECT_EQ(on.status_snapshot().state, "unknown");
  EXPECT_EQ(off.status_snapshot().state, "off");
  EXPECT_EQ(on.host(), "orlith.app");
  const auto first = on.next_attempt();
  EXPECT_TRUE(on.is_current_attempt(first));
  const auto second = on.next_attempt();
  EXPECT_FALSE(on.is_current_attempt(first));
  EXPECT_TRUE(on.is_current_attempt(second));
}

}  // namespace
