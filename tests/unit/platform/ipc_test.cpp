/*
 * Checks the parts of platform::ipc that work without a live webview: which pages may call which
 * commands, the refusal texts, where the web extension is looked for, and how an error becomes the
 * answer's text. The access rules are a table of plain strings passed to call_allowed. The
 * extension search runs on a temporary folder tree that grows step by step, so the order of its
 * writes and lookups matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ipc.h"
#include "platform/ipc_messages.h"
#include "test_support.h"

namespace {

struct Case {
  const char* what;
  std::string command;
  std::string view_uri;   // the shell's own knowledge of the webview's page
  std::string frame_uri;  // the calling page as its web process tells it
  bool allowed;
};

TEST(IpcAcl, OnlyTheAppSitesMainFramesCall) {
  const Case cases[] = {
      {"app-site page", "ox_info", "orlith://localhost/index.html", "orlith://localhost/index.html", true},
      {"another host of the scheme", "ox_info", "orlith://other/a.html", "orlith://other/a.html", true},
      {"framework command", "plugin:dialog|message", "orlith://localhost/", "orlith://localhost/", false},
      {"opener command", "plugin:opener|open_url", "orlith://localhost/", "orlith://localhost/", false},
      {"popup gone to an outside page", "ox_info", "http://127.0.0.1:8000/x.html", "orlith://localhost/", false},
      {"page not yet told to have moved on", "ox_info", "orlith://localhost/", "https://example.invalid/", false},
      {"data: document", "ox_info", "orlith://localhost/", "data:text/html,x", false},
      {"look-alike scheme", "ox_info", "orlith-ipc://localhost/", "orlith-ipc://localhost/", false},
      {"scheme name as a prefix", "ox_info", "orlithx://localhost/", "orlithx://localhost/", false},
      {"scheme without an address", "ox_info", "orlith:", "orlith:", false},
      {"no page at all", "ox_info", "", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::ipc::call_allowed(c.command, c.view_uri, c.frame_uri, "orlith"), c.allowed)
        << c.what;
}

TEST(IpcAcl, RefusalTexts) {
  EXPECT_EQ(platform::ipc::acl_refusal("plugin:dialog|message"), "Command plugin:dialog|message not allowed by ACL");
  EXPECT_EQ(platform::ipc::not_found("ox_infos"), "Command ox_infos not found");
}

// Installed, the extension sits in <prefix>/lib/<binary>/webext beside <prefix>/bin; in the build tree
// in webext/ beside the program (or beside its parent folder, for programs in sub-folders).
TEST(IpcExtension, FoundBesideTheProgram) {
  test_support::TempDir root("ipc-ext");
  const std::filesystem::path r = root.path();
  // Nothing has been written yet, so the search comes back empty; this has to stay ahead of the
  // writes.
  EXPECT_EQ(platform::ipc::find_extension_dir(r / "bin" / "orlith", "orlith"), std::nullopt);
  test_support::write_text(r / "build" / "webext" / "liborlith-webext.so", "x");
  EXPECT_EQ(platform::ipc::find_extension_dir(r / "build" / "orlith", "orlith"), r / "build" / "webext");
  // build/bench has no webext folder, so the one beside it in build is taken. The program name b
  // differs from the library's and does not prevent the match.
  EXPECT_EQ(platform::ipc::find_extension_dir(r / "build" / "bench" / "b", "b"), r / "build" / "webext");
  test_support::write_text(r / "usr" / "lib" / "orlith" / "webext" / "liborlith-webext.so", "x");
  // A second candidate right beside the program, so that the next check has two places to choose
  // between.
  test_support::write_text(r / "usr" / "bin" / "webext" / "liborlith-webext.so", "x");
  EXPECT_EQ(platform::ipc::find_extension_dir(r / "usr" / "bin" / "orlith", "orlith"),
            r / "usr" / "lib" / "orlith" / "webext")
      << "the installed place comes first";
}

// The page reads a failure's code from the text before ": " (the bridge's error `code`).
TEST(IpcResponder, ErrorsAreWrittenCodeThenMessage) {
  std::vector<platform::IpcAnswer> answers;
  // The sink refers to answers, which is therefore declared first and outlives the responder. It
  // stores whatever it is given, so one responder can be used for three errors here.
  const platform::IpcResponder reply([&answers](platform::IpcAnswer a) { answers.push_back(std::move(a)); });
  reply.error(platform::Error{"not_found", "No such file or directory (os error 2)"});
  // Without a code there is no `: ` in front, and the message is the whole text.
  reply.error(platform::Error{"unknown app nope"});
  reply.error("signed_out: as the text stands");
  // Guards the indexing below.
  ASSERT_EQ(answers.size(), 3u);
  for (const auto& a : answers) EXPECT_EQ(a.kind, platform::IpcAnswer::Kind::Error);
  EXPECT_EQ(answers[0].text, "not_found: No such file or directory (os error 2)");
  EXPECT_EQ(answers[1].text, "unknown app nope");
  EXPECT_EQ(answers[2].text, "signed_out: as the text stands");
}

}  // namespace
