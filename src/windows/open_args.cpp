/*
 * Reads the arguments of an open request through a table whose order matters: an array fills app,
 * paths and search by position, so moving entries changes its meaning.
 */
#include "windows/open_args.h"

#include "platform/args.h"

namespace windows {

namespace args = platform::args;

platform::Result<OpenArgs> OpenArgs::read(const nlohmann::json& value) {
  static constexpr args::Member<OpenArgs> kMembers[] = {
      args::member<&OpenArgs::app, args::to_string>("app", args::kRequired),
      args::member<&OpenArgs::paths, args::to_list<args::to_string>>("paths"),
      args::member<&OpenArgs::search, args::to_string>("search"),
  };
  return args::read_struct(value, "OpenArgs", kMembers);
}

}  // namespace windows
