#pragma once

// How the encoder prints numbers in its log lines.

#include <cstdint>
#include <string>

namespace marivolt {

// The shortest decimal text that reads back as the same double, with at least one digit after
// the point: 100 prints as "100.0", 29.97f widened to a double as "29.969999313354492".
std::string shortestText(double value);
// The same for a single-precision number, in its own precision (0.0010070803).
std::string shortestText(float value);

// A double truncated toward zero to a 64-bit integer, saturating at the integer's bounds; NaN
// gives 0. Unbounded products (an infinite duration or bitrate) never stop the program.
std::int64_t truncatedToInt64(double value);

} // namespace marivolt
