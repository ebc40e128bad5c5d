#pragma once

// How the Discover shelves move and what they remember: the paging command the page hands to
// every shelf, the activation handler that carries the page's open-this-card routine down through
// the environment, the navigation state a shelf derives from its horizontal scroll geometry, the
// process-wide restoration store, and the small geometry rules of a shelf (card sizes, how many
// cards fit, the near-viewport test of deferred mounting, the keyboard item). Main thread only.

#include "Marivolt/Discover/DiscoverShelfPromotion.hpp"
#include "Marivolt/DiscoverHero/DiscoverModernLayout.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/declarative/LayoutDirection.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// A paging request for one shelf. The page increments its sequence for every command, so two
// requests with the same shelf and delta are still two different values.
struct DiscoverShelfNavigationCommand {
    std::string sectionID;
    int delta = 0;
    int sequence = 0;
    bool operator==(const DiscoverShelfNavigationCommand&) const = default;
};

// One per screen; the screen replaces `activate` on every evaluation and always hands down the
// same object, so the shelves' environment value never changes while the routine stays current.
class DiscoverShelfActivationHandler {
public:
    std::function<void(const DiscoverShelfPromotionPayload&)> activate;
};

struct DiscoverShelfActivationAction {
    std::shared_ptr<DiscoverShelfActivationHandler> handler;
    // Opens the card through the handler; nothing without a handler or a routine.
    void operator()(const DiscoverShelfPromotionPayload& payload) const;
    bool operator==(const DiscoverShelfActivationAction&) const = default;
};

struct DiscoverShelfActivationKey {
    using Value = DiscoverShelfActivationAction;
    static Value defaultValue() { return {}; }
};

// What a shelf knows of its scroll position.
struct DiscoverShelfScrollNavigationState {
    int visibleIndex = 0;
    bool canNavigateLeft = false;
    bool canNavigateRight = false;
    bool operator==(const DiscoverShelfScrollNavigationState&) const = default;
};

// The positions reached on the Discover page, kept for the whole process and never written to
// disk: the hero's item and, per shelf restoration key, the item the shelf was scrolled to.
class DiscoverViewRestorationStore {
public:
    static DiscoverViewRestorationStore& shared();

    std::optional<std::string> heroItemID;
    std::map<std::string, std::string> shelfScrolledIDs;

    // Stores `itemID` under `key`; none removes the key.
    void setScrolledItemID(const std::optional<std::string>& itemID, const std::string& key);
    // The stored id, only when one of `ids` carries it.
    std::optional<std::string> scrolledItemID(const std::string& key, const std::vector<std::string>& ids) const;
    template <class Item, class GetID>
    std::optional<std::string> scrolledItemID(const std::string& key, const std::vector<Item>& items,
                                              GetID id) const {
        auto it = shelfScrolledIDs.find(key);
        if (it == shelfScrolledIDs.end())
            return std::nullopt;
        for (const auto& item : items)
            if (id(item) == it->second)
                return it->second;
        return std::nullopt;
    }

private:
    DiscoverViewRestorationStore() = default;
};

namespace discover_shelf {

// x snapped to the nearest multiple of half a point.
double snapToHalfPoint(double value);

// The navigation state of a shelf of `count` cards from its scroll geometry: the card at the
// leading edge (offset over one card step, a half going up, clamped to the cards) and whether
// there is more than one point left to scroll back or forward.
DiscoverShelfScrollNavigationState navigationState(const platform::declarative::ScrollGeometry& geometry,
                                                   std::size_t count, double itemWidth, double itemSpacing,
                                                   platform::declarative::LayoutDirection direction);

// The card sizes of a shelf: a modern shelf's come from its presentation, a classic one's are 240
// (320 large) wide and 1.6 times as wide as tall.
double itemSpacing(const std::optional<DiscoverModernShelfPresentation>& presentation);
double itemWidth(const std::optional<DiscoverModernShelfPresentation>& presentation, bool isLargeStyle);
double itemHeight(const std::optional<DiscoverModernShelfPresentation>& presentation, bool isLargeStyle);

// Whole cards that fit in `width` (rounded to half points first) between the two paddings; at
// least 1.
int visibleItemCount(double width, double horizontalPadding, double itemWidth, double itemSpacing);

// The margin around the page's visible part inside which a deferred shelf carries its cards.
inline constexpr double deferredShelfMargin = 350;
// Whether a view of `size` lies within the margin of `scrollBounds` (the enclosing vertical scroll
// view's visible part in the view's own coordinates); true outside any scroll view.
bool isNearViewport(const std::optional<platform::graphics::Rect>& scrollBounds, platform::graphics::Size size);

// The index `delta` cards from `current`, clamped to the cards; none when it does not move (or
// there are no cards).
std::optional<int> navigatedIndex(int current, int delta, std::size_t count);

// The keyboard item of a shelf: the chosen id when it is among the cards, else the card at
// min(count − 1, targetIndex); none for an empty shelf.
std::optional<std::size_t> keyboardFocusIndex(const std::vector<std::string>& ids,
                                              const std::optional<std::string>& keyboardItemID, int targetIndex);

// The keys a shelf handles (Platform/ui's virtual key codes).
enum class ShelfKey { left, right, activate, other };
ShelfKey shelfKey(int keyCode);
// The keyboard move of an arrow (mirrored right to left); 0 for the other keys.
int keyboardDelta(ShelfKey key, platform::declarative::LayoutDirection direction);

} // namespace discover_shelf

} // namespace marivolt
