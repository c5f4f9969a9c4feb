/*
 * Reads the page's dialog options from JSON through member tables, and reduces the filters to the
 * extensions a dialog can use.
 */
#include "files/dialog_opts.h"

#include "platform/args.h"

namespace files {

namespace args = platform::args;

platform::Result<Filter> Filter::read(const nlohmann::json& value) {
  static constexpr args::Member<Filter> kMembers[] = {
      args::member<&Filter::name, args::to_string>("name", args::kRequired),
      args::member<&Filter::extensions, args::to_list<args::to_string>>("extensions", args::kRequired),
  };
  return args::read_struct(value, "Filter", kMembers);
}

platform::Result<DialogOpts> DialogOpts::read(const nlohmann::json& value) {
  // Row order is part of the format, because the array form fills members by position. None is
  // required here, so an absent one keeps its default from DialogOpts.
  static constexpr args::Member<DialogOpts> kMembers[] = {
      args::member<&DialogOpts::multiple, args::to_bool>("multiple"),
      args::member<&DialogOpts::filters, args::to_list<Filter::read>>("filters"),
      args::member<&DialogOpts::title, args::to_nullable<args::to_string>>("title"),
      args::member<&DialogOpts::default_path, args::to_nullable<args::to_string>>("defaultPath"),
  };
  return args::read_struct(value, "DialogOpts", kMembers);
}

std::vector<Filter> shown_filters(const std::vector<Filter>& filters) {
  std::vector<Filter> out;
  for (const auto& f : filters) {
    Filter shown{f.name, {}};
    for (const auto& ext : f.extensions) {
      // ".tar.gz" becomes "tar.gz", as inner dots stay; "" and "..." hold nothing but dots, give
      // npos and are skipped.
      const auto start = ext.find_first_not_of('.');
      if (start != std::string::npos) shown.extensions.push_back(ext.substr(start));
    }
    if (!shown.extensions.empty()) out.push_back(std::move(shown));
  }
  return out;
}

}  // namespace files
