#pragma once
// The shell's configuration: the app root, the optional shell.json beside it, the extra headers
// it gives the app site and the shell-flags script derived from it. Read once at start; the shell
// never writes shell.json.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// The `updates` member of shell.json; whether it names a usable feed is decided by its user.
struct UpdateConfig {
  std::string endpoint;
  std::string pubkey;
  bool auto_check = false;  // `auto` in the file
  bool operator==(const UpdateConfig&) const = default;
};

struct ShellConfig {
  std::string app, name, version;
  std::map<std::string, std::string> headers;  // ascending byte order of names
  bool suite = false;
  std::optional<bool> account;  // not set / true / false; sign-in is on unless false
  std::optional<UpdateConfig> updates;
  bool operator==(const ShellConfig&) const = default;
};

// Parses the bytes of shell.json. Any error anywhere, also a late one, gives all defaults: a
// broken file must never stop the shell from starting. `problem`, when given, is then told what
// is wrong, for a person: the member and what it must be, or where the text stops being JSON.
ShellConfig parse_shell_config(std::string_view bytes, std::string* problem = nullptr);

// shell.json lies beside the app root, in its parent folder; an app root without a parent ("" or
// "/") has no such file.
std::optional<std::filesystem::path> shell_config_path(const std::filesystem::path& app_root);

// Reads shell.json beside the app root whole, as a regular file of bounded size; a missing or
// unreadable file gives all defaults. `problem`, when given, is told in one line what was wrong
// with a file that is there (its path, the fault, and that defaults are used); a missing file is
// no problem.
ShellConfig read_shell_config(const std::filesystem::path& app_root, std::string* problem = nullptr);

// The installed "app" folder wins when it holds an index.html; otherwise `env_value`
// (ORLITH_DESKTOP_ROOT, nullptr when unset) is taken unchecked; otherwise the installed folder
// all the same. `resource_dir` is empty when the framework cannot tell.
std::filesystem::path find_app_root(const std::filesystem::path& resource_dir, const char* env_value);

// The extra response headers of the app site, in ascending byte order of their names.
std::vector<std::pair<std::string, std::string>> site_headers(const ShellConfig& config);

// The script that tells pages which shell features are on; added before the bridge script.
struct ShellFlags {
  std::string script;
};

ShellFlags make_shell_flags(const ShellConfig& config);

}  // namespace shell
