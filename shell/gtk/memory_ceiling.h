// How much memory a web process (or the network process) may take before
// WebKit frees its caches and, past that, ends it: a quarter of what the
// program may use, which is the machine's memory or a memory cgroup's lower
// limit (a systemd user slice, a container), kept between 512 MiB and 2 GiB.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorvel::gtk {

constexpr std::uint64_t kMiB = 1024 * 1024;

// A file's text, or nothing when it cannot be read.
using TReadFile = std::function<std::optional<std::string>(const std::string& path)>;

// The limit a cgroup limit file (memory.max, memory.limit_in_bytes) sets, in
// bytes; nothing for "max" or text that is no count.
std::optional<std::uint64_t> ParseCgroupLimit(const std::string& text);

// The memory the program may use: machineBytes, or the lowest memory limit
// of the process's cgroup (as procSelfCgroup names it, cgroup v1 or v2) and
// of its ancestors, read under /sys/fs/cgroup through readFile.
std::uint64_t UsableMemory(std::uint64_t machineBytes, const std::string& procSelfCgroup,
                           const TReadFile& readFile);

// The ceiling in MiB for that much usable memory.
unsigned MemoryCeilingMiB(std::uint64_t usableBytes);

// The ceiling for this process on this machine.
unsigned MemoryCeilingMiB();

}  // namespace quorvel::gtk
