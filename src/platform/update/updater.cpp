#include "platform/update/updater.h"

#include <cstdlib>

#include "platform/net/http_client.h"
#include "platform/update/memory_room.h"
#include "platform/update/minisign.h"
#include "platform/update/package_bytes.h"
#include "platform/update/web_url.h"

namespace platform {

Updater::Builder& Updater::Builder::pubkey(std::string key) {
  pubkey_ = std::move(key);
  return *this;
}

Status Updater::Builder::endpoints(std::vector<std::string> urls) {
  for (const auto& url : urls)
    if (!parse_web_url(url)) return Error{"the update endpoint " + url + " is not a valid URL"};
  endpoints_ = std::move(urls);
  return ok_status();
}

Result<Updater> Updater::Builder::build() {
  if (endpoints_.empty()) return Error{"the updater has no endpoint"};
  Updater u;
  u.endpoints_ = endpoints_;
  u.pubkey_ = pubkey_;
  u.running_ = Version::parse(context_.version).value_or(Version{});
  u.user_agent_ = context_.main_binary_name + "/" + context_.version;
  u.arch_ = machine_arch();
  u.executable_ = running_executable();  // before an install replaces the file under it
  return u;
}

std::string Updater::feed_address(const std::string& endpoint) const {
  return fill_placeholders(endpoint, {{"current_version", running_.text()},
                                      {"target", "linux"},
                                      {"arch", arch_},
                                      {"bundle_type", std::string(kind_name(installed_.kind))}});
}

Result<std::optional<Release>> Updater::check() {
  installed_ = detect_installed(std::getenv("APPIMAGE"), std::getenv("APPDIR"), executable_);
  http::Client client({user_agent_});
  const auto keys = platform_keys("linux", arch_, kind_name(installed_.kind));
  std::string last_error;
  for (const auto& endpoint : endpoints_) {
    http::Request request;
    request.url = feed_address(endpoint);
    request.accept = "application/json";
    request.body_limit = kFeedLimit;
    auto answer = client.send(request);
    if (!answer) {
      last_error = answer.error().message;
      continue;
    }
    const auto& r = answer.value();
    if (r.status == 204) return std::optional<Release>();
    if (r.status < 200 || r.status > 299) {
      last_error = "the update feed answered HTTP " + std::to_string(r.status);
      continue;
    }
    if (r.body_error) {
      last_error = "the update feed's answer was cut short: " + *r.body_error;
      continue;
    }
    auto release = read_release(r.body, running_, keys);
    if (!release) {
      last_error = release.error().message;
      continue;
    }
    if (!release.value().newer) return std::optional<Release>();
    return std::optional<Release>(std::move(release.value().release));
  }
  return Error{last_error};
}

namespace {

// The package grows in a memfd, memory like any other: before less than this would be left, the
// download stops with an answer instead of the kernel ending a process to make room.
constexpr std::uint64_t kMemoryMargin = std::uint64_t(64) << 20;
constexpr std::uint64_t kRoomCheckEvery = std::uint64_t(32) << 20;

// A prehashed signature is checked over the package read in pieces. The legacy form signs the
// package itself, which Ed25519 hashes in one call: it gets a read-only mapping of the sealed
// file, the kernel's own pages rather than a copy on the heap (a mapping the address space may
// not have room for, which then fails the check with its reason).
Status verify_package(const std::string& public_key, const std::string& signature, const PackageBytes& package) {
  auto key = minisign::parse_public_key(public_key);
  if (!key) return Error{key.error()};
  auto sig = minisign::parse_signature(signature);
  if (!sig) return Error{sig.error()};
  if (!sig.value().prehashed) {
    auto view = package.view();
    if (!view) return Error{view.error()};
    return minisign::verify(key.value(), sig.value(), view.value().bytes());
  }
  minisign::Prehash hash;
  if (auto read = package.read_chunks([&](std::string_view piece) {
        hash.update(piece);
        return ok_status();
      });
      !read)
    return read;
  return minisign::verify_prehashed(key.value(), sig.value(), hash.final());
}

}  // namespace

Status Updater::download_and_install(const Release& release) const {
  auto package = PackageBytes::create();
  if (!package) return Error{package.error()};
  PackageBytes& bytes = package.value();
  http::Client client({user_agent_});
  http::Request request;
  request.url = release.url;
  request.accept = "application/octet-stream";
  request.body_limit = kPackageLimit;
  request.until_stalled = true;  // a large package on a slow link takes longer than a minute
  request.body_sink = [&bytes, next_check = std::uint64_t(0)](std::string_view piece) mutable -> Status {
    if (bytes.size() >= next_check) {
      next_check = bytes.size() + kRoomCheckEvery;
      if (const auto room = memory_room(); room && *room < kMemoryMargin + kRoomCheckEvery)
        return Error{"there is not enough memory to hold the package (" + std::to_string(bytes.size()) +
                     " bytes received)"};
    }
    return bytes.append(piece);
  };
  auto answer = client.send(request);
  if (!answer) return Error{answer.error()};
  auto& r = answer.value();
  if (r.status < 200 || r.status > 299) return Error{"the package download answered HTTP " + std::to_string(r.status)};
  if (r.body_error) return Error{"the package download was cut short: " + *r.body_error};
  // Sealed before the check, so that what was checked is what gets installed; nothing is
  // written anywhere unless the signature holds.
  if (auto sealed = bytes.seal(); !sealed) return sealed;
  if (auto verified = verify_package(pubkey_, release.signature, bytes); !verified) return verified;
  return install_package(installed_, bytes);
}

}  // namespace platform
