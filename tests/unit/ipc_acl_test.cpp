/*
 * Checks which page calls the IPC layer lets through and how it words the ones it turns down. The
 * key is read back out of the init script's text, then handed to call_allowed() with a command
 * name and an origin. A call passes only when command, key and origin are all acceptable.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "platform/ipc.h"

namespace {

const platform::IpcNames kNames{"orlith", "orlith-ipc", "__oxInvoke"};

// The key lives only in the init script given to app-site pages.
std::string process_key() {
  // The match refers into the searched string, so the script is a named local that lives until
  // m[1] has been copied out.
  std::smatch m;
  const std::string script = platform::ipc::init_script(kNames);
  EXPECT_TRUE(std::regex_search(script, m, std::regex("const KEY = \"([0-9a-f]{64})\"")));
  return m[1];
}

TEST(IpcAcl, InitScriptCarriesTheProgramsNames) {
  const std::string script = platform::ipc::init_script({"app", "app-calls", "__callShell"});
  EXPECT_NE(script.find("\"app-calls://localhost/\""), std::string::npos);
  EXPECT_NE(script.find("defineProperty(window, \"__callShell\""), std::string::npos);
  // A single @ anywhere fails this, so the script's own text cannot use that character either.
  EXPECT_EQ(script.find('@'), std::string::npos) << "a place holder was left: " << script;
}

struct Case {
  const char* what;
  std::string command;
  bool right_key;
  // No value means the call came without an origin, which differs from the text "null".
  std::optional<std::string> origin;
  bool allowed;
};

TEST(IpcAcl, CallsNeedTheKeyAndAnAppSiteOrigin) {
  const std::string key = process_key();
  // Each refused row differs from the first in one field, so a wrong result points at one check.
  const Case cases[] = {
      {"app-site page", "ox_info", true, "orlith://localhost", true},
      {"another host of the scheme", "ox_info", true, "orlith://other", true},
      {"framework command", "plugin:dialog|message", true, "orlith://localhost", false},
      {"opener command", "plugin:opener|open_url", true, "orlith://localhost", false},
      {"wrong key", "ox_info", false, "orlith://localhost", false},
      {"data: frame", "ox_info", true, "null", false},
      {"outside page", "ox_info", true, "https://example.invalid", false},
      {"look-alike scheme", "ox_info", true, "orlith-ipc://localhost", false},
      {"no origin", "ox_info", true, std::nullopt, false},
      {"scheme name as a prefix", "ox_info", true, "orlithx://localhost", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::ipc::call_allowed(c.command, c.right_key ? key : std::string(64, '0'), c.origin, "orlith"),
              c.allowed)
        << c.what;
  // Dropping the first digit leaves 63 correct ones, so matching part of the key is not enough.
  EXPECT_FALSE(platform::ipc::call_allowed("ox_info", key.substr(1), std::string("orlith://localhost"), "orlith"))
      << "a shortened key";
}

TEST(IpcAcl, RefusalTexts) {
  EXPECT_EQ(platform::ipc::acl_refusal("plugin:dialog|message"), "Command plugin:dialog|message not allowed by ACL");
  EXPECT_EQ(platform::ipc::not_found("ox_infos"), "Command ox_infos not found");
}

}  // namespace
