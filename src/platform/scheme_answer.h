#pragma once
// The answer to one request of a custom scheme, free of any toolkit so that the rules that
// build answers stay plain C++.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The first header of that name, compared without regard to case.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

// One answer: a status, an ordered header list (a name may repeat) and a body.
struct SchemeAnswer {
  int status = 200;
  HeaderList headers;
  std::string body;
};

}  // namespace platform
