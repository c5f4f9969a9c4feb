#pragma once
// The record of what the person handed to the app: files opened or saved, folders chosen.
// Every file command tests its path here first; grants are remembered in grants.json.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/text.h"

namespace files {

// The refusal of a path that is not granted: the code "not_allowed" and this message.
inline constexpr std::string_view kNotAllowed =
    "the app can reach only files you opened or saved, or folders you chose";

inline constexpr std::size_t kMaxFileGrants = 1000;
inline constexpr std::size_t kMaxFolderGrants = 100;

// Path bytes shown to pages as text.
using platform::utf8_lossy;

// A path's containing folder and last component, read from the text alone: trailing "/" and
// "." components are passed over; the folder is "" for a bare relative name, and both are
// absent for "/" or "". The name is absent when the last component is "..".
struct PathSplit {
  std::optional<std::string_view> parent;
  std::optional<std::string_view> name;
};
PathSplit split_path(std::string_view path);

// The text under which a path is granted and tested: absolute, no ".." component, no trailing
// "/", otherwise exactly as written (no link resolved, the file system not consulted). None for
// a path that is not UTF-8 or that names the root ("/", "/.").
std::optional<std::string> normalize_path(std::string_view bytes);

// Granted paths, most recent first. Also the record of grants.json.
struct GrantList {
  std::vector<std::string> files;
  std::vector<std::string> dirs;
  bool operator==(const GrantList&) const = default;
};

// Reads grants.json: an object with both "files" and "dirs" (each an array of strings), or an
// array of exactly those two arrays. Anything else gives two empty lists. Entries that are not
// normalised paths are dropped.
GrantList parse_grants_json(std::string_view bytes);
// The compact form written to grants.json: {"files":[...],"dirs":[...]}.
std::string grants_json(const GrantList& lists);

// The shared grant state. Safe to use from any thread.
class Grants {
 public:
  // Loads the lists from file; with no file, grants last for the run only.
  explicit Grants(std::optional<std::filesystem::path> file);
  Grants(const Grants&) = delete;
  Grants& operator=(const Grants&) = delete;

  void add_file_grant(std::string_view path);
  void add_folder_grant(std::string_view path);
  // Grants the file, and its containing folder too when the file is a sheet set (.oxsheets).
  void grant_path(std::string_view path);

  bool is_allowed(std::string_view path) const;
  // The path exactly as given when allowed, otherwise the refusal: code not_allowed, message
  // kNotAllowed.
  platform::Result<std::string> check_allowed(std::string_view path) const;

  GrantList snapshot() const;

 private:
  void save_locked() const;

  const std::optional<std::filesystem::path> file_;
  mutable std::mutex mutex_;  // guards both lists, and every rewrite of the file
  GrantList lists_;
};

}  // namespace files
