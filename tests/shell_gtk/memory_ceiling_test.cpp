// The memory ceiling's choice from the machine's memory and the cgroup files,
// given as text.
#include "shell/gtk/memory_ceiling.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quorvel::gtk {
namespace {

constexpr std::uint64_t kGiB = 1024 * kMiB;

TEST(MemoryCeiling, LimitFilesHoldACountOrMax) {
    struct TCase {
        const char* Text;
        std::optional<std::uint64_t> Limit;
    };
    for (const TCase& c : std::vector<TCase>{{"2147483648\n", 2 * kGiB},
                                             {"9223372036854771712\n", 9223372036854771712ULL},
                                             {"max\n", std::nullopt},
                                             {"", std::nullopt},
                                             {"\n", std::nullopt},
                                             {"-1\n", std::nullopt},
                                             {"12k\n", std::nullopt},
                                             {"18446744073709551615", UINT64_MAX},
                                             {"18446744073709551616", std::nullopt},
                                             {"99999999999999999999999", std::nullopt}}) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ParseCgroupLimit(c.Text), c.Limit);
    }
}

TEST(MemoryCeiling, TheLowestLimitOnTheWayUpCounts) {
    using TFiles = std::map<std::string, std::string>;
    struct TCase {
        const char* Name;
        const char* Cgroup;
        TFiles Files;
        std::uint64_t Usable;
    };
    const std::uint64_t machine = 24 * kGiB;
    const char* v1Root = "9223372036854771712\n";
    for (const TCase& c : std::vector<TCase>{
             {"no cgroup file", "", {}, machine},
             {"v2, a user slice's limit",
              "0::/user.slice/user-1000.slice/session-2.scope\n",
              {{"/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope/memory.max", "max\n"},
               {"/sys/fs/cgroup/user.slice/user-1000.slice/memory.max", "2147483648\n"},
               {"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
              2 * kGiB},
             {"v2 in a cgroup namespace: the container's own at the top",
              "0::/\n",
              {{"/sys/fs/cgroup/memory.max", "1073741824\n"}},
              1 * kGiB},
             {"v2 unlimited", "0::/a/b\n", {{"/sys/fs/cgroup/a/b/memory.max", "max\n"}}, machine},
             {"v2 beside v1 (hybrid)",
              "1:cpu:/\n0::/app\n",
              {{"/sys/fs/cgroup/unified/app/memory.max", "3221225472\n"}},
              3 * kGiB},
             {"v1, its own limit below its parent's",
              "12:pids:/\n4:memory:/process_api/a0\n1:name=systemd:/\n",
              {{"/sys/fs/cgroup/memory/process_api/a0/memory.limit_in_bytes", "2147483648\n"},
               {"/sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", "4294967296\n"},
               {"/sys/fs/cgroup/memory/memory.limit_in_bytes", v1Root}},
              2 * kGiB},
             {"v1, a parent's limit below its own",
              "4:memory:/docker/c1/sub\n",
              {{"/sys/fs/cgroup/memory/docker/c1/sub/memory.limit_in_bytes", v1Root},
               {"/sys/fs/cgroup/memory/docker/c1/memory.limit_in_bytes", "1610612736\n"},
               {"/sys/fs/cgroup/memory/memory.limit_in_bytes", v1Root}},
              1536 * kMiB},
             {"v1 mounted at the container's own cgroup: only the top is there",
              "4:memory:/docker/c1\n",
              {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "805306368\n"}},
              768 * kMiB},
             {"v1 shared with other controllers",
              "5:cpu,memory:/slice\n",
              {{"/sys/fs/cgroup/memory/slice/memory.limit_in_bytes", "1073741824\n"}},
              1 * kGiB},
             {"a limit above the machine's memory",
              "0::/big\n",
              {{"/sys/fs/cgroup/big/memory.max", "107374182400\n"}},
              machine},
             {"no memory controller named", "4:cpu:/x\n", {{"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", "1\n"}},
              machine},
             {"a path that climbs out is not followed",
              "0::/../../etc\n",
              {{"/sys/fs/cgroup/../../etc/memory.max", "1\n"}, {"/sys/fs/cgroup/memory.max", "1\n"}},
              machine},
             {"a broken line", "garbage\n0:/x\n", {{"/sys/fs/cgroup/memory.max", "1\n"}}, machine}}) {
        SCOPED_TRACE(c.Name);
        const TReadFile read = [&c](const std::string& path) -> std::optional<std::string> {
            const auto found = c.Files.find(path);
            if (found == c.Files.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(UsableMemory(machine, c.Cgroup, read), c.Usable);
    }
}

TEST(MemoryCeiling, AQuarterKeptBetween512MiBAnd2GiB) {
    struct TCase {
        std::uint64_t Usable;
        unsigned CeilingMiB;
    };
    for (const TCase& c : std::vector<TCase>{{0, 512},
                                             {1 * kGiB, 512},
                                             {2 * kGiB, 512},
                                             {3 * kGiB, 768},
                                             {6 * kGiB + 4 * kMiB, 1537},
                                             {8 * kGiB, 2048},
                                             {24 * kGiB, 2048},
                                             {UINT64_MAX, 2048}}) {
        SCOPED_TRACE(c.Usable);
        EXPECT_EQ(MemoryCeilingMiB(c.Usable), c.CeilingMiB);
    }
}

}  // namespace
}  // namespace quorvel::gtk
