/*
 * Computes a process's start as wall-clock time by adding its ticks since boot, scaled by the tick
 * rate, to the kernel's boot time. Any missing or unparsable piece gives nullopt rather than a
 * partial result.
 */
#include "Marivolt/AgentControl/ProcessStartTime.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace marivolt {

std::optional<double> processStartTime(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // The command name is in parentheses and may hold spaces; the fields after it are plain.
    auto close = stat.rfind(')');
    // A process that is gone leaves the text empty, so nothing is found. The search runs from the
    // end because the name itself may contain a parenthesis.
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    unsigned long long ticks = 0;
    // Field 3 (state) is the first after the name; the start time is field 22.
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field))
            return std::nullopt;
        if (index == 22) {
            try {
                ticks = std::stoull(field);
            } catch (...) {
                return std::nullopt;
            }
        }
    }
    std::ifstream system("/proc/stat");
    std::string line;
    long long bootTime = -1;
    while (std::getline(system, line)) {
        if (line.rfind("btime ", 0) == 0) {
            try {
                bootTime = std::stoll(line.substr(6));
            } catch (...) {
                return std::nullopt;
            }
            break;
        }
    }
    long hertz = ::sysconf(_SC_CLK_TCK);
    if (bootTime < 0 || hertz <= 0)
        return std::nullopt;
    // With boot time 1700000000, 12345 ticks and 100 ticks per second, this gives 1700000123.45;
    // rounding to microseconds trims digits the division adds.
    double seconds = static_cast<double>(bootTime) + static_cast<double>(ticks) / static_cast<double>(hertz);
    return std::round(seconds * 1e6) / 1e6;
}

} // namespace marivolt
