#pragma once

// The log excerpt a bug report carries: its file name, the default selection of the application's
// log entries, and the cut that keeps the newest lines within a byte limit under a marker line.

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelwarn {

/// The first line of a cut log, line feed included (62 bytes).
inline constexpr std::string_view kLogTruncationMarker =
    "[Logs truncated to fit automatic feedback upload size limit.]\n";

/// "logs-yyyyMMdd-HHmmss.log" in the user's locale and time zone.
std::string logAttachmentFileName(platform::foundation::Date date);

/// `subsystem BEGINSWITH "<main bundle identifier>"`, or none without an identifier.
std::optional<std::string> defaultLogPredicate();

/// `text` (the `lines` joined with line feeds) within `limit` bytes: unchanged when it fits, else
/// the marker and as many of the newest lines as fit, in log order; none when the limit is below 1
/// or not even the marker fits.
std::optional<platform::foundation::Data>
cutLogText(const std::string& text, const std::vector<std::string>& lines, std::int64_t limit);

} // namespace pelwarn
