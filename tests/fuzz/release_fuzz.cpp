// Release documents and versions: a document read as a newer release names a package address
// that is a valid URL in its serialised form and a signature; versions write back to text that
// parses to an equal version, and precedence is a consistent order.
#include "fuzz_check.h"
#include "platform/update/release.h"
#include "platform/update/web_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader input(data, size);
  const std::string a(input.part()), b(input.part());
  const auto va = platform::Version::parse(a), vb = platform::Version::parse(b);
  for (const auto* v : {&va, &vb})
    if (*v) {
      FUZZ_CHECK(platform::Version::parse((*v)->text()));
      FUZZ_CHECK(compare(*platform::Version::parse((*v)->text()), **v) == 0);
      FUZZ_CHECK((*v)->text() == (v == &va ? a : b));
    }
  if (va && vb) FUZZ_CHECK((compare(*va, *vb) < 0) == (compare(*vb, *va) > 0));

  const auto running = va.value_or(platform::Version{0, 4, 0, {}, {}});
  const auto keys = platform::platform_keys("linux", "x86_64", "deb");
  const auto read = platform::read_release(input.rest(), running, keys);
  if (read && read.value().newer) {
    const auto& r = read.value().release;
    FUZZ_CHECK(compare(r.version, running) > 0);
    FUZZ_CHECK(!r.signature.empty());
    FUZZ_CHECK(platform::parse_web_url(r.url) == r.url);
  }
  return 0;
}
