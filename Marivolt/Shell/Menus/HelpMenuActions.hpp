#pragma once

// The target of the Help menu's items: the product web page, the feedback board and the
// extra debug logging switch.

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
struct MenuItem;
}

namespace marivolt {

class AppServices;

class HelpMenuActions {
public:
    // The process's one instance; it lives as long as the process.
    static HelpMenuActions& shared();

    // The product page: $MARIVOLT_PRODUCT_WEBSITE, else the standard defaults'
    // "MarivoltProductWebsite", else the build's.
    static std::string productWebsite();
    static constexpr const char* buildProductWebsite = "https://marivolt.app";

    // The container whose router the feedback board is reached through (AppServices::shared()
    // when empty), and how an address is handed to the desktop (its URL handler when empty).
    std::function<std::shared_ptr<AppServices>()> services;
    std::function<bool(const std::string& url)> openURL;

    // Opens the product page in the default browser; an address that is no web URL does nothing.
    void visitWebsite();
    // The feedback route.
    void reportProblem();
    // Flips the switch the item shows (its checked state): stores the opposite in the standard
    // defaults, sets it on the item, logs it and tells the user a restart applies it.
    void toggleExtraDebugLogging(platform::ui::MenuItem& sender);

private:
    std::shared_ptr<AppServices> container() const;
};

} // namespace marivolt
