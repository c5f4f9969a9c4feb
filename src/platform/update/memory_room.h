#pragma once
// How much more memory this process can still be given: what the system has available, and what
// the memory limit of its control group (and of every group above it) leaves. A package held in
// a memfd is charged there like any memory, so a download checks this as it grows and stops
// with an answer before the kernel has to kill a process to make room.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The content of a file, or nothing when it cannot be read.
using ReadFile = std::function<std::optional<std::string>(const std::string& path)>;

// The least room that /proc/meminfo (MemAvailable and SwapFree) and the cgroup limits along
// /proc/self/cgroup (v2 memory.max and memory.current, v1 memory.limit_in_bytes and
// memory.usage_in_bytes, under /sys/fs/cgroup) leave; nothing when none of them can be read.
std::optional<std::uint64_t> memory_room(const ReadFile& read);
std::optional<std::uint64_t> memory_room();

}  // namespace platform
