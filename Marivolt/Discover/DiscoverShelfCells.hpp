#pragma once

// The building blocks of a Discover shelf: the fixed-size cell every card sits in, the mirror
// that copies the keyboard target's focus into a flag the shelf reads, the deferred container that
// carries a modern shelf's cards only near the page's visible part, the wallpaper card, and the
// modifier that derives the shelf's leading card and scroll directions from its scroll geometry.
// Main thread only.

#include "Marivolt/Discover/DiscoverShelfNavigation.hpp"
#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// A card framed to exactly `width` × `height`, its whole rectangle hit-testable (a click on a
// transparent corner still lands on the cell).
struct DiscoverShelfCardCell : platform::declarative::View<DiscoverShelfCardCell> {
    double width = 0;
    double height = 0;
    platform::declarative::AnyView content;

    DiscoverShelfCardCell(double w, double h, platform::declarative::AnyView c)
        : width(w), height(h), content(std::move(c)) {}
    platform::declarative::AnyView body() const;
};

// Makes the content focusable and copies its focus into `isFocused` whenever it changes (one way:
// writing the binding does not move focus). `isFocusable` false takes it out of the focus order.
struct DiscoverShelfFocusMirror {
    platform::declarative::Binding<bool> isFocused;
    bool isFocusable = true;
    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
};

// Spreads the mounting of deferred shelves over the window's paints: once a window has painted,
// at most one shelf comes near the visible part and mounts between two of its paints; the others
// wait, and after each paint the nearest one waiting mounts. A shelf that is not in view yet (in
// the margin) always waits for the next paint, so a scroll step's frame never carries the cells
// of a shelf that comes near with it; one in view mounts at once when a turn is free. A page's content arriving at once
// (the first catalog, a jump) then makes its first paint with the shelf nearest the visible part,
// and the others follow one paint each, rather than one paint carrying every shelf's first
// rasters beside the hero's. A window that has not painted yet (or none) mounts every shelf at
// once, as does MARIVOLT_DISCOVER_SHELVES_AT_ONCE=1. Main thread only.
class DiscoverShelfMountBudget {
public:
    struct Hooks {
        // How many paints the window of a shelf has made (0: none yet, or no window).
        std::function<std::uint64_t(const std::shared_ptr<const void>& window)> paints;
        // Runs the work after the paints pending now.
        std::function<void(std::function<void()>)> afterNextPaint;
        // Runs the work a frame's time from now (empty: after the next paint).
        std::function<void(std::function<void()>)> inAFrame;
    };
    explicit DiscoverShelfMountBudget(Hooks hooks, bool atOnce = false)
        : hooks_(std::move(hooks)), atOnce_(atOnce) {}
    static DiscoverShelfMountBudget& shared();

    // A shelf `distance` points from the visible part of `window` asks to mount: true when it
    // may now; else `mount` is called when its turn comes (after a paint), unless it was
    // withdrawn or `alive` has expired by then. `key` names the shelf (its node).
    bool request(const void* key, const std::weak_ptr<const void>& window, double distance,
                 std::weak_ptr<const void> alive, std::function<void()> mount);
    // The shelf no longer wants to mount (it left the margin, or went away).
    void withdraw(const void* key);
    std::size_t waiting() const { return waiting_.size(); }
    // MARIVOLT_DISCOVER_MARGIN_MOUNTS_AT_ONCE=1: a shelf in the margin mounts in the update that
    // brought it near when a turn is free, as before (to measure what waiting for the paint saves).
    static bool mountsInTheMarginAtOnce();

private:
    struct Waiting {
        const void* key;
        std::weak_ptr<const void> window;
        double distance;
        std::weak_ptr<const void> alive;
        std::function<void()> mount;
    };
    std::uint64_t paintsOf(const std::weak_ptr<const void>& window) const;
    void grant(const std::weak_ptr<const void>& window);
    void scheduleTurn(bool inAFrame = false);
    void turn();

    Hooks hooks_;
    bool atOnce_ = false;
    bool granted_ = false;
    std::weak_ptr<const void> grantedWindow_;
    std::uint64_t paintsAtGrant_ = 0;
    bool turnScheduled_ = false;
    int unpaintedTurns_ = 0;
    static constexpr int maxUnpaintedTurns = 6;
    std::vector<Waiting> waiting_;
};

// A view of fixed height that shows its content only within `deferredShelfMargin` of the
// enclosing vertical scroll view's visible part (or always outside one, or while
// `keepsContentMounted`), else a clear placeholder of the same height. Coming near the visible
// part, it mounts when `DiscoverShelfMountBudget` lets it.
struct DiscoverDeferredShelf : platform::declarative::View<DiscoverDeferredShelf> {
    double height = 0;
    bool keepsContentMounted = false;
    std::function<platform::declarative::AnyView()> content;
    platform::declarative::State<bool> isNearViewport{false, "isNearViewport"};

    DiscoverDeferredShelf(double h, bool keep, std::function<platform::declarative::AnyView()> c)
        : height(h), keepsContentMounted(keep), content(std::move(c)) {}
    platform::declarative::AnyView body() const;
};

// The card of a catalog item in a shelf: the source card with the item's title and thumbnail.
platform::declarative::AnyView discoverWallpaperCard(const MarivoltCatalogItem& item);

// Reports the shelf's navigation state after every change of it, and the leading item when its
// index changes to a valid one (counted by the diagnostics; "noDiscoverShelfScrollPositionWrites"
// keeps the state reports and suppresses the item reports). "noDiscoverShelfScrollPosition"
// switches the tracking off.
struct DiscoverShelfVisibleItemModifier {
    platform::declarative::Environment<platform::declarative::LayoutDirectionKey> layoutDirection;
    std::string sectionID;
    std::vector<std::string> itemIDs;
    double itemWidth = 0;
    double itemSpacing = 0;
    std::function<void(const DiscoverShelfScrollNavigationState&)> updateNavigationState;
    std::function<void(int index, const std::string& itemID)> updateVisibleItem;

    // The observer's previous value, kept with the shelf's identity.
    platform::declarative::State<std::shared_ptr<std::optional<DiscoverShelfScrollNavigationState>>> previous{
        std::make_shared<std::optional<DiscoverShelfScrollNavigationState>>(), "previousNavigationState"};

    platform::declarative::AnyView body(platform::declarative::AnyView content) const;

    // What one new state does, given the previous one.
    static void deliver(const std::optional<DiscoverShelfScrollNavigationState>& before,
                        const DiscoverShelfScrollNavigationState& now, const std::vector<std::string>& itemIDs,
                        const std::function<void(const DiscoverShelfScrollNavigationState&)>& updateNavigationState,
                        const std::function<void(int, const std::string&)>& updateVisibleItem);
};

// Runs `action` with the value `compute` makes from the view's geometry each time the view is
// placed (a scroll of an enclosing scroll view places it again); the receiver compares with what
// it holds, so an unchanged value writes nothing.
template <class T>
platform::declarative::AnyView
observeGeometry(platform::declarative::AnyView content,
                std::function<T(const platform::declarative::GeometryProxy&)> compute,
                std::function<void(const T&)> action) {
    namespace declarative = platform::declarative;
    return content.background(
        declarative::AnyView(declarative::GeometryReader([compute, action](const declarative::GeometryProxy& proxy) {
            action(compute(proxy));
            return declarative::AnyView(declarative::Color::clear()).allowsHitTesting(false);
        })));
}

} // namespace marivolt
