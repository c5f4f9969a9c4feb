#include "files/grants.h"

#include "platform/atomic_file.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>
#include "platform/args.h"
#include "platform/file_read.h"
#include "platform/json.h"

namespace files {
namespace {

using nlohmann::json;

// Trailing separators and "." components name nothing: "/p/a/./" ends in "a".
std::string_view trim_tail(std::string_view p) {
  for (;;) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    if (!p.ends_with("/.")) return p;
    p.remove_suffix(1);
  }
}

bool is_sheet_set_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;  // ".oxsheets" is a hidden name, not an extension
  const std::string_view ext = name.substr(dot + 1);
  constexpr std::string_view kExt = "oxsheets";
  return ext.size() == kExt.size() && std::equal(ext.begin(), ext.end(), kExt.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// An entry of grants.json that is not a normalised path is dropped: "/." would cover every
// path that begins with "/./", and a hand-edited entry must not widen what was granted.
void drop_unnormalized(std::vector<std::string>& entries) {
  std::erase_if(entries, [](const std::string& entry) { return normalize_path(entry) != entry; });
}

bool covers(std::string_view dir, std::string_view text) {
  return text.starts_with(dir) && (text.size() == dir.size() || text[dir.size()] == '/');
}

void move_to_front(std::vector<std::string>& list, std::string text, std::size_t limit) {
  std::erase(list, text);
  list.insert(list.begin(), std::move(text));
  if (list.size() > limit) list.resize(limit);
}

}  // namespace

PathSplit split_path(std::string_view path) {
  const std::string_view body = trim_tail(path);
  if (body.empty() || body == "/") return {};
  const std::size_t slash = body.rfind('/');
  PathSplit split;
  const std::string_view last = slash == std::string_view::npos ? body : body.substr(slash + 1);
  if (last != "." && last != "..") split.name = last;
  split.parent = slash == std::string_view::npos ? std::string_view{} : trim_tail(body.substr(0, slash + 1));
  return split;
}

std::optional<std::string> normalize_path(std::string_view bytes) {
  if (bytes.empty() || bytes.front() != '/') return std::nullopt;
  // A name that is not UTF-8 could only be kept with U+FFFD in place of its broken bytes, and
  // that text names another file as well: such a path is not granted at all.
  if (utf8_lossy(bytes) != bytes) return std::nullopt;
  bool names_something = false;  // "/", "//" and "/." all name the root, which is never granted
  for (std::size_t start = 0; start <= bytes.size();) {
    std::size_t end = bytes.find('/', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view part = bytes.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") names_something = true;
    start = end + 1;
  }
  if (!names_something) return std::nullopt;
  while (bytes.back() == '/') bytes.remove_suffix(1);
  return std::string(bytes);
}

GrantList parse_grants_json(std::string_view bytes) {
  // A repeated `files` or `dirs` makes the file unreadable; other members are ignored, also
  // when repeated.
  const platform::JsonRules<json> rules{128, [](std::size_t depth, std::string_view name, const json&) {
                                          return depth > 1 || (name != "files" && name != "dirs");
                                        }};
  const auto parsed = platform::parse_json(bytes, rules);
  if (!parsed) return {};
  namespace args = platform::args;
  static constexpr args::Member<GrantList> kMembers[] = {
      args::member<&GrantList::files, args::to_list<args::to_string>>("files", args::kRequired),
      args::member<&GrantList::dirs, args::to_list<args::to_string>>("dirs", args::kRequired),
  };
  auto read = args::read_struct(*parsed, "GrantList", kMembers);
  if (!read) return {};
  GrantList lists = std::move(read).value();
  drop_unnormalized(lists.files);
  drop_unnormalized(lists.dirs);
  return lists;
}

std::string grants_json(const GrantList& lists) {
  nlohmann::ordered_json doc;
  doc["files"] = lists.files;
  doc["dirs"] = lists.dirs;
  return platform::compact_json(doc);
}

Grants::Grants(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
  if (!file_) return;
  if (auto read = platform::read_state_file(*file_); !read.error) lists_ = parse_grants_json(read.data);
}

void Grants::add_file_grant(std::string_view path) {
  auto text = normalize_path(path);
  if (!text) return;
  std::lock_guard lock(mutex_);
  move_to_front(lists_.files, std::move(*text), kMaxFileGrants);
  save_locked();
}

void Grants::add_folder_grant(std::string_view path) {
  auto text = normalize_path(path);
  if (!text) return;
  std::lock_guard lock(mutex_);
  move_to_front(lists_.dirs, std::move(*text), kMaxFolderGrants);
  save_locked();
}

void Grants::grant_path(std::string_view path) {
  add_file_grant(path);
  // A sheet set refers to the files beside it, so opening one opens its folder too. The
  // folder comes from the path as given, not from its normalised form.
  const PathSplit split = split_path(path);
  if (split.name && is_sheet_set_name(*split.name) && split.parent) add_folder_grant(*split.parent);
}

bool Grants::is_allowed(std::string_view path) const {
  const auto text = normalize_path(path);
  if (!text) return false;
  std::lock_guard lock(mutex_);
  if (std::find(lists_.files.begin(), lists_.files.end(), *text) != lists_.files.end()) return true;
  return std::any_of(lists_.dirs.begin(), lists_.dirs.end(),
                     [&](const std::string& dir) { return covers(dir, *text); });
}

platform::Result<std::string> Grants::check_allowed(std::string_view path) const {
  if (!is_allowed(path)) return platform::Error{"not_allowed", std::string(kNotAllowed)};
  return std::string(path);
}

GrantList Grants::snapshot() const {
  std::lock_guard lock(mutex_);
  return lists_;
}

// Held under the lock so that saves never interleave and the file shows one consistent state.
// Replaced in one step, so a crash keeps the old list; failures are ignored: the grants in
// memory stay valid for the run.
void Grants::save_locked() const {
  if (!file_) return;
  std::error_code ec;
  std::filesystem::create_directories(file_->parent_path(), ec);
  (void)platform::replace_file(file_->string(), grants_json(lists_));
}

}  // namespace files
