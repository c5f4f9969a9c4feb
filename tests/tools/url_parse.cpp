// Reads web addresses, one a line: "x" and the bytes in hexadecimal (so that any byte, and the
// empty address, can be given). Prints
// for each what parse_web_url makes of it: "ok <serialised address>" or "fail". For
// tests/url/compare_node.py, which asks Node.js's URL class the same.
#include <iostream>
#include <string>

#include "platform/update/web_url.h"

int main() {
  std::ios::sync_with_stdio(false);
  for (std::string line; std::getline(std::cin, line);) {
    std::string bytes;
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    const auto url = platform::parse_web_url(bytes);
    std::cout << (url ? "ok " + *url : std::string("fail")) << '\n';
  }
  return 0;
}
