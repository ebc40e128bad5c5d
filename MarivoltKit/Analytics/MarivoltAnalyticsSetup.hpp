#pragma once

// Decides once per process whether usage analytics may run, builds the analytics client's
// configuration, hands it to the analytics facade and tags every event with the process kind and
// the application's version; later applies changes of the user's share-usage-data choice.

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/analytics/AnalyticsConfiguration.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace marivolt {

class MarivoltAnalyticsSetup {
public:
    enum class Process { app, helper, renderer };
    using Environment = std::map<std::string, std::string>;

    static void configure(Process process, const pelwarn::Bundle& bundle, bool requiresEnvironmentOptIn,
                          bool shareUsageData, const Environment& environment);
    static void setShareUsageData(bool enabled, bool trackChange);
    static bool environmentAllows(Process process, bool requiresEnvironmentOptIn,
                                  const Environment& environment);
    /// (short version, build) of the bundle, or of the application whose resources hold it.
    static std::pair<std::string, std::string> bundleVersions(const pelwarn::Bundle& bundle);

    static bool isEnabled();
    static void setIsEnabled(bool enabled);
    static bool environmentAllowsAnalytics();
    static std::shared_ptr<platform::analytics::AnalyticsConfiguration> clientConfiguration();

    /// The analytics API key: the environment's MARIVOLT_ANALYTICS_API_KEY, else the standard
    /// defaults' "MarivoltAnalyticsAPIKey", else the build's default. Only 32 lower-case
    /// hexadecimal characters are taken. Never logged.
    static std::string apiKey(const Environment& environment);
    /// The upload address: MARIVOLT_ANALYTICS_SERVER_URL, or none (events stay queued locally).
    static std::optional<std::string> serverUrl(const Environment& environment);

    /// The process's environment as a map.
    static Environment processEnvironment();

    static void resetForTesting();
};

std::string_view toString(MarivoltAnalyticsSetup::Process process);
std::optional<MarivoltAnalyticsSetup::Process> analyticsProcessFromString(std::string_view text);

} // namespace marivolt
