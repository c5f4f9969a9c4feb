/*
 * Finds out which kind of package the running program came from and installs new package bytes the
 * same way. detect_installed yields an Installed, and its kind picks the route in install_package:
 * an AppImage is rewritten through AtomicFile, while a deb or rpm is stored in a temporary file,
 * named in the command from install_command and run by run_tool. The external tools are spawned
 * synchronously, so the calling thread waits until they exit.
 */
#include "platform/package_install.h"

#include <glib.h>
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
  // The pointers borrow from argv's strings, and the closing null marks the end for g_spawn_sync.
  std::vector<char*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait_status = 0;
  GError* raw_error = nullptr;
  const bool spawned = g_spawn_sync(nullptr, raw.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                                    &wait_status, &raw_error);
  GCharPtr out_owned(out), err_owned(err);
  GErrorPtr error(raw_error);
  if (!spawned) return Error{"cannot run " + argv[0] + ": " + error->message};
  GError* exit_error = nullptr;
  // A successful spawn only means the tool started; a non-zero exit or a fatal signal shows up
  // here.
  if (g_spawn_check_wait_status(wait_status, &exit_error)) return ok_status();
  GErrorPtr exit_owned(exit_error);
  // Trailing newlines go first, or rfind would find the last one and erase the whole text:
  // "reading\nno space\n" ends as "no space".
  std::string complaint = err ? err : "";
  while (!complaint.empty() && (complaint.back() == '\n' || complaint.back() == ' ')) complaint.pop_back();
  if (auto nl = complaint.rfind('\n'); nl != std::string::npos) complaint.erase(0, nl + 1);
  std::string text = argv[0] + " failed (" + exit_owned->message + ")";
  if (!complaint.empty()) text += ": " + complaint;
  return Error{text};
}

bool tool_owns(const char* tool, const char* query, const std::string& path) {
  GCharPtr found(g_find_program_in_path(tool));
  // A missing tool counts as not owning the file, so detection moves on to the next one.
  if (!found || path.empty()) return false;
  const char* argv[] = {found.get(), query, path.c_str(), nullptr};
  gint wait_status = 0;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                    GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, nullptr,
                    nullptr, &wait_status, nullptr))
    return false;
  return g_spawn_check_wait_status(wait_status, nullptr);
}

Status replace_appimage(const std::string& target, std::string_view package) {
  // The file itself is replaced, also when the variable names it through a link.
  std::error_code ec;
  // When the path cannot be resolved, the name is used as given.
  const auto real = std::filesystem::canonical(target, ec);
  const std::string path = ec ? target : real.string();
  int errnum = 0;
  auto file = AtomicFile::open(path, &errnum);
  if (!file) return Error{"cannot write beside " + path + ": " + std::strerror(errnum)};
  if (!file.value().write(package) || !file.value().commit())
    return Error{"cannot replace " + path + ": " + std::strerror(errno)};
  return ok_status();
}

Status install_with_tool(PackageKind kind, std::string_view package) {
  const char* suffix = kind == PackageKind::Deb ? ".deb" : ".rpm";
  GError* raw_error = nullptr;
  gchar* name = nullptr;
  const int fd = g_file_open_tmp((std::string("update-XXXXXX") + suffix).c_str(), &name, &raw_error);
  GErrorPtr error(raw_error);
  GCharPtr owned_name(name);
  if (fd < 0) return Error{std::string("cannot store the package: ") + error->message};
  const std::string path = name;
  bool written = true;
  // write may take only part: of 10 bytes, a first call taking 6 leaves at = 6 and 4 to go. An
  // interrupted call is repeated, and an empty package skips the loop.
  for (size_t at = 0; at < package.size();) {
    const ssize_t n = ::write(fd, package.data() + at, package.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    at += static_cast<size_t>(n);
  }
  // Kept now because close and unlink may change errno before the message is built.
  const int saved = errno;
  ::close(fd);
  if (!written) {
    ::unlink(path.c_str());
    return Error{"cannot store the package: " + std::string(std::strerror(saved))};
  }
  // run_tool returns only after the tool has exited, so the file can be removed right after it.
  auto status = run_tool(install_command(kind, path, ::geteuid() == 0));
  ::unlink(path.c_str());
  return status;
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
  if (ec) return "";
  // A file replaced under the running process (an installed update) is named "... (deleted)".
  if (constexpr std::string_view gone = " (deleted)"; exe.ends_with(gone)) exe.resize(exe.size() - gone.size());
  return exe;
}

Installed detect_installed(const char* appimage, const std::string& executable) {
  struct stat st;
  // The variable is tried first; stat follows links, so a link to a regular file counts, and the
  // link's own name is what gets stored.
  if (appimage && *appimage && ::stat(appimage, &st) == 0 && S_ISREG(st.st_mode))
    return {PackageKind::AppImage, appimage};
  if (tool_owns("dpkg-query", "-S", executable)) return {PackageKind::Deb, executable};
  if (tool_owns("rpm", "-qf", executable)) return {PackageKind::Rpm, executable};
  return {PackageKind::Unknown, executable};
}

std::vector<std::string> install_command(PackageKind kind, const std::string& package_file, bool as_root) {
  std::vector<std::string> argv;
  if (!as_root) argv.push_back("pkexec");
  // Every kind other than Deb gets the rpm command, so callers rule out AppImage and Unknown
  // beforehand, as install_package does.
  if (kind == PackageKind::Deb)
    argv.insert(argv.end(), {"dpkg", "-i", package_file});
  else
    argv.insert(argv.end(), {"rpm", "-U", package_file});
  return argv;
}

Status install_package(const Installed& installed, std::string_view package) {
  switch (installed.kind) {
    case PackageKind::AppImage:
      return replace_appimage(installed.program, package);
    case PackageKind::Deb:
    case PackageKind::Rpm:
      return install_with_tool(installed.kind, package);
    case PackageKind::Unknown:
      break;
  }
  return Error{"this copy of the program was not installed from a package that can be updated"};
}

}  // namespace platform
