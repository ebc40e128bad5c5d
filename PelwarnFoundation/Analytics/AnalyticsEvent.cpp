/*
 * Maps the two enumerations to the names that are sent, and back, by a linear search through one
 * table per enumeration. Both directions read the same pairs, so a name that is sent also parses
 * back to its case.
 */
#include "PelwarnFoundation/Analytics/AnalyticsEvent.hpp"

#include <array>
#include <utility>

namespace pelwarn {

namespace {
// The size is written out, so a new case needs its pair here and a larger count.
constexpr std::array<std::pair<AnalyticsEvent, std::string_view>, 4> kEvents{{
    {AnalyticsEvent::appLaunched, "app_launched"},
    {AnalyticsEvent::screenViewed, "screen_viewed"},
    {AnalyticsEvent::pageViewed, "page_viewed"},
    {AnalyticsEvent::routeChanged, "route_changed"},
}};
constexpr std::array<std::pair<AnalyticsEventProperty, std::string_view>, 3> kProperties{{
    {AnalyticsEventProperty::screen, "screen"},
    {AnalyticsEventProperty::page, "page"},
    {AnalyticsEventProperty::route, "route"},
}};
} // namespace

std::string_view toString(AnalyticsEvent event) {
    for (const auto& [value, name] : kEvents) {
        if (value == event)
            return name;
    }
    // Reached for a value without a pair; analyticsName then returns an empty string.
    return {};
}

std::string_view toString(AnalyticsEventProperty property) {
    for (const auto& [value, name] : kProperties) {
        if (value == property)
            return name;
    }
    return {};
}

std::optional<AnalyticsEvent> analyticsEventFromString(std::string_view text) {
    for (const auto& [value, name] : kEvents) {
        // Compares the whole text, so "app_" does not match "app_launched".
        if (name == text)
            return value;
    }
    return std::nullopt;
}

std::optional<AnalyticsEventProperty> analyticsEventPropertyFromString(std::string_view text) {
    for (const auto& [value, name] : kProperties) {
        if (name == text)
            return value;
    }
    return std::nullopt;
}

} // namespace pelwarn
