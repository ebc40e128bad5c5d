#pragma once

// Three small pieces of the modern Discover page: the title block of one shelf with its optional
// "Show All" action; the modifier of the page's vertical scroll view, which reports how far the
// page has scrolled through the hero's reveal distance, lets the scroll rest only before or after
// that distance and hides the scroll indicators; and the snapping behaviour it installs.
// Main thread only.

#include "Marivolt/DiscoverHero/DiscoverModernLayout.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace marivolt {

struct DiscoverModernSectionHeader : platform::declarative::View<DiscoverModernSectionHeader> {
    DiscoverModernShelfPresentation presentation;
    bool showsAction = false;
    std::function<void()> onShowAll;

    // The type sizes of a kind.
    struct Metrics {
        double titleSize;
        double subtitleSize;
        int subtitleLines;
        double stackSpacing;
        bool operator==(const Metrics&) const = default;
    };
    static Metrics metrics(DiscoverModernSectionKind kind);

    DiscoverModernSectionHeader(DiscoverModernShelfPresentation presentation_, bool showsAction_,
                                std::function<void()> onShowAll_)
        : presentation(std::move(presentation_)), showsAction(showsAction_), onShowAll(std::move(onShowAll_)) {}

    // The "COLLECTION" badge on its capsule (glass from system version 26 on, else an
    // ultra-thin material with a fine outline).
    static platform::declarative::AnyView collectionBadge();
    platform::declarative::AnyView body() const;
};

// Rests a vertical scroll that would stop inside (0, revealDistance) at 0 below half the
// distance and at the distance from half on. A distance of 0 or less, a horizontal-only scroll,
// and rests outside the band are left alone; only the vertical origin is ever changed.
struct DiscoverHeroRevealSnapBehavior final : platform::declarative::ScrollTargetBehavior {
    double revealDistance = 0;

    explicit DiscoverHeroRevealSnapBehavior(double distance) : revealDistance(distance) {}
    // The rest for a proposed vertical origin.
    static double snapped(double y, double revealDistance);
    void updateTarget(platform::declarative::ScrollTarget& target,
                      const platform::declarative::ScrollTargetContext& context) const override;
};

struct DiscoverModernScrollModifier {
    bool enabled = false;
    double distance = 0;                          // points over which the hero gives way
    platform::declarative::Binding<double> reveal; // receives the reveal fraction, 0 ... 1

    // The last fraction computed, so the binding is written only when it changes. Not
    // observed: it never re-evaluates anything.
    platform::declarative::State<std::shared_ptr<std::optional<double>>> lastFraction{
        std::make_shared<std::optional<double>>(), "lastFraction"};

    static constexpr const char* freezeAtmosphereMode = "freezeAtmosphere";

    // The fraction of the distance scrolled (the offset past the top inset, never below 0),
    // at most 1, rounded to hundredths; 0 when disabled or without a distance.
    static double revealFraction(bool enabled, double distance,
                                 const platform::declarative::ScrollGeometry& geometry);
    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
};

} // namespace marivolt
