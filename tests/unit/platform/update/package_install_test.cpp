// The package kind, the install command and the AppImage replacement.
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
#include "test_support.h"

namespace {

// An AppImage result needs two things at once: the first argument names an existing regular file,
// and the third, the running program, is either that file itself or lies below the folder in the
// second. The first argument alone proves nothing, since a child process inherits its parent's
// environment; so the rows pair one real image with programs inside and outside its mount.
TEST(PackageKind, AppImageOnlyWhenTheProgramRunsFromIt) {
  test_support::TempDir dir("kind");
  const auto image = dir / "Shell.AppImage";
  test_support::write_text(image, "x");
  const auto mount = dir / "mount";
  const auto inside = mount + "/usr/bin/shell";
  test_support::write_text(inside, "x");
  test_support::write_text(dir / "mount-other/usr/bin/shell", "x");
  const auto elsewhere = dir / "not-owned";
  test_support::write_text(elsewhere, "x");
  using K = platform::PackageKind;
  struct Case {
    std::string appimage;
    // Unset and empty are separate inputs: nullopt reaches detect_installed as a null pointer, ""
    // as an empty string. An empty folder must not count as a parent of every path, so with the
    // program elsewhere both give Unknown.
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
    // The program field names what an update would have to replace. For an AppImage that is the
    // image file, not the executable inside the mount; for an Unknown result it stays the
    // executable that was passed in.
    EXPECT_EQ(got.program, c.kind == K::AppImage ? c.appimage : c.exe);
  }
  EXPECT_EQ(platform::detect_installed(nullptr, nullptr, elsewhere).kind, K::Unknown);
  // Ownership can only be asked where dpkg-query is installed, so other systems pass over these
  // checks without a skip message. The path GLib returns is allocated and has to be freed, hence
  // the GCharPtr around it.
  if (platform::GCharPtr(g_find_program_in_path("dpkg-query")) && std::filesystem::exists("/usr/bin/dpkg")) {
    EXPECT_EQ(platform::detect_installed(nullptr, nullptr, "/usr/bin/dpkg").kind, K::Deb);
    // An inherited image does not hide the package that owns this program.
    EXPECT_EQ(platform::detect_installed(image.c_str(), mount.c_str(), "/usr/bin/dpkg").kind, K::Deb);
  }
}

// The path holds a space, a semicolon, a command substitution and a quote, and still has to come
// back unchanged as the last element: the command is an argument vector, not a line for a shell to
// split. The last parameter decides about elevation: false puts pkexec in front, true runs the
// package tool directly.
TEST(PackageKind, InstallCommandTakesTheFileAsOneArgument) {
  using K = platform::PackageKind;
  const std::string odd = "/tmp/a b;$(x)'.deb";
  EXPECT_EQ(platform::install_command(K::Deb, odd, true), (std::vector<std::string>{"dpkg", "-i", odd}));
  EXPECT_EQ(platform::install_command(K::Deb, odd, false), (std::vector<std::string>{"pkexec", "dpkg", "-i", odd}));
  EXPECT_EQ(platform::install_command(K::Rpm, odd, true), (std::vector<std::string>{"rpm", "-U", odd}));
  EXPECT_EQ(platform::install_command(K::Rpm, odd, false), (std::vector<std::string>{"pkexec", "rpm", "-U", odd}));
}

// The explicit length of 8 keeps the final zero byte, at which a plain C string would end. The
// literal is split after \x7f because E is a hex digit and would otherwise be read as part of the
// escape.
const std::string kElf = std::string("\x7f" "ELF\x02\x01\x01\0", 8) + "program";
// An ar archive whose first member is debian-binary. The member's header is 60 bytes wide, so the
// runs of spaces are part of the format, and its size field of 4 matches the content "2.0\n".
const std::string kDeb = "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n";
// Six bytes are counted out so that the zero at the end stays in the head; "lead" is just filler
// after them.
const std::string kRpm = std::string("\xed\xab\xee\xdb\x03\x00", 6) + "lead";

// Builds a finished package for install_package. The bytes go in before the seal because a sealed
// package takes no more. EXPECT is used since ASSERT returns without a value, which does not
// compile in a function that returns one.
platform::PackageBytes sealed(std::string_view bytes) {
  auto p = platform::PackageBytes::create();
  EXPECT_TRUE(p) << p.error().message;
  EXPECT_TRUE(p.value().append(bytes));
  EXPECT_TRUE(p.value().seal());
  // value() gives a reference into the local result, so the move has to be written out; the
  // compiler would not move from it by itself.
  return std::move(p.value());
}

TEST(PackageKind, KnownByTheFirstBytes) {
  using K = platform::PackageKind;
  struct Case {
    // May be shorter than a signature: the three bytes "\x7f" "EL" and the empty head must give
    // false for each kind rather than be compared past their end.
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
    // Unknown matches no head, not even one that is a proper package of another kind.
    EXPECT_FALSE(platform::package_of_kind(K::Unknown, c.head));
  }
  // A package of another kind is refused before the package tool or the file is touched.
  const struct {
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
  // Each row gets a new package, as a temporary handed to install_package. For the Deb and Rpm
  // rows the exact message shows that the content check answered, not dpkg or rpm; the file must
  // still read "old" after every refusal, including the AppImage rows that name it as their
  // target.
  for (const auto& r : refused) {
    auto got = platform::install_package({r.kind, file}, sealed(r.bytes));
    ASSERT_FALSE(got) << r.error;
    EXPECT_EQ(got.error().message, r.error);
    EXPECT_EQ(test_support::read_text(file), "old");
  }
}

// 0751 is a mode that a newly created file would hardly get by default, so it can only survive if
// it is carried over from the old file. The program is two chunks plus the 15 bytes of kElf, so a
// copy made in pieces of at most kChunk needs more than two of them.
TEST(PackageKind, AppImageReplacedKeepingItsMode) {
  test_support::TempDir dir("appimage");
  const auto file = dir / "Shell.AppImage";
  test_support::write_text(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0751), 0);
  const std::string program = kElf + std::string(2 * platform::PackageBytes::kChunk, 'p');
  ASSERT_TRUE(platform::install_package({platform::PackageKind::AppImage, file}, sealed(program)));
  EXPECT_EQ(test_support::read_text(file), program);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type that st_mode also carries and keeps the permission, set-id and
  // sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  // One entry means that only the image is left; a temporary file that stayed behind would make it
  // two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  // A folder that cannot be written: an error, and the file as it was.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
  // Root may write despite mode 0500, so the refusal can only be expected for other users. The
  // mode is set back afterwards so that the folder's content can be removed again.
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
  // The order matters: without root the mount is not even tried. A mount can also fail for root,
  // for example in a container, and that too leads to the skip.
  if (::geteuid() != 0 || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "needs a small file system of its own (root)";
  const auto file = small + "/Shell.AppImage";
  test_support::write_text(file, "old");
  // 2 << 20 is 2 MiB, and with kElf 2097167 bytes, about twice what the 1 MiB tmpfs can hold. The
  // old file is small, so only the new program runs out of room.
  auto got = platform::install_package({platform::PackageKind::AppImage, file}, sealed(kElf + std::string(2 << 20, 'p')));
  ASSERT_FALSE(got);
  // The text in brackets is the system's message for ENOSPC, so the comparison relies on
  // untranslated error messages.
  EXPECT_EQ(got.error().message,
            "there is not enough space for the new program beside " + file + " (No space left on device)");
  EXPECT_EQ(test_support::read_text(file), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(small), {}), 1);  // no temporary file left
  ::umount(small.c_str());
}

}  // namespace
