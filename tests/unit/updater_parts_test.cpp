// The updater's rules that need no network: the release document, the package kind, the
// install command and the dialog texts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gobject.h"
#include "platform/package_install.h"
#include "platform/release.h"
#include "test_support.h"
#include "updates/check.h"

namespace {

using platform::Version;

// Each document below is compared with this version. The parse result is used unchecked, so the
// text has to stay a valid semantic version.
const Version kRunning = *Version::parse("0.4.0");
const std::vector<std::string> kKeys = platform::platform_keys("linux", "x86_64", "deb");

TEST(Release, KeysMostSpecificFirst) {
  EXPECT_EQ(kKeys, (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
}

// Each row goes through read_release with the same running version and keys. Pre-releases sort
// below their release: 0.4.0-rc.1 is older than the running 0.4.0, while 0.4.1-rc.1 is newer. The
// more specific key wins when both are present, and a package of another kind, such as appimage,
// is passed over for the plain linux-x86_64.
TEST(Release, Documents) {
  struct Case {
    const char* doc;
    bool newer;
    const char* url;    // with newer: the package chosen
    const char* error;  // nullptr: read
  } cases[] = {
      {R"({"version":"0.5.0","notes":"n","pub_date":"2026-01-01T00:00:00Z","url":"https://h/p","signature":"S"})", true,
       "https://h/p", nullptr},
      {R"({"version":"0.4.0","url":"https://h/p","signature":"S"})", false, "", nullptr},
      {R"({"version":"0.4.0-rc.1"})", false, "", nullptr},  // not newer: no package needed
      {R"({"version":"0.4.1-rc.1","url":"https://h/p","signature":"S"})", true, "https://h/p", nullptr},
      {R"({"version":"0.5.0","platforms":{"linux-x86_64":{"url":"https://h/gen","signature":"S"},
           "linux-x86_64-deb":{"url":"https://h/deb","signature":"S"}}})",
       true, "https://h/deb", nullptr},
      {R"({"version":"0.5.0","platforms":{"linux-x86_64":{"url":"https://h/gen","signature":"S"},
           "linux-x86_64-appimage":{"url":"https://h/ai","signature":"S"}}})",
       true, "https://h/gen", nullptr},
      {R"({"version":"0.5.0","platforms":{"linux-aarch64":{"url":"https://h/a","signature":"S"}}})", true, "",
       "the release has no package for linux-x86_64"},
      {R"({"version":"0.5.0","signature":"S"})", true, "", "the release has no package address"},
      {R"({"version":"0.5.0","url":"https://","signature":"S"})", true, "",
       "the release's package address is not a valid URL"},
      {R"({"version":"0.5.0","url":"https://h/p"})", true, "", "the release has no signature"},
      {R"({"version":"0.5.0","url":"https://h/p","signature":""})", true, "", "the release has no signature"},
      {R"({"version":"v0.5.0","url":"https://h/p","signature":"S"})", false, "",
       "the release version v0.5.0 is not a semantic version"},
      {R"({"version":5})", false, "", "the release has no version"},
      {R"({"notes":"n"})", false, "", "the release has no version"},
      {R"({"version":"0.5.0","notes":7,"url":"https://h/p","signature":"S"})", false, "",
       "the release's notes is not a text"},
      {"<html>not found</html>", false, "", "the feed's answer is not a release document"},
      {"[]", false, "", "the feed's answer is not a release document"},
  };
  for (const auto& c : cases) {
    auto r = platform::read_release(c.doc, kRunning, kKeys);
    if (c.error) {
      // ASSERT ends the whole test here, since a result that succeeded has no error to read on the
      // next line; the rows after it are then not run.
      ASSERT_FALSE(r) << c.doc;
      EXPECT_EQ(r.error(), c.error) << c.doc;
      continue;
    }
    ASSERT_TRUE(r) << c.doc << ": " << r.error();
    EXPECT_EQ(r.value().newer, c.newer) << c.doc;
    // A version that is not newer leaves this empty even if the document names a package: the
    // 0.4.0 row has an address and still wants "".
    EXPECT_EQ(r.value().release.url, c.url) << c.doc;
  }
}

TEST(PackageKind, AppImageWhenTheVariableNamesAFile) {
  test_support::TempDir dir("kind");
  test_support::write_text(dir / "Shell.AppImage", "x");
  // Only a name: the file is never created. It stands for the running program and must come back
  // unchanged when the variable does not decide.
  const auto exe = dir / "not-owned";
  EXPECT_EQ(platform::detect_installed((dir / "Shell.AppImage").c_str(), exe).kind, platform::PackageKind::AppImage);
  EXPECT_EQ(platform::detect_installed((dir / "Shell.AppImage").c_str(), exe).program, dir / "Shell.AppImage");
  // A missing file, a folder or an empty variable: the package database decides, and no
  // database owns a file in a temporary folder.
  for (const std::string& v : {dir / "missing", dir.path().string(), std::string()}) {
    auto got = platform::detect_installed(v.c_str(), exe);
    EXPECT_EQ(got.kind, platform::PackageKind::Unknown) << v;
    EXPECT_EQ(got.program, exe);
  }
  // nullptr is what getenv gives for an unset variable, a case of its own beside the empty text in
  // the loop.
  EXPECT_EQ(platform::detect_installed(nullptr, exe).kind, platform::PackageKind::Unknown);
  if (platform::GCharPtr(g_find_program_in_path("dpkg-query")) && std::filesystem::exists("/usr/bin/dpkg")) {
    EXPECT_EQ(platform::detect_installed(nullptr, "/usr/bin/dpkg").kind, platform::PackageKind::Deb);
  }
}

TEST(PackageKind, InstallCommandTakesTheFileAsOneArgument) {
  using K = platform::PackageKind;
  // A shell would split this name at the space and act on the semicolon, the $( ) and the quote.
  // The command is a list of arguments, so the name must arrive unquoted, unescaped and in one
  // piece.
  const std::string odd = "/tmp/a b;$(x)'.deb";
  EXPECT_EQ(platform::install_command(K::Deb, odd, true), (std::vector<std::string>{"dpkg", "-i", odd}));
  EXPECT_EQ(platform::install_command(K::Deb, odd, false), (std::vector<std::string>{"pkexec", "dpkg", "-i", odd}));
  EXPECT_EQ(platform::install_command(K::Rpm, odd, true), (std::vector<std::string>{"rpm", "-U", odd}));
  EXPECT_EQ(platform::install_command(K::Rpm, odd, false), (std::vector<std::string>{"pkexec", "rpm", "-U", odd}));
  auto unknown = platform::install_package({K::Unknown, "/x"}, "bytes");
  EXPECT_FALSE(unknown);
}

TEST(PackageKind, AppImageReplacedKeepingItsMode) {
  test_support::TempDir dir("appimage");
  const auto file = dir / "Shell.AppImage";
  test_support::write_text(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0751), 0);
  ASSERT_TRUE(platform::install_package({platform::PackageKind::AppImage, file}, "new program"));
  EXPECT_EQ(test_support::read_text(file), "new program");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask takes in the setuid, setgid and sticky bits too, which must stay clear. 0751 is
  // unlike the usual modes of a new file, 0644 or 0755, so a match means that the mode was carried
  // over.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  // A folder that cannot be written: an error, and the file as it was.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
  // Root may write in spite of the 0500 mode, so the failure can be expected only from other
  // users. The file's own mode still lets its owner write, so the call fails only if it has to
  // make a new entry in the folder.
  if (::geteuid() != 0) {
    // EXPECT rather than ASSERT, because an early return would skip the chmod below and TempDir
    // could not empty a folder without write permission.
    EXPECT_FALSE(platform::install_package({platform::PackageKind::AppImage, file}, "newer"));
    EXPECT_EQ(test_support::read_text(file), "new program");
  }
  ::chmod(dir.path().c_str(), 0700);
}

TEST(UpdateDialogs, TextsByteForByte) {
  auto none = updates::no_update_dialog("Orlith", "0.4.0");
  EXPECT_EQ(none.title, "No update");
  EXPECT_EQ(none.text, "Orlith 0.4.0 is the newest version.");
  EXPECT_TRUE(none.buttons.empty());  // the toolkit's own OK

  // The new version is passed before the running one; swapped arguments would show in the text
  // below.
  auto found = updates::update_available_dialog("Orlith", "0.5.0", "0.4.0");
  EXPECT_EQ(found.title, "Update available");
  EXPECT_EQ(found.text,
            "Orlith 0.5.0 is available (you have 0.4.0).\n\n"
            "Install it now? Orlith closes and opens again; save your work first.");
  ASSERT_EQ(found.buttons.size(), 2u);
  EXPECT_EQ(found.buttons[0].label, "Install now");
  EXPECT_EQ(found.buttons[0].role, platform::MessageButton::Role::Accept);
  EXPECT_EQ(found.buttons[1].label, "Not now");
  EXPECT_EQ(found.buttons[1].role, platform::MessageButton::Role::Cancel);
}

}  // namespace
