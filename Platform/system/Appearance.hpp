#pragma once

// The user's look preferences that programs follow: light or dark, the accent colour and the
// accessibility options of the display. One source for the whole process:
//
//   - the desktop portal's Settings interface on the session bus (org.freedesktop.portal.Desktop,
//     /org/freedesktop/portal/desktop): "org.freedesktop.appearance" "color-scheme" (1 is dark)
//     and, where the portal has it, "accent-color" (three sRGB components 0...1);
//     "org.gnome.desktop.a11y.interface" "high-contrast" (increase contrast) and
//     "org.gnome.desktop.interface" "enable-animations" false (reduce motion), and
//     "org.gnome.desktop.wm.preferences" "button-layout" (where the window manager puts the
//     window buttons: at the trailing edge when "close" comes after the ":"), where given. Its
//     `SettingChanged` signal stands for the appearance, colour-preference and accessibility
//     notifications;
//   - without a portal, the standard defaults keys "AppleInterfaceStyle" ("Dark") and
//     "AppleAccentColor" read as settings, and false for the options.
//
// The accent's name always comes from "AppleAccentColor" (-1 graphite, 0 red, 1 orange, 2 yellow,
// 3 green, 4 blue, 5 purple, 6 pink; anything else, or none, multicolor). Nothing here reduces
// transparency: no desktop publishes such a setting, so it reads false.

#include "Platform/core/Executor.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::system {

struct AppearanceSettings {
    bool dark = false;
    std::optional<std::int64_t> accentColorIndex;     // "AppleAccentColor"
    std::optional<std::array<double, 3>> accentColor; // the portal's, sRGB 0...1
    bool increaseContrast = false;
    bool reduceTransparency = false;
    bool reduceMotion = false;
    // The window buttons of the title bars programs draw themselves sit at the trailing (right)
    // edge, as the window manager lays out its own; at the leading (left) edge otherwise.
    bool windowButtonsTrailing = false;
    bool operator==(const AppearanceSettings&) const = default;
};

// Whether a window manager's button layout ("appmenu:minimize,maximize,close",
// "close,minimize,maximize:") puts the close button at the trailing edge.
bool windowButtonsTrailingInLayout(std::string_view layout);

// The accent's name for an "AppleAccentColor" value ("multicolor" for none or another value).
std::string accentName(std::optional<std::int64_t> index);
// The accent colour of a named accent, sRGB 0...1; "multicolor" and unknown names are the
// system blue.
std::array<double, 3> accentColorNamed(const std::string& name);
// The accent colour as "#RRGGBB" (components times 255, rounded, upper-case hexadecimal): the
// portal's colour when it has one, else the colour of the accent's name.
std::string accentColorText(const AppearanceSettings& settings);

class AppearanceSource {
public:
    virtual ~AppearanceSource() = default;
    // The settings as last read.
    virtual AppearanceSettings current() const = 0;
    // Every change, on the main executor (the current value is not sent on subscribing).
    virtual reactive::AnyPublisher<AppearanceSettings> changes() = 0;

    // The process's: the portal on the session bus, connected on first use. Main thread only.
    static std::shared_ptr<AppearanceSource> shared();
    static void setShared(std::shared_ptr<AppearanceSource> source);
};

// The desktop portal, or the defaults keys without one.
class PortalAppearanceSource final : public AppearanceSource {
public:
    struct Options {
        // The session bus's address ("unix:path=..."); none means the user's own bus.
        std::optional<std::string> sessionBusAddress;
        // Where "AppleInterfaceStyle" and "AppleAccentColor" are read (the standard suite when none).
        std::optional<foundation::UserDefaults> defaults;
    };

    static std::shared_ptr<PortalAppearanceSource> connect(Options options);
    static std::shared_ptr<PortalAppearanceSource> connect(Options options, core::Executor& target);
    ~PortalAppearanceSource() override;

    AppearanceSettings current() const override;
    reactive::AnyPublisher<AppearanceSettings> changes() override { return subject_.eraseToAnyPublisher(); }

    // Whether a portal answered when connecting.
    bool hasPortal() const;

    struct State;

private:
    PortalAppearanceSource() = default;
    std::shared_ptr<State> state_;
    reactive::PassthroughSubject<AppearanceSettings> subject_;
};

// Settings set by hand; `set` publishes a change at once on the calling thread.
class FakeAppearanceSource final : public AppearanceSource {
public:
    explicit FakeAppearanceSource(AppearanceSettings settings = {}) : settings_(settings) {}
    AppearanceSettings current() const override { return settings_; }
    reactive::AnyPublisher<AppearanceSettings> changes() override { return subject_.eraseToAnyPublisher(); }
    void set(AppearanceSettings settings) {
        settings_ = settings;
        subject_.send(settings_);
    }

private:
    AppearanceSettings settings_;
    reactive::PassthroughSubject<AppearanceSettings> subject_;
};

} // namespace platform::system
