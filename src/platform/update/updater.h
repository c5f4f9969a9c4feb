#pragma once
// The updater each check builds with the feed it names. It asks the feed for the newest release,
// downloads the package, checks its minisign signature and installs it the way the running
// program was installed. Its blocking calls are for worker threads.
#include <optional>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/result.h"
#include "platform/update/package_install.h"
#include "platform/update/release.h"

namespace platform {

class Updater {
 public:
  class Builder {
   public:
    // For the program the context describes; the feed and its key are given below.
    explicit Builder(const AppContext& context) : context_(context) {}
    Builder& pubkey(std::string key);
    // Each endpoint must be an absolute web address.
    Status endpoints(std::vector<std::string> urls);
    Result<Updater> build();

   private:
    const AppContext& context_;
    std::vector<std::string> endpoints_;
    std::string pubkey_;
  };

  // Finds how the running program was installed (which asks the package database), then asks
  // each endpoint in turn (placeholders filled in) until one answers: the release when it is
  // newer than the running version, nothing when it is not (or the feed answers 204).
  Result<std::optional<Release>> check();
  // After check(): downloads the release's package into a sealed memfd (never the heap),
  // verifies its signature with the public key over those bytes, then installs exactly them.
  // Nothing is installed unless the signature holds.
  Status download_and_install(const Release& release) const;

  // How the running program was installed, as check() found it.
  const Installed& installed() const { return installed_; }
  // The address asked for an endpoint, placeholders filled in.
  std::string feed_address(const std::string& endpoint) const;

  // The most bytes taken of a feed's answer (held in memory) and of a package (in a memfd).
  static constexpr std::size_t kFeedLimit = 4 * 1024 * 1024;
  static constexpr std::size_t kPackageLimit = std::size_t(2) << 30;

 private:
  Updater() = default;
  std::vector<std::string> endpoints_;
  std::string pubkey_;
  Version running_;
  std::string user_agent_;
  std::string arch_;
  std::string executable_;
  Installed installed_;
};

}  // namespace platform
