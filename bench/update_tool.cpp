// The updater's own code paths, one per run, for bench/updates.py:
//   update_tool verify KEY_FILE SIG_FILE FILE   minisign check of FILE (texts as a feed gives them)
//   update_tool fetch URL                       download as the updater does, into a memfd
//   update_tool update FEED_URL KEY_FILE        check, download, verify and install (APPIMAGE
//                                               names the file replaced); prints the peak memory
// Each prints one JSON line; verify and fetch time their own call (the program's start, which
// loads the toolkit's libraries, is not the updater's work).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "config/version.h"
#include "platform/context.h"
#include "platform/file_read.h"
#include "platform/net/http_client.h"
#include "platform/update/minisign.h"
#include "platform/update/package_bytes.h"
#include "platform/update/updater.h"

namespace {

std::string slurp(const char* path) { return platform::read_whole_file(path, true).data; }

// VmHWM of this process in KiB.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "update_tool: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "verify" && argc == 5) {
    const std::string key = slurp(argv[2]), sig = slurp(argv[3]), data = slurp(argv[4]);
    // The updater verifies a package it holds in memory already: only the check is timed.
    const auto start = std::chrono::steady_clock::now();
    auto ok = platform::minisign::verify_texts(key, sig, data);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!ok) return fail(ok.error().message);
    std::printf("{\"bytes\":%zu,\"seconds\":%.6f}\n", data.size(), took.count());
    return 0;
  }
  if (mode == "fetch" && argc == 3) {
    platform::http::Client client({std::string("orlith/") + config::kVersion});
    platform::http::Request request;
    request.url = argv[2];
    request.accept = "application/octet-stream";
    request.body_limit = platform::Updater::kPackageLimit;
    auto package = platform::PackageBytes::create();
    if (!package) return fail(package.error().message);
    request.body_sink = [&](std::string_view piece) { return package.value().append(piece); };
    const auto start = std::chrono::steady_clock::now();
    auto r = client.send(request);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!r) return fail(r.error().message);
    if (r.value().status != 200 || r.value().body_error) return fail("status " + std::to_string(r.value().status));
    std::printf("{\"bytes\":%llu,\"seconds\":%.6f}\n", static_cast<unsigned long long>(package.value().size()),
                took.count());
    return 0;
  }
  if (mode == "update" && argc == 4) {
    platform::AppContext context;
    context.main_binary_name = "orlith";
    context.version = config::kVersion;
    const long before = peak_kib();
    platform::Updater::Builder builder(context);
    builder.pubkey(slurp(argv[3]));
    if (auto s = builder.endpoints({argv[2]}); !s) return fail(s.error().message);
    auto updater = builder.build();
    if (!updater) return fail(updater.error().message);
    auto found = updater.value().check();
    if (!found || !found.value()) return fail(found ? "no update" : found.error().message);
    if (auto s = updater.value().download_and_install(*found.value()); !s) return fail(s.error().message);
    std::printf("{\"peak_before_kib\":%ld,\"peak_after_kib\":%ld}\n", before, peak_kib());
    return 0;
  }
  return fail("usage: update_tool verify KEY SIG FILE | fetch URL | update FEED KEY");
}
