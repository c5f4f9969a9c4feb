#pragma once
// The release document of an update feed, and the keys it files packages under.
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/update/semver.h"

namespace platform {

struct Release {
  Version version;
  std::string version_text;  // as the feed wrote it
  std::string notes, pub_date;
  std::string url, signature;  // the package for this system
};

// The keys of `platforms` for this system, most specific first: "<os>-<arch>-<kind>", then
// "<os>-<arch>".
std::vector<std::string> platform_keys(std::string_view os, std::string_view arch, std::string_view kind);

// Reads the document: `version` (a semantic version), optional `notes` and `pub_date` texts,
// and either `url` and `signature` or `platforms` holding them by key. The package is needed
// only when the release is newer than `running`; `newer` says whether it is.
struct ReleaseCheck {
  bool newer = false;
  Release release;
};
Result<ReleaseCheck> read_release(std::string_view document, const Version& running,
                                  const std::vector<std::string>& keys);

// The processor architecture as feeds name it: x86_64, aarch64, i686, armv7, or the kernel's name.
std::string machine_arch();

}  // namespace platform
