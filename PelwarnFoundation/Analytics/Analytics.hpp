#pragma once

// The one entry through which every process reports usage analytics: set-up from a client
// configuration, global event properties merged into every event, events by name or by the
// facade's own enumeration, screen and page views, and the user identifier and properties.

#include "PelwarnFoundation/Analytics/AnalyticsEvent.hpp"
#include "PelwarnFoundation/Coders/AnyValue.hpp"
#include "Platform/analytics/AnalyticsClient.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pelwarn {

class Analytics {
public:
    using Configuration = platform::analytics::AnalyticsConfiguration;
    using Client = platform::analytics::AnalyticsClient;
    using ClientFactory = std::function<std::shared_ptr<Client>(std::shared_ptr<Configuration>)>;

    /// Creates the client from `configuration` (shared, not copied: later changes to it, such as
    /// the opt-out, reach the running client), replaces any earlier client, and identifies the
    /// user property "app_id" = the main bundle's identifier ("unknown" without one).
    static void setup(std::shared_ptr<Configuration> configuration);

    /// The global properties (a copy), merged into every event; a call's own values win.
    static AnyDictionary globalProperties();
    static void setGlobalProperties(AnyDictionary properties);
    static void setGlobalProperty(const std::string& key, AnyValue value);
    /// Changes the map in place under its lock.
    static void modifyGlobalProperties(const std::function<void(AnyDictionary&)>& change);

    /// Sends one event. Before set-up nothing is sent (a warning is logged once).
    static void track(const std::string& name, const std::optional<AnyDictionary>& properties = std::nullopt);
    static void
    track(AnalyticsEvent event,
          const std::optional<std::map<AnalyticsEventProperty, AnyValue>>& properties = std::nullopt);
    static void trackScreenView(const std::string& screen);
    static void trackPageView(const std::string& page);

    static void setUserProperties(const AnyDictionary& properties);
    static void setUserId(const std::optional<std::string>& userId);
    static std::optional<std::string> userId();
    static std::optional<std::string> deviceId();

    /// Replaces how clients are made (tests record what the facade hands over).
    static void setClientFactory(ClientFactory factory);
    /// Drops the client and the global properties, and restores the local client factory.
    static void resetForTesting();

    /// The client form of a value: bytes as Base64 text, dates as ISO 8601 text.
    static platform::foundation::Json clientValue(const AnyValue& value);
};

} // namespace pelwarn
