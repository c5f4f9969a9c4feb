#pragma once
// The updater's slot among the plugins: it keeps the settings the application context gives it.
// Each update check names its feed itself.
#include <nlohmann/json.hpp>

#include "platform/app.h"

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

}  // namespace platform
