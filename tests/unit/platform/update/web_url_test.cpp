/*
 * Checks how an address from a feed setting is normalised and how its placeholders are then filled
 * in. parse_web_url gives the normalised text or nothing, and fill_placeholders works on plain
 * text without parsing it. The two meet in the braces: normalising percent-encodes them in the
 * path but leaves them in the query, so filling has to know both spellings.
 */
#include "platform/update/web_url.h"

#include <gtest/gtest.h>

namespace {

TEST(WebUrl, FeedAddresses) {
  struct Case {
    const char* in;
    const char* want;  // nullptr: not a valid address
  } cases[] = {
      {"https://", nullptr},
      {"https:///", nullptr},
      {"https://xn--a.com/", nullptr},  // Punycode that does not decode
      {"https://1.2.3.4.5/", nullptr},
      {"https://[1::2::3]/", nullptr},
      {"https://user@/x", nullptr},
      {"https://:443/", nullptr},
      {"https://host:99999/", nullptr},
      {"https://host:abc/", nullptr},
      {"https://ho st/", nullptr},
      {"https://ho<st/", nullptr},
      {"https://ho%20st/", nullptr},
      {"https://ho%2Fst/", nullptr},
      {"https://a%3Ab/", nullptr},
      {"ftp://host/", nullptr},
      {"not a url", nullptr},
      {"https://host", "https://host/"},
      {"https://HoSt.Example:443/a", "https://host.example/a"},
      {"https://host:8443/a", "https://host:8443/a"},
      {"https://host:/a", "https://host/a"},
      {"  https://host/a \n", "https://host/a"},
      {"https://ho\tst/a\nb", "https://host/ab"},
      {"https://127.0.0.1:4443/feed.json", "https://127.0.0.1:4443/feed.json"},
      {"https://[::1]:8/x", "https://[::1]:8/x"},
      {"https://b\xC3\xBC"
       "cher.example/",
       "https://xn--bcher-kva.example/"},
      {"https://host/a b/\"x\"", "https://host/a%20b/%22x%22"},
      {"https://host/{{target}}/{{arch}}?v={{current_version}}#{f}",
       "https://host/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D?v={{current_version}}#{f}"},
      {"https://host/p?q='x'", "https://host/p?q=%27x%27"},
      {"https://host/a/../b/./c", "https://host/b/c"},
      // Slashes and backslashes before the host, backslashes in the path, "%" without hex digits.
      {"https:///example.com/feed", "https://example.com/feed"},
      {"https:\\\\example.com\\feed", "https://example.com/feed"},
      {"https://example.com/%zz", "https://example.com/%zz"},
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"https://[0:0::ffff:1.2.3.4]/", "https://[::ffff:102:304]/"},
      {"https://u:p:q@h/", "https://u:p%3Aq@h/"},
      {"https://\xC3\x9F.de/", "https://xn--zca.de/"},  // nontransitional: not "ss"
  };
  for (const auto& c : cases) {
    // An unexpected refusal turns into "(invalid)" in the comparison below, so the row fails with
    // a readable message instead of reading an empty result.
    auto got = platform::parse_web_url(c.in);
    if (!c.want)
      EXPECT_FALSE(got) << c.in << " gave " << got.value_or("");
    else
      EXPECT_EQ(got.value_or("(invalid)"), c.want) << c.in;
  }
}

// The hex digits of an encoded brace may be in either case, even mixed within one placeholder, but
// the name must match exactly: TARGET, a name with spaces around it and an unknown name stay as
// they are, as do single braces. A placeholder may occur more than once.
TEST(WebUrl, PlaceholdersPlainAndPercentEncoded) {
  const std::map<std::string, std::string> values = {
      {"current_version", "0.4.0"}, {"target", "linux"}, {"arch", "x86_64"}, {"bundle_type", "deb"}};
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"https://h/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}", "https://h/linux/x86_64/0.4.0?k=deb"},
      {"https://h/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d/%7B%7bcurrent_version%7d%7D", "https://h/linux/x86_64/0.4.0"},
      {"https://h/{{target}}{{target}}", "https://h/linuxlinux"},
      {"https://h/{{unknown}}/{{ target }}/%7B%7BTARGET%7D%7D",
       "https://h/{{unknown}}/{{ target }}/%7B%7BTARGET%7D%7D"},
      {"https://h/{target}/%7Btarget%7D", "https://h/{target}/%7Btarget%7D"},
  };
  // Expected texts are complete addresses, so a replacement that also disturbed the text around a
  // placeholder would show.
  for (const auto& c : cases) EXPECT_EQ(platform::fill_placeholders(c.in, values), c.want) << c.in;
  // A value is encoded so that it cannot add structure to the address.
  EXPECT_EQ(platform::fill_placeholders("https://h/{{v}}", {{"v", "1/2?x#y z"}}), "https://h/1%2F2%3Fx%23y%20z");
}

}  // namespace
