// shell.json: any bytes give a configuration without crashing, and a configuration written back
// as JSON reads to the same value, so nothing the reader accepts is lost or changed on the way.
#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "protocol/site.h"
#include "shell/shell_config.h"

namespace {

nlohmann::ordered_json as_json(const shell::ShellConfig& c) {
  nlohmann::ordered_json j = {{"app", c.app}, {"name", c.name}, {"version", c.version}, {"suite", c.suite}};
  j["headers"] = nlohmann::ordered_json::object();
  for (const auto& [name, value] : c.headers) j["headers"][name] = value;
  j["account"] = c.account ? nlohmann::ordered_json(*c.account) : nlohmann::ordered_json();
  if (c.updates)
    j["updates"] = {{"endpoint", c.updates->endpoint}, {"pubkey", c.updates->pubkey}, {"auto", c.updates->auto_check}};
  return j;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto config = shell::parse_shell_config(fuzz::text(data, size));
  FUZZ_CHECK(shell::parse_shell_config(as_json(config).dump()) == config);

  const auto flags = shell::make_shell_flags(config).script;
  FUZZ_CHECK(flags == std::string("window.__oxShellFlags=Object.freeze({account:") +
                          (config.account == false ? "false" : "true") + ",suite:" + (config.suite ? "true" : "false") +
                          "});");

  // The site sends only headers the HTTP layer takes, in ascending byte order of their names.
  const auto site = protocol::make_site("/srv/app", shell::site_headers(config));
  for (std::size_t i = 0; i < site.headers.size(); ++i) {
    FUZZ_CHECK(protocol::valid_header_name(site.headers[i].first));
    FUZZ_CHECK(protocol::valid_header_value(site.headers[i].second));
    FUZZ_CHECK(i == 0 || site.headers[i - 1].first < site.headers[i].first);
  }
  return 0;
}
