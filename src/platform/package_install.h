#pragma once
// How the running program was installed, and installing a new package the same way.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

enum class PackageKind { AppImage, Deb, Rpm, Unknown };

std::string_view kind_name(PackageKind kind);  // "appimage", "deb", "rpm", "unknown"

struct Installed {
  PackageKind kind = PackageKind::Unknown;
  std::string program;  // what a restart starts: the AppImage file, else the executable
};

// An AppImage when `appimage` (the APPIMAGE variable its runtime sets) names an existing file;
// a deb or rpm when that system's package database owns `executable`; else unknown.
Installed detect_installed(const char* appimage, const std::string& executable);

// The running executable's own path, as the kernel names it ("" when unknown).
std::string running_executable();

// The package tool's command for a package file: dpkg -i or rpm -U, through pkexec when this
// process is not root. The file is one argument; nothing goes through a shell.
std::vector<std::string> install_command(PackageKind kind, const std::string& package_file, bool as_root);

// Installs the verified package bytes. An AppImage is replaced in one step, keeping its mode; a
// deb or rpm is written to a private temporary file and handed to the package tool. On failure
// the installed program is as it was (as far as the package tool keeps it so).
Status install_package(const Installed& installed, std::string_view package);

}  // namespace platform
