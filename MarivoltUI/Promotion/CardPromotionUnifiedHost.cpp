/*
 * Holds the parts of the unified host that do not depend on its payload type: an off switch, the
 * clipping of the host's area to a scroll area, the diagnostics name and the record of one
 * resolution pass. They share no state beyond the switch's cached answer.
 */
#include "MarivoltUI/Promotion/CardPromotionUnifiedHost.hpp"

namespace marivolt {

using platform::graphics::Rect;

bool cardPromotionHostSwitchedOff() {
    // Evaluated on the first call and kept for the life of the process.
    static const bool off = MarivoltPerformanceIsolation::isMode("noCardPromotionHost");
    return off;
}

// A host of 400 by 300 with scroll bounds at (0, 50) sized 400 by 600 yields (0, 50) sized 400 by
// 250.
Rect cardPromotionVisibleRect(platform::graphics::Size hostSize, const std::optional<Rect>& scrollBounds) {
    const Rect host(0, 0, hostSize.width, hostSize.height);
    if (!scrollBounds)
        return host;
    // Without overlap the result is a zero rectangle, not a null one, which the tracking view
    // would read as its whole bounds.
    if (!host.intersects(*scrollBounds))
        return Rect(0, 0, 0, 0);
    return host.intersection(*scrollBounds);
}

std::string cardPromotionUnifiedHostName(const std::optional<std::string>& diagnosticsName,
                                         const std::type_info& idType) {
    if (diagnosticsName)
        return *diagnosticsName;
    // Unnamed hosts with the same identifier type share this name, and so share their diagnostics
    // context if it is used as one.
    return "CardPromotionUnified<" + platform::declarative::typeName(idType) + ">";
}

namespace {
std::string rectText(const std::optional<Rect>& rect) {
    return rect ? CardPromotionDiagnostics::rectDescription(*rect) : "nil";
}
const char* flag(bool value) {
    return value ? "true" : "false";
}
} // namespace

void recordCardPromotionHostResolution(CardPromotionDiagnostics& diagnostics, const std::string& context,
                                       std::size_t resolvedCount,
                                       const std::optional<CardPromotionID>& activeID,
                                       const std::optional<Rect>& resolved,
                                       const std::optional<Rect>& tracking,
                                       const std::optional<Rect>& rendered,
                                       const std::vector<CardPromotionID>& renderedIDs,
                                       bool membershipChanged, bool isScrolling, bool isTrackingEnabled) {
    // Detail is kept only when there is something to tell; an idle pass with no active, rendered
    // or changed card builds no strings.
    if (diagnostics.enabled() && (activeID || !renderedIDs.empty() || membershipChanged)) {
        const std::string active = activeID ? activeID->description() : "nil";
        std::string ids;
        for (const auto& id : renderedIDs)
            ids += (ids.empty() ? "" : ",") + id.description();
        if (ids.empty())
            ids = "[]";
        // The source count is in the message but not in the signature, so a change of the count
        // alone leaves the signature the same.
        const std::string signature = active + "|" + rectText(resolved) + "|" + rectText(tracking) + "|" +
                                      rectText(rendered) + "|" + ids + "|" + flag(membershipChanged) + "|" +
                                      flag(isScrolling) + "|" + flag(isTrackingEnabled);
        diagnostics.recordDetail(
            [](auto& counters) { counters.hostResolutionSamples += 1; }, "hostResolution:" + context,
            signature, 0.15,
            [&] {
                return context + " hostResolution sources=" + std::to_string(resolvedCount) +
                       " active=" + active + " resolved=" + rectText(resolved) +
                       " tracking=" + rectText(tracking) + " rendered=" + rectText(rendered) +
                       " renderedIDs=" + ids + " sourceMembershipChanged=" + flag(membershipChanged) +
                       " scrolling=" + flag(isScrolling) + " trackingEnabled=" + flag(isTrackingEnabled);
            });
    }
    // Outside the condition above, so idle passes are handed on as well.
    diagnostics.recordHostPass(context, isScrolling, isTrackingEnabled, activeID.has_value());
}

} // namespace marivolt
