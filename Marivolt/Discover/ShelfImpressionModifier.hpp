#pragma once

// Reports that a wallpaper card of a Discover shelf has been seen: while enabled, the card's
// geometry is observed on every layout, and each time the half-visibility test changes its answer
// (the first answer included) a true answer records the wallpaper in the impression log with the
// shelf's name and the card's position. The log keeps one report per wallpaper between two of its
// flushes (the analytics event "wallpapers_shown"), so a card scrolling out and back in is reported
// once, with the shelf and position where it was first seen.

#include "Marivolt/Shell/AppAnalytics.hpp"
#include "Marivolt/Shell/ScrollVisibility.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

struct ShelfImpressionModifier {
    bool isEnabled = true;
    std::string wallpaperID;
    std::string shelf; // "discover:" and the shelf's section id, as the section view names it
    // The card's index in its shelf (or -1); asked only when an impression is recorded.
    std::function<std::int64_t()> position;
    // The log the reports go to; null: ImpressionLog::shared().
    ImpressionLog* impressionLog = nullptr;

    // The last answer the geometry observer delivered, kept for the card's identity.
    platform::declarative::State<std::shared_ptr<std::optional<bool>>> lastDelivery{
        std::make_shared<std::optional<bool>>(), "lastDelivery"};

    platform::declarative::AnyView body(platform::declarative::AnyView content) const;

    // What the observer's action does with one delivered answer: a true one is recorded.
    static void deliver(bool isHalfVisible, ImpressionLog* log, const std::string& wallpaperID,
                        const std::string& shelf, const std::function<std::int64_t()>& position);
};

} // namespace marivolt
