#pragma once
// Build settings of the account: the web site's base address (https, no trailing "/") and the
// fixed prefix of the tokens it hands out. Set with the CMake cache variables
// ORLITH_WEBSITE_URL and ORLITH_TOKEN_PREFIX.
#include <string>
#include <string_view>

namespace account {

inline constexpr std::string_view kWebsiteUrl = ORLITH_WEBSITE_URL;
inline constexpr std::string_view kTokenPrefix = ORLITH_TOKEN_PREFIX;

// The host part of a base URL ("https://host[:port]" with an optional path); the whole text
// when it has no scheme.
std::string host_of(std::string_view base_url);

}  // namespace account
