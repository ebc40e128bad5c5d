#pragma once

// An indeterminate progress indicator: a small spinner of twelve ticks whose brightness runs
// round once a second. It steps on the window's display link only while it can be seen (in a
// window, no hidden ancestor); out of a window or hidden it holds no link and draws nothing new.

#include "Platform/declarative/Hosting.hpp"
#include "Platform/ui/View.hpp"

#include <cstdint>
#include <memory>

namespace platform::declarative {

/// The size of a control: the spinner is 12 points wide at mini, 16 at small, 20 at regular and
/// 32 at large.
enum class ControlSize : std::uint8_t { mini, small, regular, large };

double spinnerSide(ControlSize size);

/// The Platform/ui view that draws the spinner.
class SpinnerView final : public ui::View {
public:
    static constexpr int kTicks = 12;

    SpinnerView();
    ~SpinnerView() override;
    void setTickColor(graphics::Color color);
    /// The tick drawn brightest now (0 at the top, counting clockwise), from the default clock.
    int leadTick() const;
    /// Whether it steps now (holds a display link target).
    bool isAnimating() const { return target_ != 0; }

    void draw(ui::GraphicsContext& context) override;
    ui::View* hitTest(graphics::Point) override { return nullptr; }
    void viewDidMoveToWindow() override { updateAnimating(); }
    void viewDidHide() override { updateAnimating(); }
    void viewDidUnhide() override { updateAnimating(); }

private:
    void updateAnimating();
    void tick();

    graphics::Color tickColor_;
    std::uint64_t target_ = 0;
    int requestedLead_ = -1; // the tick of the last redraw asked for
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// `ProgressView()`: the indeterminate spinner at `controlSize`, in the secondary label colour.
struct ProgressView : ViewRepresentable<ProgressView> {
    ControlSize controlSize = ControlSize::regular;

    ProgressView() = default;
    explicit ProgressView(ControlSize size) : controlSize(size) {}

    std::shared_ptr<SpinnerView> makeView(RepresentableContext<std::monostate>& context) const;
    void updateView(SpinnerView& view, RepresentableContext<std::monostate>& context) const;
    std::optional<Size> sizeThatFits(ProposedSize proposal, SpinnerView& view,
                                     RepresentableContext<std::monostate>& context) const;
    bool operator==(const ProgressView&) const = default;
};

} // namespace platform::declarative
