#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelwarn {

/// Events and properties that are sent under a name.
class AnalyticsRepresentable {
public:
    virtual ~AnalyticsRepresentable() = default;
    virtual std::string analyticsName() const = 0;
};

/// The facade's own events; the name sent is the raw value.
enum class AnalyticsEvent { appLaunched, screenViewed, pageViewed, routeChanged };
/// The facade's own event properties; the name sent is the raw value.
enum class AnalyticsEventProperty { screen, page, route };

std::string_view toString(AnalyticsEvent event);
std::string_view toString(AnalyticsEventProperty property);
/// Only an exact, case-sensitive name yields a case.
std::optional<AnalyticsEvent> analyticsEventFromString(std::string_view name);
std::optional<AnalyticsEventProperty> analyticsEventPropertyFromString(std::string_view name);

inline std::string analyticsName(AnalyticsEvent event) {
    return std::string(toString(event));
}
inline std::string analyticsName(AnalyticsEventProperty property) {
    return std::string(toString(property));
}

} // namespace pelwarn
