#pragma once
// Semantic versions (SemVer 2.0.0): parsing and precedence, pre-release identifiers included and
// build metadata ignored for precedence.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers, empty for a release
  std::string build;             // build metadata, kept but never compared

  // The strict grammar: no leading zeros in numbers, no empty identifiers, no "v" prefix.
  static std::optional<Version> parse(std::string_view text);
  std::string text() const;
};

// Precedence: numbers first; a pre-release sorts before its release; identifiers compare
// numerically when both are numeric, numeric before alphanumeric, otherwise in ASCII order;
// a longer list wins when all earlier identifiers are equal.
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace platform
