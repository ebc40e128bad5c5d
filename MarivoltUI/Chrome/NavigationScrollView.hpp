#pragma once

// The vertical scroll container the main window's screens are built on. Around the content a
// screen hands it, it shows the window's navigation title only once the content has scrolled past
// a threshold, can publish that it rests at its top (for the scroll-driven title bar), can run
// under the top safe area, can hold its position (the scroll lock), can be scrolled from the
// keyboard through an invisible focus target, and reports its offset to a callback. Its content
// reads `navigationScrollReveal(environment)` to ask for a view (by identity) to be scrolled
// into view.
//
// Offsets and bounds live in a `NavigationScrollTrackingState` that the view does not observe, so
// scrolling evaluates the view again only when the title's visibility flips. Main thread only.

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

// The geometry the view acts on, from the scroll view's geometry.
struct NavigationScrollGeometry {
    double offset = 0;
    double minimumOffset = 0;
    double maximumOffset = 0;
    double viewportHeight = 0;
    bool operator==(const NavigationScrollGeometry&) const = default;

    static NavigationScrollGeometry from(const platform::declarative::ScrollGeometry& geometry);
};

// What the view has seen of its scroll view, written on every geometry change without
// re-evaluating anything.
struct NavigationScrollTrackingState {
    double latestOffset = 0;            // the last offset seen while unlocked
    std::optional<double> lockedOffset; // the offset held while locked
    double minimumOffset = 0;           // from the last geometry
    double maximumOffset = 0;
    double viewportHeight = 0;
    // The offset the view asked its scroll view to move to, read once by the scroll view (see
    // `NavigationScrollView::scrollPosition`), and the offset last read or reported.
    std::optional<double> requestedOffset;
    double positionOffset = 0;
    // The geometry acted on last (the scroll view reports horizontal changes too).
    std::optional<NavigationScrollGeometry> lastGeometry;
};

// The object the reveal action calls into; the view gives it a new action on every evaluation.
class NavigationScrollRevealHandler {
public:
    std::function<void(const std::string& identifier)> action; // main thread only
};

struct NavigationScrollRevealAction {
    std::shared_ptr<NavigationScrollRevealHandler> handler;

    // Asks for the view with that identity to be scrolled into view; nothing without a handler
    // or an action.
    void operator()(const std::string& identifier) const;
    bool operator==(const NavigationScrollRevealAction&) const = default;
};

struct NavigationScrollRevealKey {
    using Value = NavigationScrollRevealAction;
    static Value defaultValue() { return {}; }
};
NavigationScrollRevealAction
navigationScrollReveal(const platform::declarative::EnvironmentValues& environment);
void setNavigationScrollReveal(platform::declarative::EnvironmentValues& environment,
                               NavigationScrollRevealAction action);

// Runs the scroll view under the top safe area when `ignoresTopSafeArea` is set.
struct NavigationTopSafeAreaModifier {
    bool ignoresTopSafeArea = false;
    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
};

struct NavigationScrollView : platform::declarative::View<NavigationScrollView> {
    std::function<platform::declarative::AnyView()> content;
    std::string title;
    double titleThreshold = 46;
    bool ignoresTopSafeArea = false;
    bool transparentTitlebarAtTop = false;
    bool isScrollLocked = false;
    bool enablesKeyboardScrolling = false;
    std::function<void(double offset)> onScrollOffsetChange;

    platform::declarative::Environment<platform::declarative::ReduceMotionKey> reduceMotion;
    platform::declarative::State<bool> isScrollFocused{false, "isScrollFocused"};
    // The scroll position: each write (a count) makes the scroll view move to the tracking
    // state's requested offset under the write's transaction. User scrolling never writes it.
    platform::declarative::State<std::uint64_t> scrollPosition{0, "scrollPosition"};
    platform::declarative::State<bool> showTitle{false, "showTitle"};
    platform::declarative::State<std::shared_ptr<NavigationScrollTrackingState>> trackingState{
        std::make_shared<NavigationScrollTrackingState>(), "trackingState"};
    platform::declarative::State<std::shared_ptr<NavigationScrollRevealHandler>> revealHandler{
        std::make_shared<NavigationScrollRevealHandler>(), "revealHandler"};
    platform::declarative::State<std::optional<std::string>> pendingRevealID{std::nullopt, "pendingRevealID"};

    static constexpr double defaultTitleThreshold = 46;
    // Points an arrow key scrolls, and the shortest page.
    static constexpr double lineStep = 40;
    static constexpr double pageFraction = 0.85;
    static constexpr double revealDuration = 0.18;
    static constexpr const char* contentIdentity = "navigationTitle";
    static constexpr const char* focusTargetIdentifier = "navigation-scroll-focus";

    NavigationScrollView(std::function<platform::declarative::AnyView()> makeContent,
                         std::string navigationTitle, double threshold = defaultTitleThreshold,
                         bool ignoresTopSafe = false, bool transparentAtTop = false,
                         bool scrollLocked = false, bool keyboardScrolling = false,
                         std::function<void(double)> offsetChange = {})
        : content(std::move(makeContent)), title(std::move(navigationTitle)), titleThreshold(threshold),
          ignoresTopSafeArea(ignoresTopSafe), transparentTitlebarAtTop(transparentAtTop),
          isScrollLocked(scrollLocked), enablesKeyboardScrolling(keyboardScrolling),
          onScrollOffsetChange(std::move(offsetChange)) {}

    platform::declarative::AnyView body() const;

    // The offset a key press moves to from `current` within the tracked bounds, or none for a
    // key that does not scroll.
    static std::optional<double> keyTarget(std::uint16_t keyCode, double current,
                                           const NavigationScrollTrackingState& tracking);
};

// A large page heading: 34-point bold text in the header colour, 8 points below the top of a
// 46-point row that spans the width, at its leading edge.
struct NavigationTitleView : platform::declarative::View<NavigationTitleView> {
    std::optional<std::string> data;

    static constexpr double fontSize = 34;
    static constexpr double height = 46;
    static constexpr double topPadding = 8;

    explicit NavigationTitleView(std::optional<std::string> text) : data(std::move(text)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const NavigationTitleView&) const = default;
};

} // namespace marivolt
