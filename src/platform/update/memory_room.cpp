#include "platform/update/memory_room.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "platform/file_read.h"

namespace platform {
namespace {

std::optional<std::uint64_t> number(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The next line of rest, taken off its front.
std::string_view take_line(std::string_view& rest) {
  const auto nl = rest.find('\n');
  const std::string_view line = rest.substr(0, nl);
  rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  return line;
}

// What follows "name" and sep on the first line that begins so.
std::optional<std::string_view> field_text(std::string_view text, std::string_view name, char sep) {
  while (!text.empty()) {
    const std::string_view line = take_line(text);
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == sep)
      return line.substr(name.size() + 1);
  }
  return std::nullopt;
}

// A "Name:   1234 kB" line of /proc/meminfo, in bytes.
std::optional<std::uint64_t> meminfo_field(std::string_view meminfo, std::string_view name) {
  auto line = field_text(meminfo, name, ':');
  if (!line) return std::nullopt;
  while (!line->empty() && line->front() == ' ') line->remove_prefix(1);
  const bool kib = line->ends_with(" kB");
  if (kib) line->remove_suffix(3);
  auto value = number(*line);
  if (value && kib) *value *= 1024;
  return value;
}

// A "name value" line of a group's memory.stat.
std::optional<std::uint64_t> stat_field(std::string_view stat, std::string_view name) {
  const auto value = field_text(stat, name, ' ');
  return value ? number(*value) : std::nullopt;
}

void take_least(std::optional<std::uint64_t>& room, std::uint64_t candidate) {
  room = room ? std::min(*room, candidate) : candidate;
}

// The limit less the use of one group folder, not counting the file cache the kernel can take
// back (its active and inactive file lists, which hold no memfd or tmpfs pages); unlimited
// ("max", or v1's huge number) is nothing.
std::optional<std::uint64_t> group_room(const ReadFile& read, const std::string& folder, const char* limit_file,
                                        const char* usage_file, const char* stat_prefix) {
  const auto limit_text = read(folder + "/" + limit_file);
  if (!limit_text) return std::nullopt;
  const auto limit = number(*limit_text);
  if (!limit || *limit >= (std::uint64_t(1) << 62)) return std::nullopt;
  const auto usage_text = read(folder + "/" + usage_file);
  auto usage = usage_text ? number(*usage_text) : std::nullopt;
  if (!usage) return std::nullopt;
  if (const auto stat = read(folder + "/memory.stat")) {
    const std::string prefix = stat_prefix;
    const std::uint64_t cache = stat_field(*stat, prefix + "active_file").value_or(0) +
                                stat_field(*stat, prefix + "inactive_file").value_or(0);
    *usage -= std::min(*usage, cache);
  }
  return *limit > *usage ? *limit - *usage : 0;
}

// The group's folder and each one above it, up to the hierarchy's root (not included: its
// files do not limit anything).
std::vector<std::string> folders_up(const std::string& mount, std::string path) {
  std::vector<std::string> out;
  while (!path.empty() && path != "/") {
    out.push_back(mount + path);
    path.resize(path.rfind('/'));
  }
  return out;
}

}  // namespace

std::optional<std::uint64_t> memory_room(const ReadFile& read) {
  std::optional<std::uint64_t> room;
  if (const auto meminfo = read("/proc/meminfo")) {
    if (const auto available = meminfo_field(*meminfo, "MemAvailable"))
      take_least(room, *available + meminfo_field(*meminfo, "SwapFree").value_or(0));
  }
  const auto groups = read("/proc/self/cgroup");
  if (!groups) return room;
  // Lines "ID:CONTROLLERS:PATH": "0::PATH" for the unified (v2) hierarchy, a list naming
  // "memory" for the v1 one.
  std::string_view rest(*groups);
  while (!rest.empty()) {
    const std::string_view line = take_line(rest);
    const auto first = line.find(':');
    const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string path(line.substr(second + 1));
    if (controllers.empty()) {
      for (const auto& folder : folders_up("/sys/fs/cgroup", path))
        if (auto r = group_room(read, folder, "memory.max", "memory.current", "")) take_least(room, *r);
    } else if (("," + std::string(controllers) + ",").find(",memory,") != std::string::npos) {
      for (const auto& folder : folders_up("/sys/fs/cgroup/memory", path))
        if (auto r = group_room(read, folder, "memory.limit_in_bytes", "memory.usage_in_bytes", "total_"))
          take_least(room, *r);
    }
  }
  return room;
}

std::optional<std::uint64_t> memory_room() {
  return memory_room([](const std::string& path) -> std::optional<std::string> {
    auto file = read_whole_file(path, true);
    if (file.error) return std::nullopt;
    return std::move(file.data);
  });
}

}  // namespace platform
