// Minisign texts: keys and signatures of any shape are read or refused without harm, and for a
// real key only the one message it signed ever passes, whatever signature text comes with it.
#include "fuzz_check.h"
#include "platform/update/minisign.h"

namespace {
// A real key (minisign -G); its secret half was deleted once it had signed kSigned (the seed
// "signature" holds that signature, with a message one letter off).
constexpr const char* kKey = "RWR/g5m3of4HYWpiFEhOhsSP0uusM9TPLgDCK6C7VFSRGICKgk9xqq7E";
constexpr std::string_view kSigned = "hello\n";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader input(data, size);
  const std::string key_text(input.part()), sig_text(input.part());
  const std::string_view message = input.rest();
  (void)platform::minisign::parse_public_key(key_text);
  const auto sig = platform::minisign::parse_signature(sig_text);
  if (sig) FUZZ_CHECK(sig.value().trusted_comment.find('\n') == std::string::npos);
  if (platform::minisign::verify_texts(kKey, sig_text, message)) FUZZ_CHECK(message == kSigned);
  return 0;
}
