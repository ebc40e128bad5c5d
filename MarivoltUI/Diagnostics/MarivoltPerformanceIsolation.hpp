#pragma once

// Process-wide switches with which a developer or a support case isolates rendering costs and
// turns diagnostics on without a special build: the performance mode (tokens, each switching one
// costly feature off or changing it), the card promotion diagnostics and view-change tracing
// flags, and the pair behind the main menu's extra debug logging item.
//
// Each switch is read once per process, at its first use (std::call_once: safe from any thread),
// from the environment first and the application's standard defaults second; a change takes
// effect at the next launch. Later reads are of immutable values.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

class MarivoltPerformanceIsolation {
public:
    MarivoltPerformanceIsolation() = delete;

    static constexpr const char* modeEnvironmentKey = "MARIVOLT_DISCOVER_PERF_MODE";
    static constexpr const char* modeDefaultsKey = "MarivoltDiscoverPerfMode";
    static constexpr const char* cardPromotionDiagnosticsEnvironmentKey =
        "MARIVOLT_CARD_PROMOTION_DIAGNOSTICS";
    static constexpr const char* cardPromotionDiagnosticsDefaultsKey = "MarivoltCardPromotionDiagnostics";
    static constexpr const char* viewChangesDiagnosticsEnvironmentKey = "MARIVOLT_VIEW_CHANGES_DIAGNOSTICS";
    static constexpr const char* viewChangesDiagnosticsDefaultsKey = "MarivoltViewChangesDiagnostics";
    // The token the extra debug logging item stores as the mode.
    static constexpr const char* diagnoseDiscoverToken = "diagnoseDiscover";
    // What each trace line starts with, before one space and the label.
    static constexpr const char* viewChangesDiagnosticsTag = "[ViewChangesDiagnostics]";

    // The performance mode: $MARIVOLT_DISCOVER_PERF_MODE when set and not empty (as it is, not
    // trimmed), else the standard defaults' "MarivoltDiscoverPerfMode", else empty.
    static const std::string& mode();
    // Whether the mode's tokens hold `token`, ignoring ASCII letter case.
    static bool isMode(std::string_view token);

    // The flag rule for one switch: a non-empty environment value decides alone (true exactly for
    // "1", "true", "yes" and "on" in any case); an absent or empty one leaves it to the Boolean
    // under the key in the standard defaults (false when missing). Reads both each call.
    static bool isFlagEnabled(std::string_view defaultsKey, std::string_view environmentKey);
    // The flag rule over "MarivoltCardPromotionDiagnostics" / $MARIVOLT_CARD_PROMOTION_DIAGNOSTICS
    // and "MarivoltViewChangesDiagnostics" / $MARIVOLT_VIEW_CHANGES_DIAGNOSTICS, each read once.
    static bool cardPromotionDiagnosticsEnabled();
    static bool viewChangesDiagnosticsEnabled();

    // With view-change tracing off, nothing: neither closure runs. On, one line to standard output
    // ("[ViewChangesDiagnostics] " and the label), then the action (a view passes the
    // framework's printChanges).
    static void traceChanges(const std::function<std::string()>& label, const std::function<void()>& action);

    // Read from the standard defaults at every call (the environment plays no part): the stored
    // mode's tokens hold "diagnoseDiscover" and "MarivoltCardPromotionDiagnostics" is true.
    static bool extraDebugLoggingDefaultsEnabled();
    // Stores "diagnoseDiscover" as the mode (true) or removes the mode (false), the flag under
    // "MarivoltCardPromotionDiagnostics", and false under "MarivoltViewChangesDiagnostics", in
    // the standard defaults. What this process has read already stays as it was.
    static void setExtraDebugLoggingDefaultsEnabled(bool enabled);

    // The mode cut at every comma, semicolon, space, line feed and tab (carriage returns and
    // other white space are kept), empty pieces dropped, duplicates kept, in order.
    static std::vector<std::string> tokens(std::string_view mode);
};

} // namespace marivolt
