#include "shell/gtk/memory_ceiling.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace quorvel::gtk {
namespace {

constexpr std::uint64_t kLowestCeiling = 512 * kMiB;
constexpr std::uint64_t kHighestCeiling = 2048 * kMiB;

struct THierarchy {
    std::vector<const char*> Mounts;  // where systemd and container runtimes mount it
    const char* LimitFile;
};
const THierarchy kVersion1{{"/sys/fs/cgroup/memory"}, "memory.limit_in_bytes"};
// Unified, or beside the version 1 hierarchies (systemd's hybrid layout).
const THierarchy kVersion2{{"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}, "memory.max"};

bool HasMemoryController(const std::string& controllers) {
    std::stringstream list(controllers);
    std::string name;
    while (std::getline(list, name, ',')) {
        if (name == "memory") return true;
    }
    return false;
}

// The folders from the cgroup's own up to the hierarchy's root. Where the
// cgroup's own folder is not mounted (a container sees only its own part of
// the tree) the folders above it that exist still say the limit.
std::vector<std::string> FoldersUpward(const std::string& mount, const std::string& path) {
    std::vector<std::string> folders;
    std::string rest = path;
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    for (;;) {
        folders.push_back(mount + rest);
        if (rest.empty()) break;
        rest.erase(rest.rfind('/'));
    }
    return folders;
}

}  // namespace

std::optional<std::uint64_t> ParseCgroupLimit(const std::string& text) {
    std::string value = text;
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    if (value.empty() || value.size() > 20) return std::nullopt;
    std::uint64_t bytes = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (bytes > (UINT64_MAX - digit) / 10) return std::nullopt;
        bytes = bytes * 10 + digit;
    }
    return bytes;
}

std::uint64_t UsableMemory(std::uint64_t machineBytes, const std::string& procSelfCgroup,
                           const TReadFile& readFile) {
    std::uint64_t usable = machineBytes;
    std::stringstream lines(procSelfCgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // hierarchy-ID:controller-list:cgroup-path, the path last since it
        // may hold a colon itself.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string id = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        // Only the kernel's absolute paths: never a climb out of the mount.
        if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos) continue;
        const THierarchy* hierarchy = nullptr;
        if (id == "0" && controllers.empty()) hierarchy = &kVersion2;
        else if (HasMemoryController(controllers)) hierarchy = &kVersion1;
        if (hierarchy == nullptr) continue;
        for (const char* mount : hierarchy->Mounts) {
            for (const std::string& folder : FoldersUpward(mount, path)) {
                const std::optional<std::string> text = readFile(folder + "/" + hierarchy->LimitFile);
                if (!text) continue;
                if (const std::optional<std::uint64_t> limit = ParseCgroupLimit(*text)) {
                    usable = std::min(usable, *limit);
                }
            }
        }
    }
    return usable;
}

unsigned MemoryCeilingMiB(std::uint64_t usableBytes) {
    return static_cast<unsigned>(std::clamp(usableBytes / 4, kLowestCeiling, kHighestCeiling) / kMiB);
}

unsigned MemoryCeilingMiB() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Unknown: the highest ceiling, as on any machine of 8 GiB or more.
    const std::uint64_t machine = pages > 0 && pageSize > 0
                                      ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                                      : UINT64_MAX;
    const TReadFile read = [](const std::string& path) -> std::optional<std::string> {
        std::ifstream file(path);
        if (!file) return std::nullopt;
        std::stringstream text;
        text << file.rdbuf();
        if (file.bad()) return std::nullopt;
        return text.str();
    };
    return MemoryCeilingMiB(UsableMemory(machine, read("/proc/self/cgroup").value_or(""), read));
}

}  // namespace quorvel::gtk
