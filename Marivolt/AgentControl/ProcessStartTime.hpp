#pragma once

#include <optional>
#include <sys/types.h>

namespace marivolt {

// When a process started, in seconds since 1970 with microseconds, from the kernel's process
// table (/proc/<pid>/stat start time after boot plus the boot time of /proc/stat); nullopt when
// it cannot be read. Two processes with one pid at different times have different start times.
std::optional<double> processStartTime(pid_t pid);

} // namespace marivolt
