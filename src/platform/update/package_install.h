#pragma once
// How the running program was installed, and installing a new package the same way.
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/update/package_bytes.h"

namespace platform {

enum class PackageKind { AppImage, Deb, Rpm, Unknown };

std::string_view kind_name(PackageKind kind);  // "appimage", "deb", "rpm", "unknown"

struct Installed {
  PackageKind kind = PackageKind::Unknown;
  std::string program;  // what a restart starts: the AppImage file, else the executable
};

// An AppImage when `appimage` (the APPIMAGE variable its runtime sets) names an existing file
// and the running `executable` is that file or lies inside `appdir` (the APPDIR variable, where
// the runtime mounted the image): every child of an AppImage program inherits both variables,
// and a program it starts is no part of that image. Else a deb or rpm when that system's
// package database owns `executable`; else unknown.
Installed detect_installed(const char* appimage, const char* appdir, const std::string& executable);

// Whether the bytes begin the way a package of that kind does: an ELF image for an AppImage, a
// Debian archive ("!<arch>\ndebian-binary") for a deb, an RPM lead for an rpm.
bool package_of_kind(PackageKind kind, std::string_view head);
constexpr std::size_t kKindHeadBytes = 21;  // the longest of those beginnings

// The running executable's own path, as the kernel names it ("" when unknown).
std::string running_executable();

// The package tool's command for a package file: dpkg -i or rpm -U, through pkexec when this
// process is not root. The file is one argument; nothing goes through a shell.
std::vector<std::string> install_command(PackageKind kind, const std::string& package_file, bool as_root);

// Installs the verified, sealed package. A package not of the installed kind is refused before
// anything changes. An AppImage is replaced in one step, keeping its mode, once its folder has
// room for the whole new file; a deb or rpm is handed to the package tool as the sealed file
// itself (see PackageBytes::path_for_others), so the tool reads exactly the checked bytes. On
// failure the installed program is as it was (as far as the package tool keeps it so).
Status install_package(const Installed& installed, const PackageBytes& package);

}  // namespace platform
