#pragma once
// The updater: the plugin slot that keeps the application context's settings, and the updater
// each check builds from them with the feed it names. It asks the feed for the newest release,
// downloads the package, checks its minisign signature and installs it the way the running
// program was installed. Its blocking calls are for worker threads.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app.h"
#include "platform/update/package_install.h"
#include "platform/update/release.h"

namespace platform {

class UpdaterPlugin : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  Status init(App& app) override {
    if (auto it = app.context().plugin_settings.find("updater"); it != app.context().plugin_settings.end())
      settings_ = *it;
    return ok_status();
  }
  const nlohmann::json& settings() const { return settings_; }

 private:
  nlohmann::json settings_ = nlohmann::json::object();
};

class Updater {
 public:
  class Builder {
   public:
    // Starts from the plugin's settings ("endpoints", "pubkey").
    explicit Builder(App& app);
    Builder(const AppContext& context, const nlohmann::json& settings);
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
