#pragma once

// Floating controls over a card grid (a playback bar, a shield) mark themselves with
// `cardPromotionInteractionExcluded(view)`: an invisible platform view behind them that never
// answers a hit test is listed in a process-wide registry while it is in a window, and the
// promotion tracking view asks the registry whether a marked area of its window covers the
// pointer. A marker that is hidden itself, at opacity 0, empty or in another window excludes
// nothing. Main thread only.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/View.hpp"

#include <memory>
#include <vector>

namespace platform::ui {
class Window;
}

namespace marivolt {

class CardPromotionInteractionExclusionNSView;

class CardPromotionInteractionExclusionRegistry {
public:
    static CardPromotionInteractionExclusionRegistry& shared();

    void add(CardPromotionInteractionExclusionNSView& view);
    void remove(const CardPromotionInteractionExclusionNSView& view);
    // The registered views that are still alive, in the order they were registered.
    std::vector<std::shared_ptr<CardPromotionInteractionExclusionNSView>> allObjects() const;
    // Whether a registered marker of `window` covers `pointInWindow` (window points; the
    // minimum edges count, the maximum ones do not).
    bool contains(platform::graphics::Point pointInWindow, const platform::ui::Window& window) const;

private:
    CardPromotionInteractionExclusionRegistry() = default;
    // Weak: the registry keeps no marker alive. The address finds an entry during destruction.
    struct Entry {
        const CardPromotionInteractionExclusionNSView* address;
        std::weak_ptr<platform::ui::View> view;
    };
    std::vector<Entry> views_;
};

class CardPromotionInteractionExclusionNSView : public platform::ui::View {
public:
    CardPromotionInteractionExclusionNSView() = default;
    ~CardPromotionInteractionExclusionNSView() override;

    bool isRegistered() const { return isRegistered_; }
    void viewDidMoveToWindow() override;
    // Never a target: clicks, scrolls and hovers go where they would without the marker.
    platform::ui::View* hitTest(platform::graphics::Point) override { return nullptr; }
    bool drawsOwnContent() const override { return false; } // a marker: nothing of it shows
    // Registers while in a window, unregisters when out of one.
    void updateRegistration();

private:
    bool isRegistered_ = false;
};

struct CardPromotionInteractionExclusionMarker
    : platform::declarative::ViewRepresentable<CardPromotionInteractionExclusionMarker> {
    std::shared_ptr<CardPromotionInteractionExclusionNSView> makeView(auto&) const {
        return std::make_shared<CardPromotionInteractionExclusionNSView>();
    }
    void updateView(CardPromotionInteractionExclusionNSView& view, auto&) const { view.updateRegistration(); }
};

// The view with the marker behind it, taking its size and place.
platform::declarative::AnyView cardPromotionInteractionExcluded(platform::declarative::AnyView view);
// The name the shell and the playback bar use.
inline platform::declarative::AnyView cardPromotionInteractionExclusion(platform::declarative::AnyView view) {
    return cardPromotionInteractionExcluded(std::move(view));
}

} // namespace marivolt
