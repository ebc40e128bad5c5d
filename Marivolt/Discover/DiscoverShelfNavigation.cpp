/*
 * Works out where a Discover shelf stands, how far it moves and which card takes the keyboard, and
 * remembers reached positions. The geometry and keyboard rules are plain functions of their
 * arguments and keep nothing between calls. The restoration store is the one piece of shared state
 * here: a shelf writes its leading card's id under a key, and a later shelf with the same key asks
 * for it back against its current cards. Sizes from itemWidth() and itemSpacing() are meant to
 * feed navigationState() and visibleItemCount(), which must be given the same values the cards are
 * laid out with.
 */
#include "Marivolt/Discover/DiscoverShelfNavigation.hpp"

#include "Platform/ui/Event.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace declarative = platform::declarative;
using platform::graphics::Rect;
using platform::graphics::Size;

// The routine is looked up at the moment of the call, so an action handed down earlier runs
// whatever routine the handler holds now.
void DiscoverShelfActivationAction::operator()(const DiscoverShelfPromotionPayload& payload) const {
    if (handler && handler->activate)
        handler->activate(payload);
}

DiscoverViewRestorationStore& DiscoverViewRestorationStore::shared() {
    // Created on first use and kept until the process ends.
    static DiscoverViewRestorationStore* store = new DiscoverViewRestorationStore();
    // The store is not destroyed, so closures may keep a bare pointer to it.
    return *store;
}

void DiscoverViewRestorationStore::setScrolledItemID(const std::optional<std::string>& itemID,
                                                     const std::string& key) {
    if (itemID)
        shelfScrolledIDs.insert_or_assign(key, *itemID);
    else
        shelfScrolledIDs.erase(key);
}

// An id that is not among `ids` gives none but stays stored, so it counts again once its card is
// back.
std::optional<std::string> DiscoverViewRestorationStore::scrolledItemID(const std::string& key,
                                                                        const std::vector<std::string>& ids) const {
    return scrolledItemID(key, ids, [](const std::string& id) { return id; });
}

namespace discover_shelf {

double snapToHalfPoint(double value) { return std::round(value * 2) * 0.5; }

// With cards 240 wide, spacing 12 and leading inset 30, the step is 252. Left to right, a content
// offset of 348 becomes 378, which is 1.5 steps and rounds to card 2; the resting offset of -30
// becomes 0, so there is nothing to the left.
DiscoverShelfScrollNavigationState navigationState(const declarative::ScrollGeometry& geometry, std::size_t count,
                                                   double itemWidth, double itemSpacing,
                                                   declarative::LayoutDirection direction) {
    // Leaving here also keeps `count - 1` below from wrapping round to a huge unsigned value.
    if (count == 0)
        return {0, false, false};
    const bool rtl = direction == declarative::LayoutDirection::rightToLeft;
    const double leading = geometry.contentInsets.leading;
    const double trailing = geometry.contentInsets.trailing;
    const double offset = rtl ? geometry.contentOffset.x - leading : geometry.contentOffset.x + leading;
    const double contentWidth = leading + geometry.contentSize.width + trailing;
    // Content narrower than its container gives 0 rather than a negative range, so neither
    // direction is offered at rest.
    const double maxOffset = std::max(0.0, contentWidth - geometry.containerSize.width);
    const double step = std::max(1.0, itemWidth + itemSpacing);
    // std::round takes halves away from zero.
    const double raw = std::round(offset / step);
    // The clamp comes before the cast: overscroll past the start gives a negative value and lands
    // on card 0.
    const int index = int(std::clamp(raw, 0.0, double(count - 1)));
    return {index, offset > 1, offset < maxOffset - 1};
}

double itemSpacing(const std::optional<DiscoverModernShelfPresentation>& presentation) {
    return presentation ? 20 : 12;
}

double itemWidth(const std::optional<DiscoverModernShelfPresentation>& presentation, bool isLargeStyle) {
    if (presentation)
        return presentation->cardWidth();
    return isLargeStyle ? 320 : 240;
}

double itemHeight(const std::optional<DiscoverModernShelfPresentation>& presentation, bool isLargeStyle) {
    if (presentation)
        return presentation->cardHeight();
    // A classic card is 240 by 150, a large one 320 by 200.
    return itemWidth(presentation, isLargeStyle) / 1.6;
}

// One spacing is added because the last card needs none after it: width 1000, padding 30, cards of
// 240 and spacing 12 give 952 / 252 = 3.78, so 3 cards.
int visibleItemCount(double width, double horizontalPadding, double itemWidth, double itemSpacing) {
    const double rounded = snapToHalfPoint(width);
    // Written as a negation so that a NaN width also ends up as 1.
    if (!(rounded > 0))
        return 1;
    const double fit = std::floor((rounded - 2 * horizontalPadding + itemSpacing) / (itemWidth + itemSpacing));
    return fit >= 1 ? int(fit) : 1;
}

// Only the vertical extent is widened. For a view 200 tall, a visible part starting at y 500 grows
// to start at 150 and is near; one starting at 550 grows to start at exactly 200 and is not.
bool isNearViewport(const std::optional<Rect>& scrollBounds, Size size) {
    if (!scrollBounds)
        return true;
    const Rect grown(scrollBounds->origin.x, scrollBounds->origin.y - deferredShelfMargin, scrollBounds->size.width,
                     scrollBounds->size.height + 2 * deferredShelfMargin);
    const Rect own(0, 0, size.width, size.height);
    // Open intervals: rectangles that only touch do not intersect.
    return grown.minX() < own.maxX() && own.minX() < grown.maxX() && grown.minY() < own.maxY() &&
           own.minY() < grown.maxY();
}

std::optional<int> navigatedIndex(int current, int delta, std::size_t count) {
    if (count == 0)
        return std::nullopt;
    // The sum is taken in 64 bits so that a large delta cannot overflow. Of 5 cards, 3 plus 3
    // stops at 4, while 4 plus 1 stays at 4 and yields none.
    const long long target = std::clamp<long long>((long long)current + delta, 0, (long long)count - 1);
    if (target == current)
        return std::nullopt;
    return int(target);
}

std::optional<std::size_t> keyboardFocusIndex(const std::vector<std::string>& ids,
                                              const std::optional<std::string>& keyboardItemID, int targetIndex) {
    if (ids.empty())
        return std::nullopt;
    if (keyboardItemID)
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == *keyboardItemID)
                return i;
    // A negative target index counts as 0 before the unsigned conversion.
    return std::min<std::size_t>(ids.size() - 1, std::size_t(std::max(0, targetIndex)));
}

ShelfKey shelfKey(int keyCode) {
    namespace key = platform::ui::KeyCode;
    switch (keyCode) {
    case key::leftArrow:
        return ShelfKey::left;
    case key::rightArrow:
        return ShelfKey::right;
    case key::returnKey:
    case key::space:
        return ShelfKey::activate;
    default:
        return ShelfKey::other;
    }
}

// Right to left, the left arrow gives +1, since the following cards lie to the left.
int keyboardDelta(ShelfKey key, declarative::LayoutDirection direction) {
    const int mirror = direction == declarative::LayoutDirection::rightToLeft ? -1 : 1;
    switch (key) {
    case ShelfKey::left:
        return -mirror;
    case ShelfKey::right:
        return mirror;
    default:
        return 0;
    }
}

} // namespace discover_shelf

} // namespace marivolt
