#pragma once

// The building blocks of a Discover shelf: the fixed-size cell every card sits in, the mirror
// that copies the keyboard target's focus into a flag the shelf reads, the deferred container that
// carries a modern shelf's cards only near the page's visible part, the wallpaper card, and the
// modifier that derives the shelf's leading card and scroll directions from its scroll geometry.
// Main thread only.

#include "Marivolt/Discover/DiscoverShelfNavigation.hpp"
#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"
#include "Platform/declarative/Declarative.hpp"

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

// A view of fixed height that shows its content only within `deferredShelfMargin` of the
// enclosing vertical scroll view's visible part (or always outside one, or while
// `keepsContentMounted`), else a clear placeholder of the same height.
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
