#include "files/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "files/grants.h"
#include "files/io_error.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/json.h"
#include "platform/text.h"
#include "platform/unique_dir.h"

namespace files {
namespace {

using platform::Error;

// open() and friends stop at the first NUL, which would silently name another path (a
// granted "/g/..\0x" would become "/g/.."), so such a path is refused outright.
constexpr const char* kNulInName = "file name contained an unexpected NUL byte";

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// --- Unicode default lower-casing ---------------------------------------------------------
// Not g_utf8_strdown: it follows the process locale (Turkish, Azeri and Lithuanian rules), takes
// a sigma as final by the next character alone, and leaves the Roman numerals and circled capitals
// as they are. So each character goes through GLib's locale-free g_unichar_tolower, and only
// what it lacks is kept here: the final-sigma context, those two ranges and U+0130.

struct Range {
  gunichar first, last;
};

bool in_ranges(gunichar c, const Range* begin, const Range* end) {
  return std::any_of(begin, end, [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// Letters that are cased although their general category is not Lu, Ll or Lt
// (Other_Lowercase and Other_Uppercase).
constexpr Range kOtherCased[] = {
    {0x00AA, 0x00AA},   {0x00BA, 0x00BA},   {0x02B0, 0x02B8},   {0x02C0, 0x02C1},   {0x02E0, 0x02E4},
    {0x0345, 0x0345},   {0x037A, 0x037A},   {0x1D2C, 0x1D6A},   {0x1D78, 0x1D78},   {0x1D9B, 0x1DBF},
    {0x2071, 0x2071},   {0x207F, 0x207F},   {0x2090, 0x209C},   {0x2160, 0x217F},   {0x24B6, 0x24E9},
    {0x2C7C, 0x2C7D},   {0xA69C, 0xA69D},   {0xA770, 0xA770},   {0xA7F8, 0xA7F9},   {0xAB5C, 0xAB5F},
    {0x10780, 0x10780}, {0x10783, 0x10785}, {0x10787, 0x107B0}, {0x107B2, 0x107BA}, {0x1E030, 0x1E06D},
    {0x1F130, 0x1F149}, {0x1F150, 0x1F169}, {0x1F170, 0x1F189},
};

// Case-ignorable marks beyond the general categories: the word-break classes MidLetter,
// MidNumLet and Single_Quote (so "ΟΔΟΣ." still ends a word).
constexpr Range kOtherIgnorable[] = {
    {0x0027, 0x0027}, {0x002E, 0x002E}, {0x003A, 0x003A}, {0x00B7, 0x00B7}, {0x0387, 0x0387}, {0x055F, 0x055F},
    {0x05F4, 0x05F4}, {0x2018, 0x2019}, {0x2024, 0x2024}, {0x2027, 0x2027}, {0xFE13, 0xFE13}, {0xFE52, 0xFE52},
    {0xFE55, 0xFE55}, {0xFF07, 0xFF07}, {0xFF0E, 0xFF0E}, {0xFF1A, 0xFF1A},
};

bool is_cased(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
      return true;
    default:
      return in_ranges(c, std::begin(kOtherCased), std::end(kOtherCased));
  }
}

bool is_case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      return in_ranges(c, std::begin(kOtherIgnorable), std::end(kOtherIgnorable));
  }
}

// Skipping case-ignorable characters, is the next one cased?
template <class It>
bool cased_after_ignorables(It it, It end) {
  it = std::find_if_not(it, end, is_case_ignorable);
  return it != end && is_cased(*it);
}

// GLib maps letters only; the number forms and circled letters have lower-case forms too.
gunichar simple_lower(gunichar c) {
  if (c >= 0x2160 && c <= 0x216F) return c + 0x10;  // Roman numerals
  if (c >= 0x24B6 && c <= 0x24CF) return c + 0x1A;  // circled Latin capitals
  return g_unichar_tolower(c);
}

void append_utf8(std::string& out, gunichar c) {
  char buffer[6];
  out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
}

// --- mtime ------------------------------------------------------------------------------------

// Milliseconds as the page sees them; nullopt before the epoch.
std::optional<double> mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  const unsigned __int128 ms =
      static_cast<unsigned __int128>(st.st_mtim.tv_sec) * 1000 + static_cast<unsigned>(st.st_mtim.tv_nsec) / 1000000;
  const double value = static_cast<double>(ms);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

platform::Result<std::string> read_file_blocking(const std::string& path) {
  if (has_nul(path)) return Error{std::string(kNulInName)};
  // Only a regular file: a FIFO or device in a granted folder would hold the worker for ever.
  auto file = platform::read_whole_file(path, true);
  if (file.error) return io_error(file.error);
  return std::move(file.data);
}

platform::Result<OpenedFile> open_regular_blocking(const std::string& path) {
  if (has_nul(path)) return Error{std::string(kNulInName)};
  // Checked before the open, which never waits: a FIFO in a granted folder would hold the thread.
  struct stat st{};
  platform::UniqueFd fd = platform::open_regular_file(path, &st);
  if (!fd) return io_error(errno);
  // A file that reports no size (those of /proc) may still hold bytes: it is read whole.
  if (st.st_size == 0) return OpenedFile{};
  return OpenedFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

platform::Result<platform::AtomicFile> open_write_target(const std::string& target) {
  const PathSplit split = split_path(target);
  if (!split.parent) return Error{"no folder"};
  if (!split.name) return Error{"no file name"};
  // Checked before any call: a NUL-cut name would be another file.
  if (has_nul(target)) return Error{std::string(kNulInName)};
  int errnum = 0;
  auto file = platform::AtomicFile::open(target, &errnum);
  if (!file) return io_error(errnum);
  return file;
}

platform::Status write_file_blocking(const std::string& target, std::string_view bytes) {
  auto file = open_write_target(target);
  if (!file) return Error{file.error()};
  // errno is read before the temporary file's removal can change it.
  if (!file.value().write(bytes) || !file.value().commit()) return io_error(errno);
  return platform::ok_status();
}

std::optional<std::string> decode_ox_path(std::string_view value) {
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return std::nullopt;
  }
  auto decoded = platform::percent_decode(value);
  if (!decoded || !platform::is_utf8(*decoded)) return std::nullopt;
  return decoded;
}

std::string unicode_lowercase(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  std::vector<gunichar> chars;
  chars.reserve(valid.size());
  for (const char* p = valid.c_str(); p < valid.c_str() + valid.size(); p = g_utf8_next_char(p))
    chars.push_back(g_utf8_get_char(p));

  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const gunichar c = chars[i];
    if (c == 0x03A3) {
      // Final sigma: a cased letter before it and none after, case-ignorables skipped.
      const bool final_sigma =
          cased_after_ignorables(chars.rbegin() + static_cast<std::ptrdiff_t>(chars.size() - i), chars.rend()) &&
          !cased_after_ignorables(chars.begin() + static_cast<std::ptrdiff_t>(i + 1), chars.end());
      append_utf8(out, final_sigma ? 0x03C2 : 0x03C3);
    } else if (c == 0x0130) {
      append_utf8(out, 'i');  // capital I with dot above keeps its dot
      append_utf8(out, 0x0307);
    } else {
      append_utf8(out, simple_lower(c));
    }
  }
  return out;
}

std::string stat_json(const std::string& path) {
  struct stat st {};
  if (has_nul(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "null";
  const auto mtime = mtime_ms(st);
  return "{\"size\":" + std::to_string(static_cast<std::uint64_t>(st.st_size)) +
         ",\"mtime\":" + (mtime ? platform::json_number_text(*mtime) : std::string("null")) + "}";
}

platform::Result<std::string> list_dir_json(const std::string& path) {
  if (has_nul(path)) return Error{std::string(kNulInName)};
  const platform::UniqueDir dir(::opendir(path.c_str()));
  if (!dir) return io_error(errno);

  struct Entry {
    std::string name;
    std::string key;
    bool is_dir;
  };
  std::vector<Entry> entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    bool is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_dir = ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    std::string name = utf8_lossy(raw);
    std::string key = unicode_lowercase(name);
    entries.push_back({std::move(name), std::move(key), is_dir});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.key < b.key;  // byte order of UTF-8, a prefix first
  });

  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (Entry& entry : entries) {
    nlohmann::ordered_json item;
    item["name"] = std::move(entry.name);
    item["dir"] = entry.is_dir;
    list.push_back(std::move(item));
  }
  return platform::compact_json(list);
}

}  // namespace files
