/*
 * Runs a vertical scroll view that can be locked in place, moved by keys and asked to reveal a
 * child, and that shows its title past a threshold. Every evaluation of the body bundles its
 * inputs and state handles in an `Evaluation`, which the closures copy. Geometry reports flow
 * through `geometryChanged` into the shared tracking object, where key presses and locks read the
 * offset and bounds. Moves go the other way: `moveTo` leaves a request there and bumps a counter,
 * and an evaluation that finds the request binds the scroll position to it. Reveals come from the
 * content through an environment action.
 */
#include "MarivoltUI/Chrome/NavigationScrollView.hpp"

#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/Chrome/ScrollDrivenTitlebar.hpp"
#include "MarivoltUI/Resources/ResourceBundle.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/SystemColor.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace declarative = platform::declarative;
namespace KeyCode = platform::ui::KeyCode;
using declarative::AnyView;
using declarative::State;

NavigationScrollGeometry NavigationScrollGeometry::from(const declarative::ScrollGeometry& geometry) {
    NavigationScrollGeometry result;
    result.offset = geometry.contentOffset.y;
    result.minimumOffset = -geometry.contentInsets.top;
    // Content 1000 high with insets of 52 and 20 in a container of 600 scrolls from -52 to 1000 +
    // 20 - 600 = 420. Content 300 high would give -280, which is raised to -52, so short content
    // has no range to scroll.
    result.maximumOffset =
        std::max(result.minimumOffset,
                 geometry.contentSize.height + geometry.contentInsets.bottom - geometry.containerSize.height);
    result.viewportHeight = geometry.containerSize.height;
    return result;
}

// Does nothing while there is no handler or the handler has no action yet; the body of the scroll
// view fills the action in.
void NavigationScrollRevealAction::operator()(const std::string& identifier) const {
    if (handler && handler->action)
        handler->action(identifier);
}

NavigationScrollRevealAction navigationScrollReveal(const declarative::EnvironmentValues& environment) {
    return environment.get<NavigationScrollRevealKey>();
}

void setNavigationScrollReveal(declarative::EnvironmentValues& environment,
                               NavigationScrollRevealAction action) {
    environment.set<NavigationScrollRevealKey>(std::move(action));
}

AnyView NavigationTopSafeAreaModifier::body(AnyView content) const {
    if (!ignoresTopSafeArea)
        return content;
    // Changes the inset that the content reads from its environment, and leaves the other three
    // edges as they are.
    return content.transformEnvironment<declarative::SafeAreaInsetsKey>(
        [](declarative::EdgeInsets& insets) { insets.top = 0; });
}

std::optional<double> NavigationScrollView::keyTarget(std::uint16_t keyCode, double current,
                                                      const NavigationScrollTrackingState& tracking) {
    // A page is at least one line step, so the page keys still move in a very low viewport.
    const double page = std::max(pageFraction * tracking.viewportHeight, lineStep);
    double target = 0;
    switch (keyCode) {
    case KeyCode::upArrow:
        target = current - lineStep;
        break;
    case KeyCode::downArrow:
        target = current + lineStep;
        break;
    case KeyCode::pageUp:
        target = current - page;
        break;
    case KeyCode::pageDown:
        target = current + page;
        break;
    case KeyCode::home:
        target = tracking.minimumOffset;
        break;
    case KeyCode::end:
        target = tracking.maximumOffset;
        break;
    default:
        // No target, unlike a target equal to the current offset, tells `keyPressed` to leave the
        // key to others.
        return std::nullopt;
    }
    // Raised to the minimum first, then lowered to the maximum: the maximum wins when the
    // bounds are inverted.
    return std::min(std::max(target, tracking.minimumOffset), tracking.maximumOffset);
}

namespace {

// What the closures of one evaluation act on: the inputs of that evaluation and the view's state.
struct Evaluation {
    std::string title;
    double titleThreshold = 0;
    bool isScrollLocked = false;
    bool enablesKeyboardScrolling = false;
    bool reduceMotion = false;
    std::function<void(double)> onScrollOffsetChange;
    // Copies of this struct share the object, so an offset recorded by one closure is seen by the
    // others. It is written through the pointer and not with a state's `set`.
    std::shared_ptr<NavigationScrollTrackingState> tracking;
    State<std::uint64_t> scrollPosition;
    State<bool> showTitle;
    // The last reveal asked for during a lock; a newer one replaces it, and unlocking carries it
    // out.
    State<std::optional<std::string>> pendingRevealID;
    State<bool> isScrollFocused;
};

declarative::Transaction withoutAnimation() {
    declarative::Transaction transaction;
    transaction.disablesAnimations = true;
    return transaction;
}

// Moves the scroll view to `offset` at once.
void moveTo(const Evaluation& e, double offset) {
    // The request has to be in place before the counter changes, since the body looks for it to
    // decide whether to bind the position. Counting up makes a repeated move to the same offset a
    // change of state too.
    e.tracking->requestedOffset = offset;
    e.scrollPosition.set(e.scrollPosition.get() + 1, withoutAnimation());
}

void updateTitle(const Evaluation& e, double offset) {
    // At exactly the threshold the title is still hidden. The state is set just when the answer
    // flips, so scrolling on one side of the threshold writes nothing.
    const bool shows = offset > e.titleThreshold;
    if (shows != e.showTitle.get())
        e.showTitle.set(shows, withoutAnimation());
}

void geometryChanged(const Evaluation& e, const declarative::ScrollGeometry& scrollGeometry) {
    const auto geometry = NavigationScrollGeometry::from(scrollGeometry);
    auto& tracking = *e.tracking;
    if (tracking.lastGeometry == geometry)
        return;
    tracking.lastGeometry = geometry;
    tracking.minimumOffset = geometry.minimumOffset;
    tracking.maximumOffset = geometry.maximumOffset;
    tracking.viewportHeight = geometry.viewportHeight;
    // While locked, `latestOffset` is left alone, so it goes on holding the last offset from
    // before the lock.
    if (!e.isScrollLocked) {
        tracking.latestOffset = geometry.offset;
        updateTitle(e, geometry.offset);
        if (e.onScrollOffsetChange)
            e.onScrollOffsetChange(geometry.offset);
        return;
    }
    // The locked offset is noted by the change handler in the body; until that has happened, the
    // last unlocked offset serves.
    const double target = tracking.lockedOffset.value_or(tracking.latestOffset);
    // Half a point of tolerance keeps rounding from causing one move after another: with a target
    // of 120, a report of 120.4 is left and 121 is moved back. The title and the callback get the
    // target, not the drifted offset.
    if (std::abs(geometry.offset - target) > 0.5)
        moveTo(e, target);
    updateTitle(e, target);
    if (e.onScrollOffsetChange)
        e.onScrollOffsetChange(target);
}

void reveal(const Evaluation& e, const declarative::ScrollViewProxy& proxy, const std::string& identifier) {
    // Reveals depend on keyboard scrolling being enabled; without it the request is dropped, not
    // kept for later.
    if (!e.enablesKeyboardScrolling)
        return;
    if (e.isScrollLocked) {
        e.pendingRevealID.set(identifier);
        return;
    }
    // A direct reveal overtakes a waiting one, which would otherwise scroll away from it at the
    // next unlock.
    if (e.pendingRevealID.get())
        e.pendingRevealID.set(std::nullopt);
    std::optional<declarative::Animation> animation;
    // With reduced motion the animation stays empty.
    if (!e.reduceMotion)
        animation = declarative::Animation::easeOut(NavigationScrollView::revealDuration);
    declarative::withAnimation(animation, [&] {
        proxy.scrollTo(declarative::IdentityValue(identifier), declarative::UnitPoint::center());
    });
}

declarative::KeyPressResult keyPressed(const Evaluation& e, const declarative::KeyPress& press) {
    if (!e.isScrollFocused.get())
        return declarative::KeyPressResult::ignored;
    auto target = NavigationScrollView::keyTarget(press.keyCode, e.tracking->latestOffset, *e.tracking);
    if (!target)
        return declarative::KeyPressResult::ignored;
    // A scrolling key is used up during a lock without moving anything. Other keys have already
    // been passed on above, locked or not.
    if (e.isScrollLocked)
        return declarative::KeyPressResult::handled;
    moveTo(e, *target);
    return declarative::KeyPressResult::handled;
}

} // namespace

AnyView NavigationScrollView::body() const {
    // The values are matched to the fields by position, so a new or moved field must change here
    // too; two swapped flags would still compile.
    Evaluation e{title,         titleThreshold,       isScrollLocked,      enablesKeyboardScrolling,
                 *reduceMotion, onScrollOffsetChange, trackingState.get(), scrollPosition,
                 showTitle,     pendingRevealID,      isScrollFocused};
    auto handler = revealHandler.get();
    auto makeContent = content;
    const bool transparentAtTop = transparentTitlebarAtTop;
    const bool ignoresTopSafe = ignoresTopSafeArea;
    const std::string shownTitle = showTitle.get() ? title : std::string();

    AnyView reader = declarative::ScrollViewReader{
        {},
        [e, handler, makeContent, transparentAtTop, ignoresTopSafe,
         shownTitle](declarative::ScrollViewProxy proxy) -> AnyView {
            // The content holds the handler and not this closure, so an action it received earlier
            // still runs with the inputs and proxy of the latest evaluation.
            handler->action = [e, proxy](const std::string& identifier) { reveal(e, proxy, identifier); };

            AnyView scrolled =
                AnyView(makeContent ? makeContent() : AnyView(declarative::EmptyView{}))
                    .id(declarative::IdentityValue(std::string(contentIdentity)))
                    .environment<NavigationScrollRevealKey>(NavigationScrollRevealAction{handler});
            auto scroll = declarative::ScrollView(declarative::Axes::vertical, true, std::move(scrolled))
                              .onScrollGeometryChange(
                                  [e](const declarative::ScrollGeometry&,
                                      const declarative::ScrollGeometry& now) { geometryChanged(e, now); });
            if (e.tracking->requestedOffset) {
                // Bound only while a move is asked for: the scroll view reads the offset once
                // and user scrolling is never pulled back to an older one.
                auto tracking = e.tracking;
                scroll = scroll.scrollPosition(declarative::Binding<declarative::Point>::make(
                    [tracking] {
                        // The first read takes the request out and stores it in `positionOffset`;
                        // later reads return that value, or the one the scroll view has written
                        // back since. A request for 300 is thus consumed once, and a second read
                        // does not lose it.
                        if (tracking->requestedOffset)
                            tracking->positionOffset =
                                *std::exchange(tracking->requestedOffset, std::nullopt);
                        return declarative::Point{0, tracking->positionOffset};
                    },
                    [tracking](const declarative::Point& offset) { tracking->positionOffset = offset.y; }));
            }
            AnyView view = AnyView(std::move(scroll)).modifier(NavigationTopSafeAreaModifier{ignoresTopSafe});
            view = titlebarScrollTop(std::move(view), transparentAtTop);
            view = cardScrollHoverPause(std::move(view));
            view = view.onChange<bool>(e.isScrollLocked, [e, proxy](const bool&, const bool& locked) {
                if (locked) {
                    // Fixes the place that `geometryChanged` returns to for as long as the lock
                    // lasts.
                    e.tracking->lockedOffset = e.tracking->latestOffset;
                    return;
                }
                e.tracking->lockedOffset.reset();
                if (auto pending = e.pendingRevealID.get()) {
                    // Cleared before the reveal runs, so a waiting request is carried out once.
                    e.pendingRevealID.set(std::nullopt);
                    reveal(e, proxy, *pending);
                }
            });
            return declarative::navigationTitle(std::move(view), shownTitle);
        }};
    if (!enablesKeyboardScrolling)
        return reader;

    // A clear view carries the keyboard focus, the key handler and the accessibility texts, apart
    // from the scroll view itself.
    AnyView target = declarative::Color::clear();
    target = declarative::focused(std::move(target), isScrollFocused.binding());
    // Repeats are taken as well as first presses, so a held key goes on scrolling.
    target = declarative::onKeyPress(
        std::move(target), declarative::KeyPressPhases::down | declarative::KeyPressPhases::repeat,
        [e](const declarative::KeyPress& press) { return keyPressed(e, press); });
    target = declarative::accessibilityLabel(
        std::move(target), declarative::LocalizedStringKey::verbatim(uiLocalizedString("Page scrolling")));
    target = declarative::accessibilityHint(
        std::move(target), declarative::LocalizedStringKey::verbatim(
                               uiLocalizedString("Use arrow keys or Page Up and Page Down to scroll")));
    target = declarative::accessibilityIdentifier(std::move(target), focusTargetIdentifier);
    // The key target comes first and so lies beneath the scroll view, which stays in front for the
    // pointer.
    return declarative::ZStack(declarative::Alignment::center(), {std::move(target), std::move(reader)});
}

// The top padding lies inside the frame of fixed height, so it moves the title down without making
// the line higher. Missing text is drawn as an empty string and keeps the line's place.
AnyView NavigationTitleView::body() const {
    return AnyView(declarative::Text(data.value_or(std::string()),
                                     declarative::Font::system(fontSize, declarative::FontWeight::bold)))
        .foregroundColor(declarative::Color::system(platform::ui::SystemColor::headerText))
        .padding(declarative::EdgeInsets{topPadding, 0, 0, 0})
        .frame(std::nullopt, height, declarative::Alignment::top())
        .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                          .alignment = declarative::Alignment::leading()});
}

} // namespace marivolt
