#pragma once

// Raw pointer input for declarative content: a Platform/ui view that turns mouse, drag,
// magnification and scroll events into calls on a delegate (which chooses the events by an option
// set), its representable, and InteractiveView, which lays it under any content and reports hover,
// press and tap.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/View.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace pelwarn {

struct InteractionViewOptions {
    std::int64_t rawValue = 0;
    static constexpr std::int64_t hover = 1, mouseDown = 2, mouseUp = 4, mouseMoved = 8, drag = 16,
                                  magnify = 32, scroll = 64;
    bool contains(std::int64_t member) const { return (rawValue & member) == member; }
    bool operator==(const InteractionViewOptions&) const = default;
};

using EventPhase = platform::ui::Event::Phase;

// Receives the events; held weakly by the view. All but `options` do nothing by default, and the
// drag threshold is 0.
class InteractionViewDelegate {
public:
    virtual ~InteractionViewDelegate() = default;
    virtual InteractionViewOptions options() const = 0;
    virtual void hoverChanged(bool) {}
    virtual void mouseDown(platform::graphics::Point) {}
    virtual void mouseUp(platform::graphics::Point) {}
    virtual void mouseMoved(platform::graphics::Point, platform::graphics::Point) {}
    virtual void mouseDragged(platform::graphics::Point, platform::graphics::Point,
                              platform::graphics::Point) {}
    // The magnification, the location, the location in unit coordinates (-1 at the bounds'
    // origin corner, 0 at the centre, 1 at the far corner) and the gesture's phase.
    virtual void magnify(double, platform::graphics::Point, platform::graphics::Point, EventPhase) {}
    // The precise scrolling delta divided by the view's width and height, and the phase.
    virtual void scrolled(platform::graphics::Point, EventPhase) {}
    virtual double dragThreshold() const { return 0; }
};

// The tracking-area option bits the view asks for, by the other platform's numbers.
namespace InteractionTrackingOptions {
constexpr std::uint32_t mouseEnteredAndExited = 0x1, mouseMoved = 0x2, activeInKeyWindow = 0x20,
                        enabledDuringMouseDrag = 0x400;
} // namespace InteractionTrackingOptions

class AppKitInteractionView : public platform::ui::View {
public:
    explicit AppKitInteractionView(platform::graphics::Rect frame = {});
    bool drawsOwnContent() const override { return false; } // it tracks the pointer; what shows is its content's

    std::shared_ptr<InteractionViewDelegate> delegate() const { return delegate_.lock(); }
    // Every assignment installs the tracking area again.
    void setDelegate(const std::shared_ptr<InteractionViewDelegate>& delegate);

    bool isEnabled = true;
    // The area installed by the last updateTrackingAreas (kept after it was removed until another
    // replaces it), and the option bits it was made with.
    std::optional<platform::ui::TrackingArea> trackingArea;
    std::uint32_t trackingAreaOptions = 0;
    platform::graphics::Point activeDragDelta;
    double activeDragDistance = 0;
    std::optional<platform::ui::Event> lastEvent;
    bool isDragging = false;

    void updateTrackingAreas() override;
    void frameDidChange(const platform::graphics::Rect& oldFrame) override;
    void mouseMoved(const platform::ui::Event& event) override;
    void mouseDown(const platform::ui::Event& event) override;
    void mouseUp(const platform::ui::Event& event) override;
    void mouseDragged(const platform::ui::Event& event) override;
    void mouseEntered(const platform::ui::Event& event) override;
    void mouseExited(const platform::ui::Event& event) override;
    void magnify(const platform::ui::Event& event) override;
    void scrollWheel(const platform::ui::Event& event) override;

private:
    // The delegate, when the event's member is reported now.
    std::shared_ptr<InteractionViewDelegate> reporting(std::int64_t member) const;
    platform::graphics::Point location(const platform::ui::Event& event) const;
    // The event's raw delta; where the window system gives none for pointer moves, the move from
    // the last pointer location this view saw.
    platform::graphics::Point delta(const platform::ui::Event& event) const;

    std::weak_ptr<InteractionViewDelegate> delegate_;
    std::optional<platform::graphics::Point> lastPointer_;
};

// The interaction view for declarative content: one platform view for the representable's life.
struct InteractionView : platform::declarative::ViewRepresentable<InteractionView> {
    std::shared_ptr<InteractionViewDelegate> delegate;

    struct Coordinator {
        std::shared_ptr<AppKitInteractionView> view;
    };
    explicit InteractionView(std::shared_ptr<InteractionViewDelegate> d) : delegate(std::move(d)) {}
    Coordinator makeCoordinator() const { return {std::make_shared<AppKitInteractionView>()}; }
    std::shared_ptr<AppKitInteractionView>
    makeView(platform::declarative::RepresentableContext<Coordinator>& c) const {
        return c.coordinator.view;
    }
    void updateView(AppKitInteractionView& view,
                    platform::declarative::RepresentableContext<Coordinator>&) const {
        view.setDelegate(delegate);
        view.updateTrackingAreas();
    }
};

// Reports hover, press (true at a press, false at the release) and a tap (after each release,
// wherever the pointer is) of the space it is given; the content is centred over it.
struct InteractiveView : platform::declarative::View<InteractiveView> {
    class Delegate final : public InteractionViewDelegate, public platform::reactive::ObservableObject {
    public:
        std::function<void(bool)> isHovered;
        std::function<void(bool)> isPressed;
        std::function<void()> onTap;
        InteractionViewOptions options() const override {
            return {InteractionViewOptions::hover | InteractionViewOptions::mouseDown |
                    InteractionViewOptions::mouseUp};
        }
        void hoverChanged(bool inside) override;
        void mouseDown(platform::graphics::Point) override;
        void mouseUp(platform::graphics::Point) override;
    };

    // Made from the callbacks given when this identity is first shown.
    platform::declarative::StateObject<Delegate> delegate;
    platform::declarative::AnyView content;

    InteractiveView(std::function<void(bool)> isHovered, std::function<void(bool)> isPressed,
                    std::function<void()> onTap, platform::declarative::AnyView c);
    platform::declarative::AnyView body() const;
};

} // namespace pelwarn
