#pragma once

// The agent's own CPU use and memory footprint, for the status item's menu and the menu-bar
// panel. Each owner keeps its own monitor; a reading compares the process's CPU time with the
// previous reading of the same monitor.

#include "Platform/core/Clock.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace marivolt {

// Byte counts of memory in megabytes or gigabytes only (1024 bytes per kilobyte), unit included:
// "0.5 MB", "150.3 MB", "1.25 GB"; one fraction digit for megabytes, two for gigabytes, trailing
// zeros dropped.
class MemoryFootprintFormatter {
public:
    std::string string(std::uint64_t byteCount) const;
};

class PerformanceMonitor {
public:
    struct RawSample {
        double timestamp = 0; // seconds of system uptime
        double cpuTime = 0;   // seconds of user plus system CPU time of the process
        std::optional<std::uint64_t> memoryFootprintBytes;
        bool operator==(const RawSample&) const = default;
    };

    struct Reading {
        std::optional<double> cpuPercentage;
        std::optional<std::uint64_t> memoryFootprintBytes;
        bool operator==(const Reading&) const = default;
    };

    // Where a sample's three numbers come from. The defaults read the process itself.
    struct Sources {
        std::function<double()> uptime;
        std::function<double()> cpuTime;
        std::function<std::optional<std::uint64_t>()> memoryFootprint;
    };

    // Uptime from `clock`'s monotonic time (the default clock when null), CPU time from
    // getrusage, the footprint from /proc.
    explicit PerformanceMonitor(platform::core::Clock* clock = nullptr);
    explicit PerformanceMonitor(Sources sources);

    // The last reading; clear it to start a fresh measurement.
    std::optional<RawSample> previousSample;
    MemoryFootprintFormatter memoryFormatter;

    Reading sample();

    // "--" without a value, "%.0f%%" from 100 up, "%.1f%%" below.
    static std::string formatCPU(std::optional<double> percentage);

    // User plus system time of this process in seconds; 0 when getrusage fails.
    static double processCPUTime();
    // The process's memory footprint: its anonymous and shared memory, resident or swapped out
    // ("RssAnon" + "RssShmem" + "VmSwap" of /proc/self/status); none when that cannot be read.
    static std::optional<std::uint64_t>
    processMemoryFootprint(const std::filesystem::path& status = "/proc/self/status");
    static std::optional<std::uint64_t> parseMemoryFootprint(std::string_view statusText);

private:
    Sources sources_;
};

} // namespace marivolt
