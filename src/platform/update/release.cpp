/*
 * Turns a feed's JSON answer into a ReleaseCheck for one running version and one list of keys. The
 * version and the optional texts are checked first, then the comparison decides whether the
 * package part is looked at. platform_keys() and machine_arch() build names of the form under
 * which packages are filed. The signature is only carried along here, not verified.
 */
#include "platform/update/release.h"

#include <sys/utsname.h>

#include <nlohmann/json.hpp>

#include "platform/json.h"
#include "platform/update/web_url.h"

namespace platform {
namespace {

using nlohmann::json;

// An optional text member: absent and null give "", any other type is an error.
Result<std::string> optional_text(const json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::string();
  if (!it->is_string()) return Error{std::string("the release's ") + key + " is not a text"};
  return it->get<std::string>();
}

Status package_from(const json& entry, Release& out) {
  if (!entry.is_object()) return Error{"the release's package entry is not an object"};
  auto url = entry.find("url");
  if (url == entry.end() || !url->is_string()) return Error{"the release has no package address"};
  auto address = parse_web_url(url->get<std::string>());
  if (!address) return Error{"the release's package address is not a valid URL"};
  auto sig = entry.find("signature");
  if (sig == entry.end() || !sig->is_string() || sig->get<std::string>().empty())
    return Error{"the release has no signature"};
  // Set only after both members have passed, so a refused entry leaves the release's package
  // fields untouched.
  out.url = *address;
  out.signature = sig->get<std::string>();
  return ok_status();
}

}  // namespace

std::vector<std::string> platform_keys(std::string_view os, std::string_view arch, std::string_view kind) {
  // linux, x86_64 and deb give linux-x86_64-deb, then linux-x86_64. The order matters:
  // read_release() takes the first match and names the last key in its error.
  const std::string base = std::string(os) + "-" + std::string(arch);
  return {base + "-" + std::string(kind), base};
}

Result<ReleaseCheck> read_release(std::string_view document, const Version& running,
                                  const std::vector<std::string>& keys) {
  // A text that does not parse becomes null, which the next check refuses along with arrays and
  // bare values.
  const json doc = parse_json(document, JsonRules<json>::later_wins()).value_or(nullptr);
  if (!doc.is_object()) return Error{"the feed's answer is not a release document"};
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return Error{"the release has no version"};
  ReleaseCheck out;
  out.release.version_text = version->get<std::string>();
  auto parsed = Version::parse(out.release.version_text);
  if (!parsed) return Error{"the release version " + out.release.version_text + " is not a semantic version"};
  out.release.version = *parsed;
  auto notes = optional_text(doc, "notes");
  if (!notes) return Error{notes.error()};
  auto date = optional_text(doc, "pub_date");
  if (!date) return Error{date.error()};
  out.release.notes = notes.value();
  out.release.pub_date = date.value();
  // Build metadata does not count, so 1.2.0+2 is not newer than 1.2.0+1.
  out.newer = compare(*parsed, running) > 0;
  // The package is not read in this case: url and signature stay empty, and their absence from the
  // feed is no error.
  if (!out.newer) return out;

  if (auto platforms = doc.find("platforms"); platforms != doc.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return Error{"the release's platforms are not an object"};
    // The first key found decides, even when its entry is refused: there is no falling back to the
    // broader key.
    for (const auto& key : keys)
      if (auto entry = platforms->find(key); entry != platforms->end()) {
        if (auto s = package_from(*entry, out.release); !s) return Error{s.error()};
        return out;
      }
    return Error{"the release has no package for " + (keys.empty() ? std::string("this system") : keys.back())};
  }
  if (auto s = package_from(doc, out.release); !s) return Error{s.error()};
  return out;
}

std::string machine_arch() {
  utsname u{};
  if (::uname(&u) != 0) return "unknown";
  const std::string m = u.machine;
  // Several kernel names share one feed name: i586 becomes i686, and armv7l becomes armv7 below.
  if (m == "i386" || m == "i486" || m == "i586" || m == "i686") return "i686";
  if (m.starts_with("armv7")) return "armv7";
  if (m == "arm64") return "aarch64";
  return m;
}

}  // namespace platform
