#pragma once

// The main window and its controller: the window is made at 980 x 612, keeps to that minimum,
// remembers its frame between launches ("lastWindowFrame"), turns a swipe to the right into a step
// back in the router's path, and carries the titlebar correction of systems 26 and later.

#include "Marivolt/Shell/Router.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/ui/Window.hpp"

#include <memory>
#include <optional>

namespace marivolt {

class AppPreferences;
class StatusOverlay;

// The titlebar correction: the system's private titlebar machinery, looked up by name at run time.
// A missing name is logged and skipped; the window works without the correction. Platform/ui
// windows offer none of it, so here the lookups find nothing and the log lines are what happens.
namespace MarivoltTitlebarScrollEdgeEffectFix {
// Once per process, on system 26 or later: exchanges the titlebar background's pocket methods.
void install();
bool isInstalled();
// Asks the system to recompute the window's titlebar sections (system 26 or later).
void refreshTitlebarSectionTracking(platform::ui::Window& window);
// Forgets the installation (tests).
void resetForTesting();
} // namespace MarivoltTitlebarScrollEdgeEffectFix

class MarivoltWindow : public platform::ui::Window {
public:
    static constexpr double refreshDelaySeconds = 0.15;

    // Installs the titlebar correction, then makes the window. `router` is the navigation state
    // the titlebar refresh follows; `clock` times the refresh.
    static std::shared_ptr<MarivoltWindow>
    make(platform::graphics::Rect contentRect, std::uint32_t styleMask, std::shared_ptr<Router> router,
         platform::core::Clock& clock = platform::core::defaultClock());

    // Follows the router's base route (system 26 or later; before, nothing).
    void installTitlebarScrollEdgeRefresh();
    // The refresh 0.15 s from now; a refresh still pending is cancelled first.
    void scheduleTitlebarSectionTrackingRefresh(const BrowserRoute& from, const BrowserRoute& to);

    const std::optional<BrowserRoute>& lastTitlebarRoute() const { return lastTitlebarRoute_; }
    bool hasPendingTitlebarRefresh() const {
        return pendingTitlebarRefresh_.isValid() && !pendingTitlebarRefresh_.isCancelled();
    }
    bool followsRoutes() const { return !titlebarRefreshCancellables_.empty(); }

private:
    MarivoltWindow(platform::graphics::Rect contentRect, std::uint32_t styleMask,
                   std::shared_ptr<Router> router, platform::core::Clock& clock);

    std::shared_ptr<Router> router_;
    platform::core::Clock& clock_;
    platform::reactive::Cancellables titlebarRefreshCancellables_;
    std::optional<BrowserRoute> lastTitlebarRoute_;
    platform::core::WorkHandle pendingTitlebarRefresh_;
};

class MarivoltWindowController : public platform::ui::WindowDelegate {
public:
    static constexpr platform::graphics::Size minSize{980, 612};

    // Makes the window (titled, closable, miniaturizable, resizable, full-size content, titled
    // "Marivolt", its title visible, a unified toolbar, minimum frame and content sizes 980 x 612)
    // with the main page (MainWindowPage: the aurora over the base colour) hosted as its content,
    // and becomes its delegate.
    // `statusOverlay` (the services container's) is drawn over the whole page when given.
    // `content`, when given, is hosted instead of the page (the application's root view).
    MarivoltWindowController(std::shared_ptr<Router> router, AppPreferences& preferences,
                             platform::core::Clock& clock = platform::core::defaultClock(),
                             std::shared_ptr<StatusOverlay> statusOverlay = nullptr,
                             std::optional<platform::declarative::AnyView> content = std::nullopt);
    ~MarivoltWindowController() override;

    const std::shared_ptr<MarivoltWindow>& window() const { return window_; }
    bool savesWindowFrame() const { return savesWindowFrame_; }
    // The hosting view of the main page or the given content (the window's content view).
    const std::shared_ptr<platform::declarative::HostingView>& pageView() const { return page_; }
    // The width beside which the aurora's glow is centred (the sidebar's, when one shows); a
    // change glides the glow there. Only the main page has it: given content draws its own.
    void setAuroraLeadingInset(double inset);
    double auroraLeadingInset() const { return auroraLeadingInset_; }

    // Restores the frame (the saved one, each dimension raised to its minimum; else 980 x 612
    // centred), then shows the window.
    void showWindow();

    platform::graphics::Size windowWillResize(platform::ui::Window& window,
                                              platform::graphics::Size proposed) override;
    // Saves the frame under "lastWindowFrame".
    void windowWillClose(platform::ui::Window& window) override;
    // A swipe to the right steps back in the router's path; the base route never changes.
    void swipe(const platform::ui::Event& event) override;

private:
    void restoreFrame();

    std::shared_ptr<Router> router_;
    AppPreferences& preferences_;
    bool savesWindowFrame_ = true;
    std::shared_ptr<MarivoltWindow> window_;
    std::shared_ptr<platform::declarative::HostingView> page_;
    std::shared_ptr<StatusOverlay> statusOverlay_;
    double auroraLeadingInset_ = 0;
    bool hostsPage_ = true;
};

} // namespace marivolt
