#include "shell/shell_config.h"

#include <glib.h>

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/file_read.h"
#include "platform/gobject.h"
#include "platform/state_json.h"

namespace shell {
namespace {

using json = nlohmann::json;

// Arrays and objects, the outermost value included.
constexpr std::size_t kMaxDepth = 128;

// Where the next value goes.
enum class Slot {
  Root,
  App,
  Name,
  Version,
  Headers,
  Suite,
  Account,
  Updates,
  HeaderValue,
  Endpoint,
  Pubkey,
  Auto,
  Skip,   // a member of another name, or anything inside one
  Error,  // an array element past the last member
};

struct Member {
  std::string_view name;
  Slot slot;
};

// Each table is in the order in which the array form gives the members.
constexpr std::array<Member, 7> kConfigMembers{{{"app", Slot::App},
                                                {"name", Slot::Name},
                                                {"version", Slot::Version},
                                                {"headers", Slot::Headers},
                                                {"suite", Slot::Suite},
                                                {"account", Slot::Account},
                                                {"updates", Slot::Updates}}};
constexpr std::array<Member, 3> kUpdateMembers{
    {{"endpoint", Slot::Endpoint}, {"pubkey", Slot::Pubkey}, {"auto", Slot::Auto}}};

enum class Kind { ConfigObject, ConfigArray, HeaderMap, UpdateObject, UpdateArray, Skipped };

// One open array or object.
struct Frame {
  Kind kind;
  std::size_t next = 0;  // array forms: index of the next element
  unsigned seen = 0;     // object forms: one bit per member already given
};

// Reads shell.json from the parser's events in one pass; any callback that returns false stops
// the parse, and the caller then discards everything read.
class ConfigReader final : public nlohmann::json_sax<json> {
 public:
  ShellConfig& config() { return config_; }

  bool null() override {
    switch (next_slot()) {
      case Slot::Account:
        config_.account.reset();
        return true;
      case Slot::Updates:
        config_.updates.reset();
        return true;
      case Slot::Skip:
        return true;
      default:
        return false;
    }
  }

  bool boolean(bool value) override {
    switch (next_slot()) {
      case Slot::Suite:
        config_.suite = value;
        return true;
      case Slot::Account:
        config_.account = value;
        return true;
      case Slot::Auto:
        config_.updates->auto_check = value;
        return true;
      case Slot::Skip:
        return true;
      default:
        return false;
    }
  }

  bool number_integer(number_integer_t) override { return next_slot() == Slot::Skip; }
  bool number_unsigned(number_unsigned_t) override { return next_slot() == Slot::Skip; }
  bool number_float(number_float_t, const string_t&) override { return next_slot() == Slot::Skip; }
  bool binary(binary_t&) override { return next_slot() == Slot::Skip; }

  bool string(string_t& value) override {
    switch (next_slot()) {
      case Slot::App:
        config_.app = std::move(value);
        return true;
      case Slot::Name:
        config_.name = std::move(value);
        return true;
      case Slot::Version:
        config_.version = std::move(value);
        return true;
      case Slot::HeaderValue:
        config_.headers[header_name_] = std::move(value);
        return true;
      case Slot::Endpoint:
        config_.updates->endpoint = std::move(value);
        return true;
      case Slot::Pubkey:
        config_.updates->pubkey = std::move(value);
        return true;
      case Slot::Skip:
        return true;
      default:
        return false;
    }
  }

  bool start_object(std::size_t) override {
    if (stack_.size() >= kMaxDepth) return false;
    switch (next_slot()) {
      case Slot::Root:
        return open(Kind::ConfigObject);
      case Slot::Headers:
        return open(Kind::HeaderMap);
      case Slot::Updates:
        config_.updates.emplace();
        return open(Kind::UpdateObject);
      case Slot::Skip:
        return open(Kind::Skipped);
      default:
        return false;
    }
  }

  bool start_array(std::size_t) override {
    if (stack_.size() >= kMaxDepth) return false;
    switch (next_slot()) {
      case Slot::Root:
        return open(Kind::ConfigArray);
      case Slot::Updates:
        config_.updates.emplace();
        return open(Kind::UpdateArray);
      case Slot::Skip:
        return open(Kind::Skipped);
      default:
        return false;
    }
  }

  bool key(string_t& name) override {
    Frame& top = stack_.back();
    switch (top.kind) {
      case Kind::ConfigObject:
        return take_member(top, kConfigMembers, name);
      case Kind::UpdateObject:
        return take_member(top, kUpdateMembers, name);
      case Kind::HeaderMap:
        header_name_ = std::move(name);
        pending_ = Slot::HeaderValue;
        return true;
      default:  // a skipped object: its names do not matter
        pending_ = Slot::Skip;
        return true;
    }
  }

  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open(Kind kind) {
    stack_.push_back(Frame{kind});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  template <std::size_t N>
  bool take_member(Frame& top, const std::array<Member, N>& members, const std::string& name) {
    for (std::size_t i = 0; i < N; ++i) {
      if (members[i].name != name) continue;
      const unsigned bit = 1u << i;
      if (top.seen & bit) return false;  // a member given twice
      top.seen |= bit;
      pending_ = members[i].slot;
      return true;
    }
    pending_ = Slot::Skip;
    return true;
  }

  template <std::size_t N>
  static Slot element(Frame& top, const std::array<Member, N>& members) {
    return top.next < N ? members[top.next++].slot : Slot::Error;
  }

  // The slot of the value that the parser reports now.
  Slot next_slot() {
    if (stack_.empty()) return Slot::Root;
    Frame& top = stack_.back();
    switch (top.kind) {
      case Kind::ConfigArray:
        return element(top, kConfigMembers);
      case Kind::UpdateArray:
        return element(top, kUpdateMembers);
      case Kind::Skipped:
        return Slot::Skip;
      default:
        return pending_;  // an object: the slot its last name chose
    }
  }

  ShellConfig config_;
  std::vector<Frame> stack_;
  Slot pending_ = Slot::Root;
  std::string header_name_;
};

}  // namespace

ShellConfig parse_shell_config(std::string_view bytes) {
  // A byte-order mark or a NUL byte makes the file invalid JSON; the parser would misread both.
  if (!platform::parsable_json_text(bytes)) return {};
  ConfigReader reader;
  try {
    if (!json::sax_parse(bytes.begin(), bytes.end(), &reader, json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false))
      return {};
  } catch (const json::exception&) {
    return {};
  }
  return std::move(reader.config());
}

std::optional<std::filesystem::path> shell_config_path(const std::filesystem::path& app_root) {
  // The parent of the folder itself: "/srv/app/" and "/srv/app/." both lie in "/srv".
  std::string root = app_root.native();
  while (root.size() > 1) {
    if (root.back() == '/') {
      root.pop_back();
    } else if (root.ends_with("/.")) {
      root.pop_back();
    } else {
      break;
    }
  }
  if (root.empty() || root == "/") return std::nullopt;
  return std::filesystem::path(root).parent_path() / "shell.json";
}

ShellConfig read_shell_config(const std::filesystem::path& app_root) {
  const auto path = shell_config_path(app_root);
  if (!path) return {};
  const auto file = platform::read_whole_file(path->string(), false);
  if (file.error) return {};
  return parse_shell_config(file.data);
}

std::filesystem::path find_app_root(const std::filesystem::path& resource_dir, const char* env_value) {
  std::filesystem::path candidate = resource_dir / "app";
  std::error_code ec;
  if (std::filesystem::is_regular_file(candidate / "index.html", ec)) return candidate;
  if (env_value) return std::filesystem::path(env_value);
  return candidate;
}

std::vector<std::pair<std::string, std::string>> site_headers(const ShellConfig& config) {
  return {config.headers.begin(), config.headers.end()};
}

ShellFlags make_shell_flags(const ShellConfig& config) {
  std::string script = "window.__oxShellFlags=Object.freeze({account:";
  script += config.account == false ? "false" : "true";
  script += ",suite:";
  script += config.suite ? "true" : "false";
  script += "});";
  return {std::move(script)};
}

}  // namespace shell
