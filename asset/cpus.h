// How many CPUs this process may really use, for sizing worker pools: the
// affinity mask (`taskset -c 0,1` gives 2 on any machine) and the CPU quota
// of its control group (a container limited to 1.5 CPUs gives 2), rather
// than the machine's count of hardware threads.
#pragma once

#include <cstdint>
#include <string_view>

namespace q9asset {

// The CPUs that a quota of quota_us in every period_us allows, rounded up;
// 0 when there is no quota (a negative quota or a period that is not
// positive).
unsigned cpu_quota_limit(int64_t quota_us, int64_t period_us);

// The same for the text of a cgroup v2 cpu.max file ("200000 100000";
// "max 100000" is no quota); 0 when the text is no such line.
unsigned cpu_max_limit(std::string_view cpu_max);

// The CPUs of this process's affinity mask, fewer when its control group or
// one above it sets a CPU quota (cgroup v2 cpu.max, v1 cpu.cfs_quota_us);
// the machine's hardware threads when the mask cannot be read; at least 1.
unsigned usable_cpus();

}  // namespace q9asset
