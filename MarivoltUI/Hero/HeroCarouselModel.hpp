#pragma once

// The state of one hero carousel and the rules that keep it in agreement: the page offset
// (180 units per page), the current item (nearest to the scroll position), the settled item
// (where the carousel last came to rest, which the owner hears of), the ghost scroll view's
// width, engagement, keyboard focus with its ring, and the re-alignment of the scroll position
// after a size change or a reappearance, during which the scroll handlers are deaf. Items are
// known by identity only; the view hands it the identities at each evaluation. Main thread.

#include "MarivoltUI/Hero/HeroCarouselRules.hpp"
#include "MarivoltUI/Hero/HeroScrollEventPassthrough.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Published.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace marivolt {

// Which part of the carousel has keyboard focus.
enum class HeroCarouselNavigationFocus { carousel, previous, next };

class HeroCarouselModel : public platform::reactive::ObservableObject,
                          public std::enable_shared_from_this<HeroCarouselModel> {
public:
    using ID = platform::declarative::IdentityValue;
    using NavigationFocus = HeroCarouselNavigationFocus;

    // After a width change or a reappearance: the wait before the scroll view is put back on the
    // current item, and the wait after it before scroll reports count again.
    static constexpr std::chrono::milliseconds alignmentDelay{140};
    static constexpr std::chrono::milliseconds alignmentSettleDelay{60};

    explicit HeroCarouselModel(std::optional<ID> startingID);

    // What the view hands over at each evaluation (no change is announced).
    std::vector<ID> ids;
    std::function<void(std::size_t)> onSettledIndexChange;
    std::function<void(bool)> onScrollEngagementChange;
    std::function<void(double)> onScrollProgress;
    bool reduceMotion = false;
    std::optional<platform::declarative::ScrollViewProxy> proxy;

    // State.
    std::optional<ID> currentID;
    std::optional<ID> settledID;
    double scrollOffset = 0;
    double scrollViewWidth = 0;
    bool isHovering = false;
    bool isTabFocused = false;
    bool isGhostScrollViewVisible = false;
    bool voiceOverEnabled = false;
    long layoutAdjustmentGeneration = 0;
    bool isScrollEngaged = false;
    std::optional<NavigationFocus> navigationFocus;
    const std::shared_ptr<HeroScrollEventTarget> overlayScrollTarget =
        std::make_shared<HeroScrollEventTarget>();

    // Derived.
    HeroCarouselGeometry geometry() const { return {scrollViewWidth}; }
    std::size_t currentIndex() const;
    std::size_t settledIndex() const;
    std::optional<std::size_t> indexOf(const std::optional<ID>& id) const;

    // Moves to the neighbouring item (-1 or +1), clamped at the ends, animated.
    void step(int by);
    // Scrolls the ghost scroll view so that the item's slot is at its leading edge.
    void scrollToItem(const ID& id, bool animated);
    // The ghost scroll view's geometry after a layout: its width first, then its position.
    void scrollGeometryChanged(const platform::declarative::ScrollGeometry& geometry);
    void widthChanged(double width);
    void metricsChanged(const HeroCarouselScrollMetrics& metrics);
    void phaseChanged(platform::declarative::ScrollPhase phase);
    void appeared();
    void disappeared();
    void settleOnCurrentItem();
    void setScrollEngaged(bool engaged);
    void scheduleLayoutAlignment(const ID& id);
    // Abandons a pending alignment (the carousel went): the scroll handlers listen again.
    void cancelLayoutAlignment();

    // A focusable part gained or lost focus (and why).
    void focusChanged(NavigationFocus part, bool focused, platform::declarative::FocusReason reason);
    // The arrow keys while a part of the carousel has focus; true when taken.
    bool keyPressed(std::uint16_t keyCode);
    void setHovering(bool hovering);

private:
    void willChange();
    void setCurrentID(const ID& id);
    void setNavigationFocus(std::optional<NavigationFocus> focus, std::optional<NavigationFocus> old,
                            platform::declarative::FocusReason reason);
    void reportScrollProgress() const;

    platform::core::WorkHandle layoutAlignmentTask_;
    // The part that lost focus just now, while focus moves within the carousel.
    std::optional<NavigationFocus> releasedFocus_;
};

} // namespace marivolt
