// updates.json: whatever the file holds, a stored choice read from it writes back to bytes that
// read to the same choice; trimming Unicode white space gives an inner part of the text that
// trims to itself.
#include "fuzz_check.h"
#include "updates/updates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view whole = fuzz::text(data, size);
  if (const auto choice = updates::read_prefs(whole)) {
    const std::string written = updates::prefs_bytes(*choice);
    FUZZ_CHECK(written.size() == (*choice ? 13u : 14u));
    FUZZ_CHECK(updates::read_prefs(written) == choice);
  }
  const std::string_view trimmed = updates::trim_white_space(whole);
  FUZZ_CHECK(trimmed.data() >= whole.data() && trimmed.data() + trimmed.size() <= whole.data() + whole.size());
  FUZZ_CHECK(updates::trim_white_space(trimmed) == trimmed);
  return 0;
}
