#pragma once

// The pictures of the background-item approval card: the animated imitation of the Login Items
// row being switched on (a pointer glides to the row's switch, clicks, the switch turns on, then
// pointer and state fade and the loop begins again), the row itself, the pointer, a large symbol
// with a soft shadow, and the completion picture whose emblem turns into a green checkmark
// shield 1.0 s after it shows. Main thread only.

#include "Platform/core/Clock.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/reactive/Published.hpp"

#include <memory>
#include <string>

namespace marivolt {

// The loop of the animated preview: one chain of timed steps on the main executor, started when
// the preview appears and cancelled when it disappears, so a preview off screen wakes nothing and
// a second appearance starts no second chain.
class LoginItemPreviewLoop : public platform::reactive::ObservableObject {
public:
    enum class AnimationPhase { idle, moveCursorIn, click, pause, fadeOut };
    static constexpr platform::graphics::Point restingCursor{50, 20};
    static constexpr platform::graphics::Point switchCursor{320, 35};
    // The delay before the first step after the preview appears.
    static constexpr double firstStepDelay = 0.3;

    // The clock and executor of the steps; none: the process's clock and the main executor.
    explicit LoginItemPreviewLoop(platform::core::Clock* clock = nullptr,
                                  platform::core::Executor* executor = nullptr);
    ~LoginItemPreviewLoop();

    platform::reactive::Published<AnimationPhase> phase{*this, AnimationPhase::idle};
    platform::reactive::Published<bool> isOn{*this, false};
    platform::reactive::Published<bool> showCursor{*this, false};
    platform::reactive::Published<bool> clickDown{*this, false};
    platform::reactive::Published<platform::graphics::Point> cursorPosition{*this, restingCursor};

    // Starts the chain (its first step 0.3 s later) unless one runs already.
    void appeared();
    // Cancels the pending step; the state stays where it was.
    void disappeared();
    bool isRunning() const { return pending_.isValid() && !pending_.isCancelled(); }

    // Performs the step `phase` names, then schedules the next one after the step's delay.
    void runAnimationStep();
    // The delay after which the step following `phase` runs (1.2, 0.2, 2.0, 0.6, 0.3 s).
    static double delayAfter(AnimationPhase step);

private:
    void scheduleAnimationStep(double seconds);

    platform::core::Clock* clock_;
    platform::core::Executor* executor_;
    platform::core::WorkHandle pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The imitated Login Items row: the application's icon, its name and item count, and a switch
// that shows `isOn` and takes no clicks.
struct LoginItemCellView : platform::declarative::View<LoginItemCellView> {
    bool isOn = false;
    explicit LoginItemCellView(bool on) : isOn(on) {}
    platform::declarative::AnyView body() const;
};

// The imitated mouse pointer: a light black arrow over a heavy white one, softly shadowed.
struct CursorView : platform::declarative::View<CursorView> {
    platform::declarative::AnyView body() const;
};

// A system symbol fitted in 90 x 90 points in a light weight, with a soft drop shadow. The
// symbol's colour comes from `fill` (a view the symbol masks): the foreground when none.
struct SymbolArtwork : platform::declarative::View<SymbolArtwork> {
    static constexpr double side = 90;
    std::string systemName;
    std::optional<platform::declarative::AnyView> fill;
    explicit SymbolArtwork(std::string name, std::optional<platform::declarative::AnyView> f = std::nullopt)
        : systemName(std::move(name)), fill(std::move(f)) {}
    platform::declarative::AnyView body() const;
};

// The animated preview: the row with the pointer over it, 360 x 70 points.
struct AnimatedLoginItemPreview : platform::declarative::View<AnimatedLoginItemPreview> {
    static constexpr double width = 360, height = 70;
    platform::declarative::StateObject<LoginItemPreviewLoop> loop;

    AnimatedLoginItemPreview(platform::core::Clock* clock = nullptr, platform::core::Executor* executor = nullptr);
    platform::declarative::AnyView body() const;
};

// The completed phase's picture, always in the dark scheme: the shield-and-drop emblem, which
// 1.0 s after the picture shows grows, turns green and fades while the checkmark shield springs in.
struct CompletionArtwork : platform::declarative::View<CompletionArtwork> {
    static constexpr double side = 120;
    static constexpr double checkmarkDelay = 1.0;
    // The one timer of the picture, cancelled when it leaves the screen.
    class Timer : public platform::reactive::ObservableObject {
    public:
        platform::core::WorkHandle pending;
        ~Timer() { pending.cancel(); }
    };
    platform::declarative::State<bool> showCheckmark{false, "showCheckmark"};
    platform::declarative::StateObject<Timer> timer{[] { return std::make_shared<Timer>(); }};
    platform::core::Clock* clock = nullptr;

    explicit CompletionArtwork(platform::core::Clock* c = nullptr) : clock(c) {}
    platform::declarative::AnyView body() const;
};

// The shield-and-drop emblem in materials, 90 x 90 points (the card's install phase).
platform::declarative::AnyView materialEmblem();

} // namespace marivolt
