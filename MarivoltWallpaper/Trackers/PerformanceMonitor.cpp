/*
 * Samples the process's CPU time and memory and turns the numbers into short texts. sample() reads
 * the three functions in sources_ and compares them with previousSample, so a percentage needs two
 * calls on the same monitor and describes the span between them. The static readers supply the
 * default sources, and the formatters work on finished values without touching that state.
 */
#include "MarivoltWallpaper/Trackers/PerformanceMonitor.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace marivolt {

namespace {

// "%.<digits>f" without trailing zeros (and without a trailing point).
std::string trimmedFixed(double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    std::string text(buffer);
    // The point check protects whole numbers: with 0 digits "100" has no point and must keep its
    // zeros, while "1.50" becomes "1.5" and "2.00" becomes "2".
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    }
    return text;
}

} // namespace

std::string MemoryFootprintFormatter::string(std::uint64_t byteCount) const {
    constexpr double megabyte = 1024.0 * 1024.0;
    constexpr double gigabyte = megabyte * 1024.0;
    // The unit is chosen after rounding: 1023.96 MB rounds to 1024.0, so it goes to gigabytes as
    // 0.99996 and reads "1 GB". Zero bytes read "0 MB".
    const double bytes = static_cast<double>(byteCount);
    // 1023.96 MB would read "1024 MB": such values are shown in gigabytes.
    if (bytes >= gigabyte || std::stod(trimmedFixed(bytes / megabyte, 1)) >= 1024.0)
        return trimmedFixed(bytes / gigabyte, 2) + " GB";
    return trimmedFixed(bytes / megabyte, 1) + " MB";
}

PerformanceMonitor::PerformanceMonitor(platform::core::Clock* clock)
    : sources_{[clock] {
                   // The pointer is kept and tested again at each reading, so a clock passed in
                   // must outlive the monitor.
                   auto& c = clock ? *clock : platform::core::defaultClock();
                   return std::chrono::duration<double>(c.now().time_since_epoch()).count();
               },
               [] { return processCPUTime(); }, [] { return processMemoryFootprint(); }} {}

PerformanceMonitor::PerformanceMonitor(Sources sources) : sources_(std::move(sources)) {}

PerformanceMonitor::Reading PerformanceMonitor::sample() {
    const double now = sources_.uptime();
    const double cpuTime = sources_.cpuTime();
    const auto footprint = sources_.memoryFootprint();

    std::optional<double> percentage;
    // The first call, or one after previousSample was cleared, has nothing to compare with and
    // yields no percentage.
    if (previousSample) {
        const double elapsed = now - previousSample->timestamp;
        // Two readings at the same instant would divide by zero. CPU time of 2.0 s and then 2.5 s
        // over 0.25 s gives 200, since several threads can run at once; CPU time that drops counts
        // as 0.
        if (elapsed > 0)
            percentage = std::max(0.0, cpuTime - previousSample->cpuTime) / elapsed * 100.0;
    }
    // Stored even when no percentage came out, so the next call measures from here.
    previousSample = RawSample{now, cpuTime, footprint};
    return Reading{percentage, footprint};
}

std::string PerformanceMonitor::formatCPU(std::optional<double> percentage) {
    if (!percentage)
        return "--";
    char buffer[64];
    // 12.34 gives "12.3%" and 150.4 gives "150%".
    std::snprintf(buffer, sizeof buffer, *percentage >= 100 ? "%.0f%%" : "%.1f%%", *percentage);
    return buffer;
}

double PerformanceMonitor::processCPUTime() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    // A timeval splits the time into whole seconds and microseconds: 1 and 250000 give 1.25.
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1'000'000.0;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::optional<std::uint64_t> PerformanceMonitor::parseMemoryFootprint(std::string_view statusText) {
    // Lines look like "RssAnon:\t   12345 kB".
    auto field = [&](std::string_view name) -> std::optional<std::uint64_t> {
        std::size_t at = 0;
        while (at < statusText.size()) {
            auto end = statusText.find('\n', at);
            if (end == std::string_view::npos)
                end = statusText.size();
            auto line = statusText.substr(at, end - at);
            // Steps past the line end; for a last line without one this lands beyond the text and
            // ends the loop.
            at = end + 1;
            // The colon must follow directly, so a longer field name that merely starts with this
            // one does not match. The length test comes first because it makes the index valid.
            if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':')
                continue;
            auto rest = line.substr(name.size() + 1);
            // std::from_chars does not skip leading blanks, so they are removed here.
            auto digits = rest.find_first_not_of(" \t");
            if (digits == std::string_view::npos)
                return std::nullopt;
            rest = rest.substr(digits);
            std::uint64_t kilobytes = 0;
            auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), kilobytes);
            if (ec != std::errc() ||
                std::string_view(ptr, rest.data() + rest.size()).find("kB") == std::string_view::npos)
                return std::nullopt;
            // 12345 kB gives 12641280 bytes.
            return kilobytes * 1024;
        }
        return std::nullopt;
    };
    auto anonymous = field("RssAnon");
    auto shared = field("RssShmem");
    if (!anonymous || !shared)
        return std::nullopt;
    // Swap is missing where the kernel has no swap support; it then counts nothing.
    return *anonymous + *shared + field("VmSwap").value_or(0);
}

std::optional<std::uint64_t> PerformanceMonitor::processMemoryFootprint(const std::filesystem::path& status) {
    std::ifstream in(status);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // The view refers to a temporary string that lives until this statement ends, which is enough
    // because the result is a plain number.
    return parseMemoryFootprint(text.str());
}

} // namespace marivolt
