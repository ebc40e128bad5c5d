#pragma once

#include "Marivolt/Sidebar/ControlActiveState.hpp"
#include "Marivolt/Sidebar/ICloudNotice.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <string>

namespace marivolt {

// The sidebar's "iCloud Not Available" notice over an ICloudNotice: nothing while the notice
// has nothing to show; else a quiet row whose click opens a popover explaining the status, with
// "Open System Preferences" and "OK" (the default action, Return), which acknowledges it.
struct ICloudSidebarNotice : platform::declarative::View<ICloudSidebarNotice> {
    static constexpr const char* accountSettingsURL =
        "x-apple.systempreferences:com.apple.preferences.AppleIDPrefPane";

    // Opens a URL with the desktop; false when nothing took it.
    using URLOpener = std::function<bool(const std::string& url)>;

    platform::declarative::ObservedObject<ICloudNotice> notice;
    platform::declarative::Environment<ControlActiveStateKey> controlActiveState;
    platform::declarative::State<bool> isHovered{false, "isHovered"};
    platform::declarative::State<bool> showsDetails{false, "showsDetails"};
    URLOpener openURL;

    explicit ICloudSidebarNotice(std::shared_ptr<ICloudNotice> notice, URLOpener openURL = {});
    platform::declarative::AnyView body() const;

    // The popover's content: the title, the status's explanation, "Open System Preferences"
    // (closes, then opens the settings) and "OK" (also Return: closes and acknowledges).
    static platform::declarative::AnyView details(platform::cloud::AccountStatus status,
                                                  std::function<void()> close,
                                                  std::function<void()> acknowledge, URLOpener openURL);
    // The explanation of a status, in the current locale.
    static std::string explanation(platform::cloud::AccountStatus status);
    // The desktop has no pane for the account's settings: the URL goes to the opener first, and
    // when nothing takes it the sign-in help page opens instead. True when either opened.
    static bool openAccountSettings(const URLOpener& openURL);
    // Whether a desktop entry here handles the URL's scheme (its x-scheme-handler type).
    static bool desktopHandlesScheme(const std::string& url);
};

} // namespace marivolt
