// Sends one request with the shell's HTTP client and prints what came back as one JSON line,
// so that the end-to-end tests can drive the client against their own web site.
//   http_probe METHOD URL [-H name:value]... [-d body] [-D count] [-l limit] [-t token] [-a accept]
// -D sends a body of that many "x" bytes.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "config/version.h"
#include "platform/json.h"
#include "platform/net/http_client.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: http_probe METHOD URL [options]\n";
    return 2;
  }
  platform::http::Request request;
  request.method = argv[1];
  request.url = argv[2];
  request.body_limit = 10 * 1024 * 1024;
  std::string body;
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string flag = argv[i], value = argv[i + 1];
    if (flag == "-H") {
      auto colon = value.find(':');
      request.headers.emplace_back(value.substr(0, colon), value.substr(colon + 1));
    } else if (flag == "-d") {
      body = value;
    } else if (flag == "-D") {
      body.assign(std::stoull(value), 'x');
    } else if (flag == "-l") {
      request.body_limit = std::stoull(value);
    } else if (flag == "-t") {
      request.bearer_token = value;
    } else if (flag == "-a") {
      request.accept = value;
    } else if (flag == "-s") {
      request.until_stalled = value == "1";
    }
  }
  request.body = body;
  platform::http::Client client({config::kUserAgent});
  auto answer = client.send(request);
  nlohmann::json out;
  if (!answer) {
    out = {{"ok", false}, {"error", answer.error().message}};
  } else {
    const auto& r = answer.value();
    out = {{"ok", true}, {"status", r.status}, {"headers", r.headers}, {"body_length", r.body.size()},
           {"body", r.body.size() <= 4096 ? nlohmann::json(r.body) : nlohmann::json(nullptr)},
           {"body_error", r.body_error ? nlohmann::json(*r.body_error) : nlohmann::json(nullptr)}};
  }
  std::cout << platform::compact_json(out) << std::endl;
  return 0;
}
