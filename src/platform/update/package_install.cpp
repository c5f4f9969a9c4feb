/*
 * Sorts the running program by the way it was installed and puts a new package in its place. The
 * answer of detect_installed() steers install_package(), which compares the package's first bytes
 * with the installed kind, then either rewrites the AppImage file itself or starts dpkg or rpm on
 * the sealed file. Tools run synchronously, and their exit status decides the result.
 */
#include "platform/update/package_install.h"

#include <glib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/gobject.h"

namespace platform {
namespace {

// Runs argv without a shell; the error text ends with the tool's last line of complaint.
Status run_tool(const std::vector<std::string>& argv) {
  // These pointers borrow the strings of argv and end with the null that g_spawn_sync needs; the
  // call waits for the tool, so they stay valid throughout.
  std::vector<char*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait_status = 0;
  GError* raw_error = nullptr;
  const bool spawned = g_spawn_sync(nullptr, raw.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                                    &wait_status, &raw_error);
  // Taken into owners before the first return, so that each way out frees them.
  GCharPtr out_owned(out), err_owned(err);
  GErrorPtr error(raw_error);
  if (!spawned) return Error{"cannot run " + argv[0] + ": " + error->message};
  GError* exit_error = nullptr;
  // A tool that started may still have failed: a nonzero exit status or death by a signal goes on
  // to the error text below.
  if (g_spawn_check_wait_status(wait_status, &exit_error)) return ok_status();
  GErrorPtr exit_owned(exit_error);
  // A complaint of "reading\nerror: no space\n" is cut down to "error: no space".
  std::string complaint = err ? err : "";
  while (!complaint.empty() && (complaint.back() == '\n' || complaint.back() == ' ')) complaint.pop_back();
  if (auto nl = complaint.rfind('\n'); nl != std::string::npos) complaint.erase(0, nl + 1);
  std::string text = argv[0] + " failed (" + exit_owned->message + ")";
  if (!complaint.empty()) text += ": " + complaint;
  return Error{text};
}

bool tool_owns(const char* tool, const char* query, const std::string& path) {
  GCharPtr found(g_find_program_in_path(tool));
  // A system without this tool, or an unknown executable path, counts as not owned, and so does a
  // failed start below.
  if (!found || path.empty()) return false;
  const char* argv[] = {found.get(), query, path.c_str(), nullptr};
  gint wait_status = 0;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                    GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, nullptr,
                    nullptr, &wait_status, nullptr))
    return false;
  return g_spawn_check_wait_status(wait_status, nullptr);
}

Status replace_appimage(const std::string& target, const PackageBytes& package) {
  // The file itself is replaced, also when the variable names it through a link.
  std::error_code ec;
  const auto real = std::filesystem::canonical(target, ec);
  // A path that cannot be resolved is used as given, and opening it then reports the trouble.
  const std::string path = ec ? target : real.string();
  int errnum = 0;
  auto file = AtomicFile::open(path, &errnum);
  if (!file) return Error{"cannot write beside " + path + ": " + std::strerror(errnum)};
  // Room for the whole new file first, so that a full disk is told before a byte is written.
  if (const int e = ::posix_fallocate(file.value().fd(), 0, static_cast<off_t>(package.size()));
      e == ENOSPC || e == EDQUOT || e == EFBIG)
    return Error{"there is not enough space for the new program beside " + path + " (" + std::strerror(e) + ")"};
  // A reservation that failed for another reason than space does not end the update; the writes
  // report their own errors.
  const auto written = package.read_chunks([&](std::string_view piece) -> Status {
    if (!file.value().write(piece)) return Error{"cannot replace " + path + ": " + std::strerror(errno)};
    return ok_status();
  });
  // Leaving before commit() is what keeps the old program in place.
  if (!written) return written;
  if (!file.value().commit()) return Error{"cannot replace " + path + ": " + std::strerror(errno)};
  return ok_status();
}

// The tool opens the sealed file by a path of this process: pkexec marks every descriptor above
// the standard three close-on-exec, so a descriptor handed down would not reach the tool, while
// root can open this process's own descriptors by their /proc path.
Status install_with_tool(PackageKind kind, const PackageBytes& package) {
  if (!package.sealed()) return Error{"the package is not sealed"};
  // The path names a descriptor of this process, so the package must stay alive until the tool has
  // ended; run_tool() returns only then.
  return run_tool(install_command(kind, package.path_for_others(), ::geteuid() == 0));
}

std::string_view kind_description(PackageKind kind) {
  switch (kind) {
    case PackageKind::AppImage:
      return "an AppImage program";
    case PackageKind::Deb:
      return "a Debian package";
    case PackageKind::Rpm:
      return "an RPM package";
    case PackageKind::Unknown:
      break;
  }
  return "a package";
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

bool lies_inside(const char* folder, const std::string& path) {
  if (!folder || !*folder || path.empty()) return false;
  std::error_code ec;
  const auto base = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  // Unlike canonical(), this also takes a path whose last parts do not exist, as when the running
  // file has been removed.
  const auto file = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  // The closing slash keeps /tmp/app from matching /tmp/app2/bin; a base of "/" already has one.
  const std::string prefix = base.string().ends_with('/') ? base.string() : base.string() + "/";
  return file.string().starts_with(prefix);
}

}  // namespace

std::string_view kind_name(PackageKind kind) {
  switch (kind) {
    case PackageKind::AppImage:
      return "appimage";
    case PackageKind::Deb:
      return "deb";
    case PackageKind::Rpm:
      return "rpm";
    case PackageKind::Unknown:
      break;
  }
  return "unknown";
}

std::string running_executable() {
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // With an empty path detect_installed() finds no match and answers Unknown, which
  // install_package() refuses.
  if (ec) return "";
  // A file replaced under the running process (an installed update) is named "... (deleted)".
  if (constexpr std::string_view gone = " (deleted)"; exe.ends_with(gone)) exe.resize(exe.size() - gone.size());
  return exe;
}

Installed detect_installed(const char* appimage, const char* appdir, const std::string& executable) {
  struct stat st;
  // stat follows links, so a link to the image counts as well. The variable's own text is kept as
  // the program, and replace_appimage() resolves it later.
  if (appimage && *appimage && ::stat(appimage, &st) == 0 && S_ISREG(st.st_mode) &&
      (same_file(appimage, executable) || lies_inside(appdir, executable)))
    return {PackageKind::AppImage, appimage};
  // dpkg is asked first, so it wins where both databases claim the file.
  if (tool_owns("dpkg-query", "-S", executable)) return {PackageKind::Deb, executable};
  if (tool_owns("rpm", "-qf", executable)) return {PackageKind::Rpm, executable};
  return {PackageKind::Unknown, executable};
}

std::vector<std::string> install_command(PackageKind kind, const std::string& package_file, bool as_root) {
  std::vector<std::string> argv;
  if (!as_root) argv.push_back("pkexec");
  // Any kind but Deb comes out as an rpm command, so AppImage and Unknown must be sorted out
  // beforehand, as install_package() does.
  if (kind == PackageKind::Deb)
    argv.insert(argv.end(), {"dpkg", "-i", package_file});
  else
    argv.insert(argv.end(), {"rpm", "-U", package_file});
  return argv;
}

bool package_of_kind(PackageKind kind, std::string_view head) {
  switch (kind) {
    case PackageKind::AppImage:
      // The literal is split because E is a hex digit and would otherwise be read as part of the
      // escape.
      return head.starts_with("\x7f" "ELF");
    case PackageKind::Deb:
      return head.starts_with("!<arch>\ndebian-binary");
    case PackageKind::Rpm:
      return head.starts_with("\xed\xab\xee\xdb");
    case PackageKind::Unknown:
      break;
  }
  return false;
}

Status install_package(const Installed& installed, const PackageBytes& package) {
  if (installed.kind == PackageKind::Unknown)
    return Error{"this copy of the program was not installed from a package that can be updated"};
  auto head = package.head(kKindHeadBytes);
  if (!head) return Error{head.error()};
  // A package shorter than the expected beginning fails here too: one of 8 bytes yields a head of
  // 8, which cannot start with the 21 of a deb.
  if (!package_of_kind(installed.kind, head.value()))
    return Error{"the package is not " + std::string(kind_description(installed.kind))};
  if (installed.kind == PackageKind::AppImage) return replace_appimage(installed.program, package);
  return install_with_tool(installed.kind, package);
}

}  // namespace platform
