#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace pelwarn {

struct MeasureOptions {
    // Seconds on any fixed scale; the system clock when empty.
    std::function<double()> clock;
    // Where results are printed; standard output when null.
    std::ostream* output = nullptr;
};

// Runs `setup` (untimed) and `block` (timed) `tests` times on the calling thread and returns the
// mean duration of one `block` in seconds. When printsResults is set, prints
//
//     label ▿
//     \tExecution time: 0.25s
//     \tNumber of tests: 4
//     (an empty line)
//
// or, without a label, the two lines without the tabs. Fewer than one test is a programming
// error that stops the process.
double measure(const std::optional<std::string>& label, int tests, bool printsResults,
               const std::function<void()>& setup, const std::function<void()>& block,
               const MeasureOptions& options = {});

// The shortest text that reads back as the same double, with an exponent below 0.0001 (and from
// 1e16), and "e" written as " × 10^": 1.5e-05 gives "1.5 × 10^-05", 0.25 stays "0.25", 2 gives "2.0".
std::string formatMeasuredSeconds(double seconds);

} // namespace pelwarn
