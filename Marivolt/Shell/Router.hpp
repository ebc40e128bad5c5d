#pragma once

// The main window's navigation state: the screen at the root of the detail column (the base
// route), the screens pushed above it, the library wallpaper whose publish form is open, the
// sheet, and the two one-shot requests of the settings screen. Used on the main executor only.

#include "Marivolt/Shell/BrowserRoute.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/reactive/Published.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace marivolt {

class Marivolt; // the library's wallpaper entity

class Router : public platform::reactive::ObservableObject {
public:
    // With `recordsAnalytics` every navigation records a page view of its route's screen name
    // (the first, of "discover", at creation).
    explicit Router(bool recordsAnalytics);

    // The screens pushed above the base route, bottom first.
    platform::reactive::Published<std::vector<BrowserRoute>> browserRoute{*this, {}};
    platform::reactive::Published<BrowserRoute> currentBaseRoute{*this, BrowserRoute::discover()};
    // Nothing here sets it.
    platform::reactive::Published<std::optional<Sheet>> sheet{*this, std::nullopt};
    // The wallpaper whose publish form is shown: set by the library screen, cleared by the form.
    platform::reactive::Published<std::shared_ptr<Marivolt>> publishMarivolt{*this, nullptr};
    // One-shot requests: the settings views take them and set them back to none.
    platform::reactive::Published<std::optional<platform::foundation::UUID>> displaySettingsSelection{
        *this, std::nullopt};
    platform::reactive::Published<std::optional<SettingsTab>> requestedSettingsTab{*this, std::nullopt};

    const std::vector<BrowserRoute>& staticRoutes() const { return staticRoutes_; }
    bool recordsAnalytics() const { return recordsAnalytics_; }

    // 270 while the library or the editor is shown at the root with nothing pushed, else 0.
    double inspectorWidth() const;

    // Selects the display (none allowed), asks for the displays tab, then navigates to settings.
    void showDisplaySettings(const std::optional<platform::foundation::UUID>& display);
    // Empties the path (published first), then sets the base route (published second), then
    // records the page view.
    void navigate(const BrowserRoute& route);
    void push(const BrowserRoute& route);
    // The route of a Discover section's detail path pushed; an unsupported path changes nothing
    // and prints "Unsupported browser detail route: <path>".
    void openDetailRoute(std::string_view path);
    // Replaces the top of the path (a push on an empty path).
    void replaceTop(const BrowserRoute& route);
    // The window's step back: the last pushed screen goes; records nothing. False at the root.
    bool goBack();

private:
    void recordPageView(const BrowserRoute& route) const;

    const std::vector<BrowserRoute> staticRoutes_{BrowserRoute::feedback(), BrowserRoute::library()};
    const bool recordsAnalytics_;
};

} // namespace marivolt
