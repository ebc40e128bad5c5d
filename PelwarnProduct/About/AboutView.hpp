#pragma once

// The about window's content: the application icon, its name (kept in the layout at opacity 0),
// the credit and copyright lines on a panel, and below it a row with the version, the
// Acknowledgements button (only when the bundle ships "Acknowledgements.md") and "Visit
// Website". The acknowledgements window belongs to the view: made on the first press, brought
// forward and re-centred on every press.

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Window.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelwarn {

struct AboutView : platform::declarative::View<AboutView> {
    /// What the view shows; `fromMainBundle()` is the application's.
    struct Content {
        std::string name;
        Bundle::Info info;
        std::shared_ptr<const platform::graphics::Image> icon; // none: an empty space
        std::optional<std::filesystem::path> acknowledgements;
        std::string websiteURL;
        std::function<void(const std::string&)> openURL;
        static Content fromMainBundle();
    };
    /// The website's setting: $MARIVOLT_WEBSITE_URL (https only), else kDefaultWebsite.
    static constexpr double kIconColumnWidth = 260;
    /// The width of the name, credit and copyright column (its padding included).
    static constexpr double kTextColumnWidth = 400;
    /// How far the content is moved up into the title bar's inset.
    static constexpr double kTitlebarOffset = 20;
    static constexpr const char* kDefaultWebsite = "https://marivolt.invalid/";
    static std::string websiteURL();
    /// "Copyright © <year> The Marivolt Developers. All rights reserved." with the current year in
    /// the user's locale.
    static std::string copyrightLine();

    Content content;
    /// The acknowledgements window, made on the first press.
    platform::declarative::State<std::shared_ptr<platform::ui::Window>> acknowledgementsWindow{
        nullptr, "acknowledgements"};

    explicit AboutView(Content content = Content::fromMainBundle()) : content(std::move(content)) {}
    platform::declarative::AnyView body() const;
    /// The Acknowledgements button's action.
    void showAcknowledgements() const;
};

} // namespace pelwarn
