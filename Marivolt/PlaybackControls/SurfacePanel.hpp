#pragma once

// The floating window that shows a surface chip's controls card above the chip, one per process
// and shared by every chip; the view that tells a chip when the pointer enters and leaves it; and
// the anchor by which a chip tells the panel where it is on screen.
//
// The panel is a non-activating, borderless, transparent panel with a shadow at the pop-up menu
// level, a child window of the chip's window (so it moves and hides with it), hidden while the
// application is inactive. Whoever showed it last owns it: only the owner may update or hide it,
// so a chip's late hide never closes the card another chip opened since. It fades in over 0.1 s
// and out over 0.12 s; a show during the fade-out keeps it on screen.

#include "Marivolt/PlaybackControls/PlaybackModel.hpp"
#include "Marivolt/PlaybackControls/SurfaceControls.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/reactive/Reactive.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace marivolt {

class SurfacePanel {
public:
    static constexpr double gapAboveAnchor = 10;
    static constexpr double screenMargin = 8;
    static constexpr double fadeInDuration = 0.1;
    static constexpr double fadeOutDuration = 0.12;
    static constexpr std::uint32_t panelStyle =
        platform::ui::StyleMask::nonactivatingPanel | platform::ui::StyleMask::fullSizeContentView;
    static constexpr std::uint32_t panelCollectionBehavior =
        platform::ui::CollectionBehavior::transient | platform::ui::CollectionBehavior::ignoresCycle;

    // The panel's content: reports the pointer entering (true) and leaving (false) it through one
    // tracking area that follows its visible rectangle.
    class HoverView final : public platform::ui::View {
    public:
        HoverView();
        std::function<void(bool)> onHover = [](bool) {};
        void mouseEntered(const platform::ui::Event& event) override;
        void mouseExited(const platform::ui::Event& event) override;
    };

    using Content = std::function<SurfaceControls()>;

    // What the panel did, for whoever watches it (a test's trace): shown for an owner, its card
    // replaced, fading out, and at the fade's end ordered out or kept because a show came in.
    enum class Transition { shown, updated, fadingOut, orderedOut, keptDuringFade };
    using Observer = std::function<void(Transition, const std::optional<SurfaceID>& owner)>;
    void setObserver(Observer observer) { observer_ = std::move(observer); }

    static SurfacePanel& shared();

    // Shows the card for `owner` centred 10 points above the anchor, kept 8 points inside the
    // visible frame of the parent window's screen horizontally. Nothing when the anchor is in no
    // window.
    void show(const SurfaceID& owner, platform::ui::View& anchor, std::function<void(bool)> onHover,
              const Content& content);
    // Replaces the card while `owner` owns the panel; a new size keeps the bottom-left corner.
    void update(const SurfaceID& owner, const Content& content);
    // Fades the panel out while `owner` owns it, then orders it out unless a show came meanwhile.
    void hide(const SurfaceID& owner);

    const std::optional<SurfaceID>& owner() const { return owner_; }
    const std::shared_ptr<platform::ui::Panel>& window() const { return window_; }
    const std::shared_ptr<HoverView>& hover() const { return hover_; }
    // The card's hosting view (null before the first show).
    std::shared_ptr<platform::declarative::HostingView> hosting() const;

private:
    SurfacePanel() = default;
    void makeWindow();
    void setContentSize(platform::graphics::Size size);

    std::shared_ptr<platform::ui::Panel> window_;
    std::optional<SurfaceID> owner_;
    std::shared_ptr<HoverView> hover_;
    std::optional<platform::foundation::NotificationObserverToken> resignObserver_, activeObserver_;
    bool hiddenForDeactivation_ = false;
    Observer observer_;
    void notify(Transition transition) const {
        if (observer_)
            observer_(transition, owner_);
    }
};

// A plain platform view behind a chip, held weakly by the chip's box, so the panel can find the
// chip's frame on screen.
struct SurfaceAnchor : platform::declarative::ViewRepresentable<SurfaceAnchor> {
    class Box final : public platform::reactive::ObservableObject {
    public:
        std::weak_ptr<platform::ui::View> view;
    };

    std::shared_ptr<Box> view;

    explicit SurfaceAnchor(std::shared_ptr<Box> box) : view(std::move(box)) {}
    std::shared_ptr<platform::ui::View>
    makeView(platform::declarative::RepresentableContext<std::monostate>&) const;
    void updateView(platform::ui::View& shown,
                    platform::declarative::RepresentableContext<std::monostate>&) const;
    bool operator==(const SurfaceAnchor& other) const { return view == other.view; }
};

} // namespace marivolt
