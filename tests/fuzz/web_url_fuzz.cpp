// Feed addresses: a valid address serialises to a form that reads back to itself, with a web
// scheme and a host, in printable ASCII alone; filling in placeholders never breaks an address
// that had none to fill.
#include "fuzz_check.h"
#include "platform/update/web_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto url = platform::parse_web_url(fuzz::text(data, size));
  if (!url) return 0;
  FUZZ_CHECK(url->starts_with("https://") || url->starts_with("http://"));
  FUZZ_CHECK(url->find("://") + 3 < url->size() && (*url)[url->find("://") + 3] != '/');
  FUZZ_CHECK(platform::parse_web_url(*url) == url);
  for (unsigned char c : *url) FUZZ_CHECK(c > 0x20 && c < 0x7F);
  const std::string filled = platform::fill_placeholders(*url, {{"current_version", "0.4.0"}, {"target", "linux"}});
  FUZZ_CHECK(filled.find("{{target}}") == std::string::npos);
  if (url->find("target") == std::string::npos && url->find("current_version") == std::string::npos)
    FUZZ_CHECK(filled == *url);
  return 0;
}
