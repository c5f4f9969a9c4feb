// The x-ox-path header of writeFile: a decoded path is UTF-8 text, and the bridge's encoding
// (the URI-component encoding of the page's path) is reversed exactly.
#include <string>

#include "files/file_ops.h"
#include "fuzz_check.h"
#include "platform/text.h"

namespace {

// What encodeURIComponent leaves alone; every other byte of the UTF-8 text is escaped.
std::string encode_uri_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
        std::string_view("-_.!~*'()").find(ch) != std::string_view::npos) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);

  if (const auto path = files::decode_ox_path(input)) {
    FUZZ_CHECK(platform::is_utf8(*path));
    for (const char c : input) FUZZ_CHECK(c == '\t' || (c >= 0x20 && c <= 0x7E));
    FUZZ_CHECK(files::decode_ox_path(encode_uri_component(*path)) == path);
  }

  // Whatever text a page names, the header the bridge makes of it decodes back to that text;
  // only a NUL byte, which names no file, is refused.
  const std::string page_path = platform::utf8_lossy(input);
  const auto decoded = files::decode_ox_path(encode_uri_component(page_path));
  FUZZ_CHECK(decoded ? *decoded == page_path : page_path.find('\0') != std::string::npos);
  return 0;
}
