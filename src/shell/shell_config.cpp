/*
 * Turns shell.json into a ShellConfig and derives the site headers and the flags script from it.
 * Parser events drive a small state machine: a stack of open containers and the last name seen
 * decide which slot the next value fills, and each callback stores the value or refuses it. A
 * refusal or a syntax fault ends the parse, and the half-filled result is dropped for defaults
 * plus a message. Objects and positional arrays share the same member tables, so a member's place
 * in its table matters as much as its name.
 */
#include "shell/shell_config.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "config/names.h"
#include "platform/file_read.h"
#include "platform/json.h"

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
  Extra,  // an array element past the last member
};

struct Member {
  std::string_view name;
  Slot slot;
  std::string_view expected;  // what its value must be, in words for a person
};

// Each table is in the order in which the array form gives the members.
constexpr std::array<Member, 7> kConfigMembers{{{"app", Slot::App, "a string"},
                                                {"name", Slot::Name, "a string"},
                                                {"version", Slot::Version, "a string"},
                                                {"headers", Slot::Headers, "an object"},
                                                {"suite", Slot::Suite, "true or false"},
                                                {"account", Slot::Account, "true, false or null"},
                                                {"updates", Slot::Updates, "an object, an array or null"}}};
constexpr std::array<Member, 3> kUpdateMembers{{{"endpoint", Slot::Endpoint, "a string"},
                                                {"pubkey", Slot::Pubkey, "a string"},
                                                {"auto", Slot::Auto, "true or false"}}};

// The member of a slot as a person names it ("updates.auto"), and what its value must be.
std::pair<std::string, std::string_view> member_of(Slot slot) {
  // Members of the update table get the "updates." prefix; a slot found in neither table gives an
  // empty pair.
  for (const Member& m : kConfigMembers)
    if (m.slot == slot) return {std::string(m.name), m.expected};
  for (const Member& m : kUpdateMembers)
    if (m.slot == slot) return {"updates." + std::string(m.name), m.expected};
  return {};
}

enum class Kind { ConfigObject, ConfigArray, HeaderMap, UpdateObject, UpdateArray, Skipped };

// One open array or object.
struct Frame {
  Kind kind;
  std::size_t next = 0;  // array forms: index of the next element
  unsigned seen = 0;     // object forms: one bit per member already given
};

// Reads shell.json from the parser's events in one pass; any callback that returns false stops
// the parse, and the caller then discards everything read. problem() then says why.
class ConfigReader final : public nlohmann::json_sax<json> {
 public:
  ShellConfig& config() { return config_; }
  const std::string& problem() const { return problem_; }

  // For account and updates, null leaves the same state as omitting the member. In the array form
  // it also serves to step over a position, since next_slot has already moved on.
  bool null() override {
    const Slot slot = next_slot();
    switch (slot) {
      case Slot::Account:
        config_.account.reset();
        return true;
      case Slot::Updates:
        config_.updates.reset();
        return true;
      case Slot::Skip:
        return true;
      default:
        return wrong(slot);
    }
  }

  bool boolean(bool value) override {
    const Slot slot = next_slot();
    switch (slot) {
      case Slot::Suite:
        config_.suite = value;
        return true;
      case Slot::Account:
        config_.account = value;
        return true;
      case Slot::Auto:
        // The optional updates holds a value here: this slot comes up only inside an update
        // container, and start_object or start_array fills the optional before opening one. The
        // endpoint and pubkey cases rest on the same order.
        config_.updates->auto_check = value;
        return true;
      case Slot::Skip:
        return true;
      default:
        return wrong(slot);
    }
  }

  // No member takes a number or binary value, so these pass only in a place that is being skipped.
  bool number_integer(number_integer_t) override { return skipped(); }
  bool number_unsigned(number_unsigned_t) override { return skipped(); }
  bool number_float(number_float_t, const string_t&) override { return skipped(); }
  bool binary(binary_t&) override { return skipped(); }

  bool string(string_t& value) override {
    const Slot slot = next_slot();
    switch (slot) {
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
        // A header name given twice keeps its last value, unlike a repeated config member, which
        // is refused.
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
        return wrong(slot);
    }
  }

  bool start_object(std::size_t) override {
    const Slot slot = next_slot();
    switch (slot) {
      case Slot::Root:
        return open(Kind::ConfigObject);
      case Slot::Headers:
        return open(Kind::HeaderMap);
      case Slot::Updates:
        // Even an empty container leaves updates set, with default fields, which differs from null
        // or an absent member.
        config_.updates.emplace();
        return open(Kind::UpdateObject);
      case Slot::Skip:
        return open(Kind::Skipped);
      default:
        return wrong(slot);
    }
  }

  bool start_array(std::size_t) override {
    const Slot slot = next_slot();
    switch (slot) {
      case Slot::Root:
        return open(Kind::ConfigArray);
      case Slot::Updates:
        config_.updates.emplace();
        return open(Kind::UpdateArray);
      case Slot::Skip:
        return open(Kind::Skipped);
      default:
        return wrong(slot);
    }
  }

  bool key(string_t& name) override {
    // A name is reported only inside an open object, so the stack is not empty here.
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

  bool parse_error(std::size_t, const std::string&, const json::exception&) override { return false; }

 private:
  bool open(Kind kind) {
    stack_.push_back(Frame{kind});
    return true;
  }

  bool close() {
    // pending_ may now be stale, which does no harm: an enclosing object reports a new name before
    // its next value, and an enclosing array goes by its index.
    stack_.pop_back();
    return true;
  }

  bool skipped() {
    // next_slot advances the index of an array form, so each callback must call it exactly once
    // per value.
    const Slot slot = next_slot();
    return slot == Slot::Skip || wrong(slot);
  }

  // Says what the value in this slot must be; always false.
  bool wrong(Slot slot) {
    if (slot == Slot::Root) {
      problem_ = "must hold a JSON object or array";
    } else if (slot == Slot::Extra) {
      // The Extra slot comes only from the two array forms, so a top frame that is not the update
      // array is the config array.
      problem_ = stack_.back().kind == Kind::UpdateArray ? "\"updates\" as an array has more than three elements"
                                                         : "the array has more than seven elements";
    } else if (slot == Slot::HeaderValue) {
      problem_ = "each value in \"headers\" must be a string (\"" + header_name_ + "\" is not)";
    } else {
      // For {"updates":{"auto":1}} the slot is Auto, and the text becomes "updates.auto" must be
      // true or false.
      const auto [member, expected] = member_of(slot);
      problem_ = "\"" + member + "\" must be " + std::string(expected);
    }
    return false;
  }

  template <std::size_t N>
  bool take_member(Frame& top, const std::array<Member, N>& members, const std::string& name) {
    // The table index doubles as the bit number: "version" is at index 2 and sets bit 4, so a
    // second "version" in the same object finds that bit set and is refused.
    for (std::size_t i = 0; i < N; ++i) {
      if (members[i].name != name) continue;
      const unsigned bit = 1u << i;
      if (top.seen & bit) {
        problem_ = "\"" + member_of(members[i].slot).first + "\" is given twice";
        return false;
      }
      top.seen |= bit;
      pending_ = members[i].slot;
      return true;
    }
    // An unknown name is accepted and its whole value ignored, so a file with additional members
    // still loads. It sets no bit, so it may be repeated.
    pending_ = Slot::Skip;
    return true;
  }

  template <std::size_t N>
  static Slot element(Frame& top, const std::array<Member, N>& members) {
    // Elements map to members by position. In the config array the first string goes to app and
    // next becomes 1; after seven elements next stays at 7 and a further one gets Extra. A shorter
    // array leaves the remaining members at their defaults.
    return top.next < N ? members[top.next++].slot : Slot::Extra;
  }

  // The slot of the value that the parser reports now.
  Slot next_slot() {
    // With no container open, the value can only be the outermost one.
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
  // Set by key() and read by the value that follows it; it has no meaning inside array forms.
  Slot pending_ = Slot::Root;
  // Kept from key() until the value arrives, both as the map key and for the message in wrong().
  std::string header_name_;
  std::string problem_;
};

std::string fault_text(const platform::JsonStop& stop) {
  switch (stop.fault) {
    case platform::JsonFault::ByteOrderMark:
      return "begins with a byte-order mark, which JSON does not allow";
    case platform::JsonFault::TooDeep:
      return "nests arrays and objects deeper than " + std::to_string(kMaxDepth) + " levels";
    case platform::JsonFault::OutOfRange:
      return "holds a number too large to read (at byte " + std::to_string(stop.at) + ")";
    default:
      return "is not valid JSON (at byte " + std::to_string(stop.at) + ")";
  }
}

std::string read_error_text(int error) {
  switch (error) {
    // These codes are told apart because their general system texts would say less about what is
    // wrong with the file.
    case EINVAL:
      return "is not a regular file";
    case EISDIR:
      return "is a folder";
    case EFBIG:
      // Shifting right by 20 turns bytes into whole MiB.
      return "is larger than " + std::to_string(platform::kStateFileLimit >> 20) + " MiB";
    default:
      return "cannot be read (" + std::string(std::strerror(error)) + ")";
  }
}

}  // namespace

ShellConfig parse_shell_config(std::string_view bytes, std::string* problem) {
  ConfigReader reader;
  const platform::JsonStop stop = platform::read_json_events<json>(bytes, kMaxDepth, reader);
  if (stop.fault == platform::JsonFault::None) return std::move(reader.config());
  // Refused means that a callback returned false, and those set problem_ first; the other faults
  // come from the reader itself and are worded from its stop record.
  if (problem) *problem = stop.fault == platform::JsonFault::Refused ? reader.problem() : fault_text(stop);
  // A fresh object, so members read before the fault do not leak into the result.
  return {};
}

std::optional<std::filesystem::path> shell_config_path(const std::filesystem::path& app_root) {
  // The parent of the folder itself: "/srv/app/" and "/srv/app/." both lie in "/srv".
  std::string root = app_root.native();
  // Strips one character per round: "/srv/app/./" becomes "/srv/app/.", then "/srv/app/", then
  // "/srv/app". From "/." only the dot goes, and the size check keeps the last "/", so the root
  // folder is still recognised below.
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
  // A relative root such as "app" has an empty parent, which gives plain "shell.json", looked up
  // in the current directory.
  return std::filesystem::path(root).parent_path() / "shell.json";
}

ShellConfig read_shell_config(const std::filesystem::path& app_root, std::string* problem) {
  const auto path = shell_config_path(app_root);
  if (!path) return {};
  const auto file = platform::read_state_file(*path);
  std::string what;
  ShellConfig config;
  // ENOTDIR means that part of the path is not a folder, so the file cannot exist there either.
  if (file.error == ENOENT || file.error == ENOTDIR) return {};  // no file is the usual case: nothing to say
  if (file.error)
    what = read_error_text(file.error);
  else
    config = parse_shell_config(file.data, &what);
  // what is still empty after a successful parse, so problem is left untouched then. On any fault
  // config holds the defaults, as the message says.
  if (problem && !what.empty()) *problem = path->string() + ": " + what + "; using the default settings";
  return config;
}

std::filesystem::path find_app_root(const std::filesystem::path& resource_dir, const char* env_value) {
  std::filesystem::path candidate = resource_dir / "app";
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing, so the search
  // goes on to the next choice.
  if (std::filesystem::is_regular_file(candidate / "index.html", ec)) return candidate;
  // Only a null pointer counts as unset: an empty variable gives an empty path, for which
  // shell_config_path finds no file.
  if (env_value) return std::filesystem::path(env_value);
  return candidate;
}

std::vector<std::pair<std::string, std::string>> site_headers(const ShellConfig& config) {
  // The map iterates in key order, which gives the ascending order of the result.
  return {config.headers.begin(), config.headers.end()};
}

ShellFlags make_shell_flags(const ShellConfig& config) {
  std::string script = std::string("window.") + config::kShellFlagsName + "=Object.freeze({account:";
  // An unset optional does not equal false, so a missing or null account yields true. A default
  // config therefore gives {account:true,suite:false}.
  script += config.account == false ? "false" : "true";
  script += ",suite:";
  script += config.suite ? "true" : "false";
  script += "});";
  return {std::move(script)};
}

}  // namespace shell
