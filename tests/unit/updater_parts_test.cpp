// The updater's rules that need no network: the release document, the package kind, the
// install command and the dialog texts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/gobject.h"
#include "platform/update/package_bytes.h"
#include "platform/update/package_install.h"
#include "platform/update/release.h"
#include "test_support.h"
#include "updates/check.h"

namespace {

using platform::Version;

// Every release document below is compared with this version. The parse result is dereferenced
// without a check, so the text must stay one that parse accepts.
const Version kRunning = *Version::parse("0.4.0");
const std::vector<std::string> kKeys = platform::platform_keys("linux", "x86_64", "deb");

// The order matters: when a document holds packages for both keys, read_release must take the one
// for the deb key, as a row of the table below expects.
TEST(Release, KeysMostSpecificFirst) {
  EXPECT_EQ(kKeys, (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
}

// Each row goes through read_release with kRunning and kKeys. Versions follow semantic version
// order, where a pre-release sorts before its release: 0.4.0-rc.1 is older than the running 0.4.0,
// but 0.4.1-rc.1 is newer. A document that is not newer reads without error even when it names no
// package, while a newer one needs an address and a signature.
TEST(Release, Documents) {
  // In a row with an error, newer and url are not compared, because the loop moves on once the
  // error text has matched.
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
  // The document is streamed into each check, since a failed row is otherwise hard to tell from
  // its neighbours. A failed ASSERT leaves the whole test, so later rows do not run.
  for (const auto& c : cases) {
    auto r = platform::read_release(c.doc, kRunning, kKeys);
    if (c.error) {
      ASSERT_FALSE(r) << c.doc;
      EXPECT_EQ(r.error(), c.error) << c.doc;
      continue;
    }
    // It must be an ASSERT: the lines below call value(), which needs a successful result.
    ASSERT_TRUE(r) << c.doc << ": " << r.error();
    EXPECT_EQ(r.value().newer, c.newer) << c.doc;
    EXPECT_EQ(r.value().release.url, c.url) << c.doc;
  }
}

// The kind is judged from three inputs: the image path, the mount folder and the program's own
// path. Real files are made for them, because a missing image or a folder in its place must count
// as no image.
TEST(PackageKind, AppImageOnlyWhenTheProgramRunsFromIt) {
  test_support::TempDir dir("kind");
  const auto image = dir / "Shell.AppImage";
  test_support::write_text(image, "x");
  const auto mount = dir / "mount";
  const auto inside = mount + "/usr/bin/shell";
  test_support::write_text(inside, "x");
  // This sibling's path starts with the same characters as the mount folder. A plain comparison of
  // text prefixes would take a program in one for a program in the other.
  test_support::write_text(dir / "mount-other/usr/bin/shell", "x");
  const auto elsewhere = dir / "not-owned";
  test_support::write_text(elsewhere, "x");
  using K = platform::PackageKind;
  // An appdir of nullopt stands for a variable that is not set and reaches the call as a null
  // pointer, which is a different input from the empty string in one of the rows.
  struct Case {
    std::string appimage;
    std::optional<std::string> appdir;
    std::string exe;
    K kind;
  } cases[] = {
      {image, mount, inside, K::AppImage},         // run from the image's mount
      {image, std::nullopt, image, K::AppImage},                // the image file itself
      {image, dir / "mount/", inside, K::AppImage},
      // Inherited from another AppImage program: this one lies outside its mount.
      {image, mount, elsewhere, K::Unknown},
      {image, std::nullopt, elsewhere, K::Unknown},
      {image, "", elsewhere, K::Unknown},
      {image, dir / "mount-other", inside, K::Unknown},  // a name that merely begins alike
      {image, dir / "missing", inside, K::Unknown},
      // No such image: a missing file, a folder, an empty variable.
      {dir / "missing", mount, inside, K::Unknown},
      {dir.path().string(), mount, inside, K::Unknown},
      {"", mount, inside, K::Unknown},
  };
  for (const auto& c : cases) {
    auto got = platform::detect_installed(c.appimage.c_str(), c.appdir ? c.appdir->c_str() : nullptr, c.exe);
    EXPECT_EQ(got.kind, c.kind) << c.appimage << " " << c.appdir.value_or("(unset)") << " " << c.exe;
    // For an AppImage the reported program is the image file, not the executable inside the mount,
    // since the image is the file an update replaces. For other kinds it is the executable itself.
    EXPECT_EQ(got.program, c.kind == K::AppImage ? c.appimage : c.exe);
  }
  // With both variables unset and a program in a temporary folder, neither an image nor a package
  // claims it.
  EXPECT_EQ(platform::detect_installed(nullptr, nullptr, elsewhere).kind, K::Unknown);
  // The Debian checks run only where dpkg-query is on the path and /usr/bin/dpkg exists, so the
  // test also passes on systems without them. They use dpkg's own program as a file that an
  // installed package owns.
  if (platform::GCharPtr(g_find_program_in_path("dpkg-query")) && std::filesystem::exists("/usr/bin/dpkg")) {
    EXPECT_EQ(platform::detect_installed(nullptr, nullptr, "/usr/bin/dpkg").kind, K::Deb);
    // An inherited image does not hide the package that owns this program.
    EXPECT_EQ(platform::detect_installed(image.c_str(), mount.c_str(), "/usr/bin/dpkg").kind, K::Deb);
  }
}

TEST(PackageKind, InstallCommandTakesTheFileAsOneArgument) {
  using K = platform::PackageKind;
  // A space, a semicolon, a command substitution and a quote: a shell would split or run this
  // name. Each expected command holds it unchanged as one element of the argument list.
  const std::string odd = "/tmp/a b;$(x)'.deb";
  // The last argument decides whether pkexec is put in front: with true the package tool is called
  // directly, with false through pkexec.
  EXPECT_EQ(platform::install_command(K::Deb, odd, true), (std::vector<std::string>{"dpkg", "-i", odd}));
  EXPECT_EQ(platform::install_command(K::Deb, odd, false), (std::vector<std::string>{"pkexec", "dpkg", "-i", odd}));
  EXPECT_EQ(platform::install_command(K::Rpm, odd, true), (std::vector<std::string>{"rpm", "-U", odd}));
  EXPECT_EQ(platform::install_command(K::Rpm, odd, false), (std::vector<std::string>{"pkexec", "rpm", "-U", odd}));
}

// The length 8 is given because the last byte is a NUL, at which a constructor taking only the
// pointer would stop. The literal is split after \x7f because E is a hex digit and would otherwise
// become part of the escape.
const std::string kElf = std::string("\x7f" "ELF\x02\x01\x01\0", 8) + "program";
const std::string kDeb = "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n";
// Here too the sixth byte is a NUL, so the length has to be passed.
const std::string kRpm = std::string("\xed\xab\xee\xdb\x03\x00", 6) + "lead";

// Runs the whole sequence that install_package's input needs: create, append, then seal. It uses
// EXPECT because ASSERT returns without a value and so cannot stand in a function that returns
// one. The result is moved out to the caller, who then owns the bytes.
platform::PackageBytes sealed(std::string_view bytes) {
  auto p = platform::PackageBytes::create();
  EXPECT_TRUE(p) << p.error();
  EXPECT_TRUE(p.value().append(bytes));
  EXPECT_TRUE(p.value().seal());
  return std::move(p.value());
}

// Two steps are covered: package_of_kind judges the first bytes alone, and install_package must
// refuse bytes that do not fit the installed kind. A head that is empty or cut short matches no
// kind.
TEST(PackageKind, KnownByTheFirstBytes) {
  using K = platform::PackageKind;
  struct Case {
    std::string head;
    bool appimage, deb, rpm;
  } cases[] = {
      {kElf, true, false, false},
      {kDeb, false, true, false},
      {kRpm, false, false, true},
      {"#!/bin/sh\n", false, false, false},
      {"!<arch>\ncontrol.tar.gz", false, false, false},  // an ar archive, but no Debian package
      {"\x7f" "EL", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::package_of_kind(K::AppImage, c.head), c.appimage) << c.head;
    EXPECT_EQ(platform::package_of_kind(K::Deb, c.head), c.deb) << c.head;
    EXPECT_EQ(platform::package_of_kind(K::Rpm, c.head), c.rpm) << c.head;
    // Unknown matches nothing, not even a head that is a valid package of some other kind.
    EXPECT_FALSE(platform::package_of_kind(K::Unknown, c.head));
  }
  // A package of another kind is refused before the package tool or the file is touched.
  const struct {
    // The kind says how the program was installed, and the bytes are what the update delivered. An
    // Unknown install is refused with its own text, whatever the bytes are.
    K kind;
    std::string bytes;
    const char* error;
  } refused[] = {
      {K::Deb, kElf, "the package is not a Debian package"},
      {K::Deb, kRpm, "the package is not a Debian package"},
      {K::Rpm, kDeb, "the package is not an RPM package"},
      {K::AppImage, kDeb, "the package is not an AppImage program"},
      {K::AppImage, "#!/bin/sh\necho\n", "the package is not an AppImage program"},
      {K::Unknown, kElf, "this copy of the program was not installed from a package that can be updated"},
  };
  test_support::TempDir dir("kind");
  const auto file = dir / "Shell.AppImage";
  test_support::write_text(file, "old");
  // The same file serves all rows, so its content is compared after each refusal to show that none
  // of them wrote to it.
  for (const auto& r : refused) {
    auto got = platform::install_package({r.kind, file}, sealed(r.bytes));
    ASSERT_FALSE(got) << r.error;
    EXPECT_EQ(got.error(), r.error);
    EXPECT_EQ(test_support::read_text(file), "old");
  }
}

// Covers the life of a PackageBytes: appended in pieces, sealed, then read in three ways (head,
// read_chunks and view) while each attempt to change it fails.
TEST(PackageBytes, SealedAgainstEveryChange) {
  auto p = platform::PackageBytes::create();
  ASSERT_TRUE(p);
  auto& bytes = p.value();
  // With "tail" the total is 3 * kChunk + 9 bytes. As no piece may exceed kChunk, read_chunks has
  // to call back at least four times, and the last piece need not be a full one.
  std::string big(3 * platform::PackageBytes::kChunk + 5, 'a');
  // The only b stands at the first byte of the second chunk. Among equal bytes, a chunk read twice
  // or in the wrong place would go unnoticed.
  big[platform::PackageBytes::kChunk] = 'b';
  ASSERT_TRUE(bytes.append(big));
  ASSERT_TRUE(bytes.append("tail"));
  ASSERT_TRUE(bytes.seal());
  EXPECT_EQ(bytes.size(), big.size() + 4);
  EXPECT_EQ(bytes.head(3).value(), "aaa");
  std::string again;
  // The callback returns a status for each piece. The pieces are joined in the order they arrive,
  // so the comparison below checks order as well as content.
  ASSERT_TRUE(bytes.read_chunks([&](std::string_view piece) {
    EXPECT_LE(piece.size(), platform::PackageBytes::kChunk);
    again += piece;
    return platform::ok_status();
  }));
  EXPECT_EQ(again, big + "tail");
  EXPECT_EQ(bytes.view().value().bytes(), big + "tail");
  EXPECT_FALSE(bytes.append("more"));
  // Not through its descriptor, nor reopened by the path other processes are given.
  EXPECT_LT(::pwrite(bytes.fd(), "x", 1, 0), 0);
  EXPECT_NE(::ftruncate(bytes.fd(), 1), 0);
  // Opening for writing succeeds even after the seal; the write and the truncation are what fail.
  // The protection therefore belongs to the bytes and not to one descriptor.
  const int writer = ::open(bytes.path_for_others().c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  EXPECT_LT(::write(writer, "x", 1), 0);
  // errno is compared directly after the write, before another system call can overwrite it.
  EXPECT_EQ(errno, EPERM);
  EXPECT_NE(::ftruncate(writer, 0), 0);
  ::close(writer);
  // Reading must still work by this path. A new open has its own offset, so the first byte comes
  // back although the bytes were read through before.
  const int reader = ::open(bytes.path_for_others().c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  char first = 0;
  EXPECT_EQ(::read(reader, &first, 1), 1);
  EXPECT_EQ(first, 'a');
  ::close(reader);
}

// Before the seals another process of the user can open the file by the path the package tool
// is given; bytes it adds after the received ones would be installed without being checked.
TEST(PackageBytes, SealRefusesBytesAddedByAnotherWriter) {
  // Offset 7 is the length of "package", so the first row leaves 11 bytes where 7 were received.
  // The second leaves a long hole before the added bytes. The shift is done in off_t to give the
  // offset its right type.
  struct Case {
    const char* what;
    off_t at;
  } cases[] = {{"right after the received bytes", 7}, {"far beyond them", off_t(1) << 30}};
  for (const auto& c : cases) {
    auto p = platform::PackageBytes::create();
    ASSERT_TRUE(p);
    auto& bytes = p.value();
    ASSERT_TRUE(bytes.append("package"));
    // The writer opens, writes and closes before seal() is called, so no descriptor of its own is
    // left; seal() has to notice the change from the bytes alone.
    const int other = ::open(bytes.path_for_others().c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::pwrite(other, "evil", 4, c.at), 4);
    ::close(other);
    auto got = bytes.seal();
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), "the package was changed by another process while it was received");
  }
}

TEST(PackageKind, AppImageReplacedKeepingItsMode) {
  test_support::TempDir dir("appimage");
  const auto file = dir / "Shell.AppImage";
  test_support::write_text(file, "old");
  // 0751 is an unusual mode, so neither the default of a newly created file nor a fixed 0755 would
  // pass the check below by chance.
  ASSERT_EQ(::chmod(file.c_str(), 0751), 0);
  // At 2 * kChunk + 15 bytes the program does not fit in two chunks, so a copy that stops early
  // shows up in the comparison.
  const std::string program = kElf + std::string(2 * platform::PackageBytes::kChunk, 'p');
  ASSERT_TRUE(platform::install_package({platform::PackageKind::AppImage, file}, sealed(program)));
  EXPECT_EQ(test_support::read_text(file), program);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type from st_mode but keeps the set-id and sticky bits, so one of
  // those added by the replacement would fail as well.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  // One entry means that the image is alone in its folder and no temporary file was left beside
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  // A folder that cannot be written: an error, and the file as it was.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
  // Root ignores the folder's permission bits, so the write would succeed and the check is left
  // out. The mode is set back to 0700 afterwards because TempDir cannot delete entries from a
  // folder without write permission.
  if (::geteuid() != 0) {
    EXPECT_FALSE(platform::install_package({platform::PackageKind::AppImage, file}, sealed(kElf)));
    EXPECT_EQ(test_support::read_text(file), program);
  }
  ::chmod(dir.path().c_str(), 0700);
}

TEST(PackageKind, AppImageFolderWithoutRoomRefusedBeforeWriting) {
  test_support::TempDir dir("appimage-full");
  const auto small = dir / "small";
  std::filesystem::create_directory(small);
  // The mount is attempted only as root, since || stops at the first true operand. Any failure to
  // mount skips the test rather than failing it.
  if (::geteuid() != 0 || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "needs a small file system of its own (root)";
  const auto file = small + "/Shell.AppImage";
  test_support::write_text(file, "old");
  // The package is 2 MiB plus 15 bytes and the file system holds 1 MiB, so it cannot fit.
  auto got = platform::install_package({platform::PackageKind::AppImage, file}, sealed(kElf + std::string(2 << 20, 'p')));
  ASSERT_FALSE(got);
  // The text in brackets is the system's message for ENOSPC, so the refusal must carry the cause
  // as well as the path.
  EXPECT_EQ(got.error(), "there is not enough space for the new program beside " + file + " (No space left on device)");
  EXPECT_EQ(test_support::read_text(file), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(small), {}), 1);  // no temporary file left
  ::umount(small.c_str());
}

TEST(UpdateDialogs, TextsByteForByte) {
  auto none = updates::no_update_dialog("Orlith", "0.4.0");
  EXPECT_EQ(none.title, "No update");
  EXPECT_EQ(none.text, "Orlith 0.4.0 is the newest version.");
  EXPECT_TRUE(none.buttons.empty());  // the toolkit's own OK

  // The offered version comes first and the running one second; swapped, the text would offer the
  // old version.
  auto found = updates::update_available_dialog("Orlith", "0.5.0", "0.4.0");
  EXPECT_EQ(found.title, "Update available");
  EXPECT_EQ(found.text,
            "Orlith 0.5.0 is available (you have 0.4.0).\n\n"
            "Install it now? Orlith closes and opens again; save your work first.");
  // An ASSERT, because the lines below index both buttons and would read past the end of a shorter
  // list.
  ASSERT_EQ(found.buttons.size(), 2u);
  EXPECT_EQ(found.buttons[0].label, "Install now");
  EXPECT_EQ(found.buttons[0].role, platform::MessageButton::Role::Accept);
  EXPECT_EQ(found.buttons[1].label, "Not now");
  EXPECT_EQ(found.buttons[1].role, platform::MessageButton::Role::Cancel);
}

}  // namespace
