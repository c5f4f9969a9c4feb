// Dialog options: whatever JSON a page sends is read or refused without a crash; options that
// are read, written back as an object, read to the same options; the filters shown carry no
// leading dot, no empty extension and no filter without extensions.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "files/dialog_opts.h"
#include "fuzz_check.h"

namespace {

bool same(const files::DialogOpts& a, const files::DialogOpts& b) {
  const auto same_filter = [](const files::Filter& x, const files::Filter& y) {
    return x.name == y.name && x.extensions == y.extensions;
  };
  return a.multiple == b.multiple && a.title == b.title && a.default_path == b.default_path &&
         std::equal(a.filters.begin(), a.filters.end(), b.filters.begin(), b.filters.end(), same_filter);
}

nlohmann::json as_json(const files::DialogOpts& o) {
  nlohmann::json filters = nlohmann::json::array();
  for (const auto& f : o.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
  return {{"multiple", o.multiple},
          {"filters", filters},
          {"title", o.title ? nlohmann::json(*o.title) : nlohmann::json()},
          {"defaultPath", o.default_path ? nlohmann::json(*o.default_path) : nlohmann::json()}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;
  const auto opts = files::DialogOpts::read(value);
  if (!opts) {
    FUZZ_CHECK(!opts.error().message.empty());
    return 0;
  }
  const auto again = files::DialogOpts::read(as_json(opts.value()));
  FUZZ_CHECK(again && same(again.value(), opts.value()));

  for (const auto& filter : files::shown_filters(opts.value().filters)) {
    FUZZ_CHECK(!filter.extensions.empty());
    for (const auto& ext : filter.extensions) FUZZ_CHECK(!ext.empty() && ext.front() != '.');
  }
  return 0;
}
