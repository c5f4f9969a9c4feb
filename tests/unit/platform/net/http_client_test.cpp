/*
 * Checks the three pure functions that decide whether a request goes through a proxy: the match of
 * a host against a no-proxy list, the validity test for a proxy address, and the choice among the
 * environment variables. The tests are tables of input and wanted result. The choice reads
 * variables through a lookup function, so env_of can stand a map in for the real environment and
 * the outcome does not depend on the machine.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/net/http_client.h"

namespace {

using platform::http::choose_proxy;
using platform::http::no_proxy_matches;
using platform::http::valid_proxy_address;

// The map is captured by value, so the lookup stays valid after the argument is gone. A name not
// in the map gives nullopt, while a variable set to an empty string gives that empty string, and
// the choice table uses both.
platform::http::Env env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(NoProxy, MatchesHostsDomainsAndAddresses) {
  struct Case {
    const char* list;
    const char* host;
    bool direct;
  } cases[] = {
      {"*", "orlith.app", true},
      {"orlith.app", "orlith.app", true},
      {"ORLITH.app", "orlith.APP", true},
      {"example.org, orlith.app ", "orlith.app", true},
      {".orlith.app", "orlith.app", true},
      {"orlith.app", "api.orlith.app", true},
      {"orlith.app", "notorlith.app", false},
      {"app", "orlith.app", true},
      {"orlith.app:443", "orlith.app", true},
      {"orlith.ap", "orlith.app", false},
      {"", "orlith.app", false},
      {",,", "orlith.app", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.0/8", "127.1.2.3", true},
      {"10.0.0.0/8", "127.1.2.3", false},
      {"::1", "[::1]", true},
      {"127.0.0.1", "localhost", false},
  };
  for (const auto& c : cases) EXPECT_EQ(no_proxy_matches(c.list, c.host), c.direct) << c.list << " / " << c.host;
}

TEST(ProxyAddress, ValidOnlyForProxySchemesWithAHost) {
  struct Case {
    const char* address;
    bool valid;
  } cases[] = {
      {"http://127.0.0.1:3128", true}, {"127.0.0.1:3128", true},  {"proxy.example", true},
      {"https://proxy.example", true}, {"socks5h://p:1080", true}, {"ftp://proxy.example", false},
      {"", false},                     {"::not a proxy::", false}, {" http://p", false},
      {"http://", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_proxy_address(c.address), c.valid) << c.address;
}

// Neighbouring rows pin the order pair by pair: ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy,
// HTTP_PROXY, http_proxy. In the last row no_proxy would match the host, but NO_PROXY is set and
// so decides alone.
TEST(ProxyChoice, FollowsTheOrderOfTheVariables) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::optional<std::string> proxy;
  } cases[] = {
      {{}, std::nullopt},
      {{{"http_proxy", "http://h"}}, "http://h"},
      {{{"HTTP_PROXY", "http://H"}, {"http_proxy", "http://h"}}, "http://H"},
      {{{"https_proxy", "http://s"}, {"HTTP_PROXY", "http://H"}}, "http://s"},
      {{{"HTTPS_PROXY", "http://S"}, {"https_proxy", "http://s"}}, "http://S"},
      {{{"all_proxy", "http://a"}, {"HTTPS_PROXY", "http://S"}}, "http://a"},
      {{{"ALL_PROXY", "http://A"}, {"all_proxy", "http://a"}}, "http://A"},
      // a set but invalid value is passed over, also an empty one
      {{{"ALL_PROXY", "bad proxy"}, {"all_proxy", ""}, {"HTTPS_PROXY", "http://S"}}, "http://S"},
      // NO_PROXY wins over every proxy; no_proxy counts only without NO_PROXY
      {{{"HTTPS_PROXY", "http://S"}, {"NO_PROXY", "orlith.app"}}, std::nullopt},
      {{{"HTTPS_PROXY", "http://S"}, {"no_proxy", "orlith.app"}}, std::nullopt},
      {{{"HTTPS_PROXY", "http://S"}, {"NO_PROXY", "other.example"}, {"no_proxy", "orlith.app"}}, "http://S"},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& [k, v] : c.vars) label += k + "=" + v + " ";
    EXPECT_EQ(choose_proxy(env_of(c.vars), "orlith.app"), c.proxy) << label;
  }
}

}  // namespace
