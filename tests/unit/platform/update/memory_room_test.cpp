/*
 * Checks how much memory the process may still use, worked out from the texts of /proc and the
 * cgroup files. The function reads through a callback, so each case is a map from path to content
 * and needs no real system files. The result is the smallest room found, or nullopt when no source
 * gives a usable figure.
 */
#include "platform/update/memory_room.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Files = std::map<std::string, std::string>;

std::optional<std::uint64_t> room(const Files& files) {
  return platform::memory_room([&](const std::string& path) -> std::optional<std::string> {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  });
}

constexpr std::uint64_t GiB = std::uint64_t(1) << 30;

TEST(MemoryRoom, TheLeastOfTheSystemAndEveryGroupLimit) {
  const std::string meminfo = "MemTotal:       24677000 kB\nMemAvailable:    2097152 kB\nSwapFree:        1048576 kB\n";
  EXPECT_EQ(room({}), std::nullopt);
  // 2097152 kB available plus 1048576 kB of free swap are 2 GiB + 1 GiB; MemTotal alone, as in the
  // next case, gives nothing.
  EXPECT_EQ(room({{"/proc/meminfo", meminfo}}), 3 * GiB);
  EXPECT_EQ(room({{"/proc/meminfo", "MemTotal: 1 kB\n"}}), std::nullopt);

  // v2: the group itself is unlimited, the one above it is not; its file cache can be taken back.
  Files v2 = {{"/proc/meminfo", meminfo},
              {"/proc/self/cgroup", "0::/user/app.scope\n"},
              {"/sys/fs/cgroup/user/app.scope/memory.max", "max\n"},
              {"/sys/fs/cgroup/user/app.scope/memory.current", "900\n"},
              {"/sys/fs/cgroup/user/memory.max", "1073741824\n"},
              {"/sys/fs/cgroup/user/memory.current", "536871212\n"},
              {"/sys/fs/cgroup/user/memory.stat", "anon 5\nactive_file 100\ninactive_file 200\nshmem 7\n"}};
  // 1073741824 - 536871212 leaves 536870612, and the 100 + 200 bytes of file cache bring it to
  // 536870912, half a GiB. That is below the system's 3 GiB.
  EXPECT_EQ(room(v2), GiB / 2);
  v2["/sys/fs/cgroup/user/memory.current"] = "2147483648\n";  // over the limit: no room at all
  EXPECT_EQ(room(v2), 0u);

  // v1: the memory hierarchy, whose unlimited value is a huge number.
  Files v1 = {{"/proc/self/cgroup", "5:cpu:/x\n4:memory:/a/b\n0::/\n"},
              {"/sys/fs/cgroup/memory/a/b/memory.limit_in_bytes", "9223372036854771712\n"},
              {"/sys/fs/cgroup/memory/a/b/memory.usage_in_bytes", "1\n"},
              {"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", "1258291200\n"},
              {"/sys/fs/cgroup/memory/a/memory.usage_in_bytes", "209715300\n"},
              {"/sys/fs/cgroup/memory/a/memory.stat", "cache 9\ntotal_inactive_file 100\n"}};
  // 1258291200 - 209715300 + 100 = 1048576000, which is 1000 MiB, from the parent group /a.
  EXPECT_EQ(room(v1), 1000u << 20);
  v1["/sys/fs/cgroup/memory/a/memory.usage_in_bytes"] = "garbage";
  // With /a unreadable only /a/b is left, and its huge limit counts as none; otherwise a huge
  // number would come back.
  EXPECT_EQ(room(v1), std::nullopt);
}

}  // namespace
