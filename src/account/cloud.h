#pragma once
// The rules of the cloud proxy that need no site: which paths reach the sync API, which header
// values count, and the frame the page gets back.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ipc.h"
#include "platform/net/http_client.h"
#include "platform/result.h"

namespace account {

inline constexpr std::size_t kSyncBodyLimit = 200 * 1024 * 1024;

// A header value counts only when every byte is a tab or lies in 0x20..0x7E.
bool header_value_ok(std::string_view value);
std::optional<std::string> present_header(const platform::IpcCall& call, std::string_view name);
std::optional<std::string> read_content_type_header(const platform::IpcCall& call);
std::string default_content_type(const std::optional<std::string>& value);

// Every byte in "!".."~".
bool path_is_visible_ascii(std::string_view path);
// The sync API and the profile, with nothing that could step outside them.
bool cloud_path_allowed(std::string_view path);

// The four answer headers copied to the page, as compact JSON in ascending key order.
std::string copied_headers_json(const platform::http::Response& answer);
// u16 status, u32 header length, the header JSON, the body; all big-endian; reserved once.
std::string cloud_reply_frame(long status, const std::string& headers_json, const std::string& body);

platform::Error not_signed_in_error(const std::string& host);

}  // namespace account
