/*
 * Names a log file by date, builds the default log filter from the bundle identifier and cuts a
 * log to a byte limit. The cut walks the lines backwards to settle which ones fit, and only then
 * builds the text, marker first.
 */
#include "PelwarnProduct/Feedback/FeedbackLogAttachment.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/foundation/DateFormatter.hpp"

#include <deque>

namespace pelwarn {

namespace foundation = platform::foundation;

std::string logAttachmentFileName(foundation::Date date) {
    const foundation::DateFormatter formatter("yyyyMMdd-HHmmss", foundation::Locale::current());
    return "logs-" + formatter.string(date) + ".log";
}

std::optional<std::string> defaultLogPredicate() {
    auto identifier = Bundle::main().bundleIdentifier();
    if (!identifier || identifier->empty())
        return std::nullopt;
    return "subsystem BEGINSWITH \"" + *identifier + "\"";
}

std::optional<foundation::Data> cutLogText(const std::string& text, const std::vector<std::string>& lines,
                                           std::int64_t limit) {
    if (limit < 1)
        return std::nullopt;
    const auto bytes = static_cast<std::uint64_t>(limit);
    if (text.size() <= bytes)
        return foundation::Data::fromString(text);
    if (kLogTruncationMarker.size() >= bytes)
        return std::nullopt;
    // From the newest line back; the first one that does not fit ends the walk.
    std::uint64_t used = kLogTruncationMarker.size();
    std::deque<const std::string*> kept;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        // The first kept line needs no separator, as the marker ends in a line feed. With a limit
        // of 70, 8 bytes remain after the marker's 62: "abc" costs 3 and the older "defg" 4 + 1,
        // so both fit exactly.
        const std::uint64_t cost = line->size() + (kept.empty() ? 0 : 1);
        // Stopping instead of skipping keeps the excerpt free of gaps.
        if (used + cost > bytes)
            break;
        kept.push_front(&*line);
        used += cost;
    }
    std::string out(kLogTruncationMarker);
    out.reserve(used);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i)
            out += '\n';
        out += *kept[i];
    }
    return foundation::Data::fromString(out);
}

} // namespace pelwarn
