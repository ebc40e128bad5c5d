/*
 * Runs the main window: the controller builds it around a hosted page, restores and saves its
 * frame, holds it to the minimum size and turns swipes into steps back, while the window itself
 * watches the router's base route. When a route change enters or leaves the editor, the window
 * posts a delayed titlebar refresh on the main executor, replacing one still waiting. The
 * correction's installed flag is shared by the process; the last route and the pending work belong
 * to each window. The callbacks hold the window weakly, so neither the subscription nor a posted
 * refresh keeps it alive.
 */
#include "Marivolt/Shell/MarivoltWindow.hpp"

#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/MainWindowPage.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/View.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <set>
#include <sstream>
#include <string_view>

namespace marivolt {

using pelwarn::AppLogger;
using platform::graphics::Rect;
using platform::graphics::Size;

namespace {

bool systemHasTitlebarPockets() {
    return platform::system::OperatingSystemVersion::current().majorVersion >= 26;
}

// The private classes and selectors the window system here offers by name: none. Every lookup of
// the correction goes through these, so it degrades to its logged warnings.
const std::set<std::string, std::less<>>& runtimeClasses() {
    static const std::set<std::string, std::less<>> none;
    return none;
}
bool windowAnswers(const platform::ui::Window&, std::string_view selector) {
    static const std::set<std::string, std::less<>> none;
    return none.contains(selector);
}

bool installed = false;

} // namespace

namespace MarivoltTitlebarScrollEdgeEffectFix {

// Below system 26 it returns before touching the flag, so there isInstalled() stays false.
void install() {
    if (!systemHasTitlebarPockets() || installed)
        return;
    installed = true; // never tried again, even after a failure
    if (!runtimeClasses().contains("NSTitlebarBackgroundView")) {
        AppLogger::warning("[TitlebarRefresh] installFailed missing=NSTitlebarBackgroundView");
        return;
    }
}

// True once an installation was attempted on system 26 or later, whether or not the class was
// found, because the flag is set before the lookup.
bool isInstalled() {
    return installed;
}

// A failed lookup is logged at each call here, whereas install() warns at most once until
// resetForTesting().
void refreshTitlebarSectionTracking(platform::ui::Window& window) {
    if (!systemHasTitlebarPockets())
        return;
    if (!windowAnswers(window, "windowSectionController")) {
        AppLogger::warning("[TitlebarRefresh] refreshFailed missing=windowSectionController");
        return;
    }
}

void resetForTesting() {
    installed = false;
}

} // namespace MarivoltTitlebarScrollEdgeEffectFix

// ---- MarivoltWindow ----

MarivoltWindow::MarivoltWindow(Rect contentRect, std::uint32_t styleMask, std::shared_ptr<Router> router,
                               platform::core::Clock& clock)
    : Window(contentRect, styleMask), router_(std::move(router)), clock_(clock) {}

// The constructor is private, which rules out std::make_shared, so the object is created with new.
// The shared ownership set up here is what shared_from_this() relies on in the methods below.
std::shared_ptr<MarivoltWindow> MarivoltWindow::make(Rect contentRect, std::uint32_t styleMask,
                                                     std::shared_ptr<Router> router,
                                                     platform::core::Clock& clock) {
    MarivoltTitlebarScrollEdgeEffectFix::install();
    return std::shared_ptr<MarivoltWindow>(
        new MarivoltWindow(contentRect, styleMask, std::move(router), clock));
}

// Call it once, after make() has returned: it needs the window to be owned by a shared_ptr
// already, which is not yet so in the constructor, and a second call would add a second
// subscription.
void MarivoltWindow::installTitlebarScrollEdgeRefresh() {
    if (!systemHasTitlebarPockets() || !router_)
        return;
    std::weak_ptr<MarivoltWindow> weak = std::static_pointer_cast<MarivoltWindow>(shared_from_this());
    router_->currentBaseRoute.publisher()
        .removeDuplicates()
        .sink([weak](const BrowserRoute& route) {
            auto window = weak.lock();
            if (!window)
                return;
            // Copied before the member is overwritten, since the test, the refresh and the log
            // line all need the old route. The first route to arrive has no predecessor, so it is
            // recorded and logged with previous=nil, and nothing is scheduled.
            const std::optional<BrowserRoute> previous = window->lastTitlebarRoute_;
            window->lastTitlebarRoute_ = route;
            // Both sides are tested because leaving the editor calls for a refresh as much as
            // entering it.
            if (previous && (previous->is<BrowserRoute::Editor>() || route.is<BrowserRoute::Editor>())) {
                window->scheduleTitlebarSectionTrackingRefresh(*previous, route);
                return;
            }
            AppLogger::info("[TitlebarRefresh] routeSkip previous=" + (previous ? previous->id() : "nil") +
                            " current=" + route.id());
        })
        .store(titlebarRefreshCancellables_);
}

void MarivoltWindow::scheduleTitlebarSectionTrackingRefresh(const BrowserRoute& from,
                                                            const BrowserRoute& to) {
    // Entering the editor and leaving it again within 0.15 s cancels the first refresh and leaves
    // one, timed from the second change.
    if (hasPendingTitlebarRefresh()) {
        AppLogger::info("[TitlebarRefresh] cancelPending");
        pendingTitlebarRefresh_.cancel();
    }
    // Made into text now, because the work runs after the route references given to this call may
    // have ended.
    const std::string routes = "previous=" + from.id() + " current=" + to.id();
    AppLogger::info("[TitlebarRefresh] schedule " + routes + " delay=0.15");
    std::weak_ptr<MarivoltWindow> weak = std::static_pointer_cast<MarivoltWindow>(shared_from_this());
    pendingTitlebarRefresh_ = platform::core::postAfter(
        platform::core::MainExecutor::shared(),
        std::chrono::duration_cast<platform::core::Clock::Duration>(std::chrono::milliseconds(150)),
        [weak, routes] {
            auto window = weak.lock();
            if (!window)
                return;
            // Dropped before anything else, so the refresh no longer counts as pending, even when
            // the hidden window makes it stop below.
            window->pendingTitlebarRefresh_ = {};
            if (!window->isVisible()) {
                AppLogger::info("[TitlebarRefresh] skipExecute reason=windowHidden " + routes);
                return;
            }
            AppLogger::info("[TitlebarRefresh] execute " + routes);
            MarivoltTitlebarScrollEdgeEffectFix::refreshTitlebarSectionTracking(*window);
        },
        clock_);
}

// ---- MarivoltWindowController ----

MarivoltWindowController::MarivoltWindowController(std::shared_ptr<Router> router,
                                                   AppPreferences& preferences, platform::core::Clock& clock,
                                                   std::shared_ptr<StatusOverlay> statusOverlay,
                                                   std::optional<platform::declarative::AnyView> content)
    : router_(std::move(router)), preferences_(preferences), statusOverlay_(std::move(statusOverlay)),
      hostsPage_(!content) {
    namespace Style = platform::ui::StyleMask;
    // The origin is only a placeholder; restoreFrame() settles the position before the window is
    // shown.
    window_ = MarivoltWindow::make(Rect{0, 0, minSize.width, minSize.height},
                                   Style::titled | Style::closable | Style::miniaturizable |
                                       Style::resizable | Style::fullSizeContentView,
                                   router_, clock);
    window_->titleVisibility = platform::ui::TitleVisibility::visible;
    window_->toolbarStyle = platform::ui::ToolbarStyle::unified;
    // The application's menu bar sits in this window's title bar, beside the window buttons;
    // shown before the content arrives, so the content's title-bar controls keep clear of it.
    window_->setShowsMainMenu(true);
    // The given content, else the page over the aurora with no sidebar.
    page_ = std::make_shared<platform::declarative::HostingView>(
        content ? std::move(*content) : platform::declarative::AnyView(MainWindowPage(0, statusOverlay_)));
    page_->setAutoresizingMask(platform::ui::View::widthSizable | platform::ui::View::heightSizable);
    window_->setContentView(page_);
    window_->setTitle("Marivolt");
    window_->setMinSize(minSize);
    window_->setContentMinSize(minSize);
    window_->setDelegate(this);
    window_->installTitlebarScrollEdgeRefresh();
}

// The window is handed out through window() and may outlive this controller, so its plain delegate
// pointer is withdrawn before it would dangle.
MarivoltWindowController::~MarivoltWindowController() {
    if (window_)
        window_->setDelegate(nullptr);
}

// With given content the call changes neither the page nor the stored inset, so
// auroraLeadingInset() stays 0. An unchanged inset returns early too, which spares replacing the
// root view.
void MarivoltWindowController::setAuroraLeadingInset(double inset) {
    if (inset == auroraLeadingInset_ || !hostsPage_)
        return;
    auroraLeadingInset_ = inset;
    page_->setRootView(platform::declarative::AnyView(MainWindowPage(inset, statusOverlay_)));
}

void MarivoltWindowController::restoreFrame() {
    // The same switch governs reading the frame here and writing it in windowWillClose().
    const auto saved = savesWindowFrame_ ? preferences_.lastWindowFrame().get() : std::nullopt;
    if (saved) {
        // The saved origin is kept and each dimension is raised on its own: 800 x 700 at (50, 60)
        // becomes 980 x 700 at (50, 60).
        window_->setFrame(Rect{saved->origin.x, saved->origin.y, std::max(saved->size.width, minSize.width),
                               std::max(saved->size.height, minSize.height)},
                          true);
        return;
    }
    // The size is set before centring, so that the window is centred by the size it will be shown
    // with.
    const auto origin = window_->frame().origin;
    window_->setFrame(Rect{origin.x, origin.y, minSize.width, minSize.height}, false);
    window_->center();
}

void MarivoltWindowController::showWindow() {
    restoreFrame();
    window_->makeKeyAndOrderFront();
}

Size MarivoltWindowController::windowWillResize(platform::ui::Window&, Size proposed) {
    return Size{std::max(proposed.width, minSize.width), std::max(proposed.height, minSize.height)};
}

// The controller writes the frame only here, so moves and resizes are not stored until the window
// closes.
void MarivoltWindowController::windowWillClose(platform::ui::Window&) {
    if (!savesWindowFrame_)
        return;
    preferences_.lastWindowFrame().set(window_ ? std::optional<Rect>(window_->frame()) : std::nullopt);
}

void MarivoltWindowController::swipe(const platform::ui::Event& event) {
    // A missing router counts as depth 0, so goBack() below is reached only with a router and at
    // least one route in its path.
    const auto depth = router_ ? router_->browserRoute.get().size() : 0;
    // The delta as the original platform prints a real: "-1.0", "0.5".
    std::ostringstream delta;
    // A plain stream would print -1 as "-1", so whole values get one fixed decimal; others keep
    // the default of up to six significant digits, 0.1234567 giving "0.123457".
    if (event.deltaX == std::trunc(event.deltaX))
        delta << std::fixed << std::setprecision(1);
    delta << event.deltaX;
    AppLogger::debug("[SwipeNav] swipe: deltaX=" + delta.str() + " routeDepth=" + std::to_string(depth));
    // Only a negative delta goes on to step back; zero and positive ones end with the log line.
    if (event.deltaX >= 0)
        return;
    if (depth > 0) {
        AppLogger::debug("[SwipeNav] going back");
        router_->goBack();
        return;
    }
    AppLogger::debug("[SwipeNav] already at root, ignoring");
}

} // namespace marivolt
