/*
 * Carries out the Help menu's choices: it opens the product page, goes to the feedback route and
 * flips extra debug logging. The page's address is looked up anew at each visit and checked before
 * it is handed on. Two replaceable functions, when set, take the place of the shared services
 * container and of the desktop's URL handler.
 */
#include "Marivolt/Shell/Menus/HelpMenuActions.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Dialogs.hpp"
#include "Platform/ui/Menu.hpp"

#include <cstdlib>

namespace marivolt {

namespace {

// The English text is itself the lookup key, so rewording a message also means changing the key of
// its translations.
std::string localized(const std::string& english) {
    return pelwarn::Bundle::main().localizedString(english);
}

} // namespace

HelpMenuActions& HelpMenuActions::shared() {
    static auto* actions = new HelpMenuActions(); // never destroyed: menus may call it to the end
    return *actions;
}

std::shared_ptr<AppServices> HelpMenuActions::container() const {
    return services ? services() : AppServices::shared();
}

std::string HelpMenuActions::productWebsite() {
    // An empty variable counts as unset and falls through to the stored setting, just as an empty
    // stored value falls through to the build's address.
    if (const char* value = std::getenv("MARIVOLT_PRODUCT_WEBSITE"); value && *value)
        return value;
    if (auto stored = platform::foundation::UserDefaults::standard().string("MarivoltProductWebsite");
        stored && !stored->empty())
        return *stored;
    return buildProductWebsite;
}

void HelpMenuActions::visitWebsite() {
    // The address is a setting: only a web address with a host goes to the desktop's handler,
    // never a file or another scheme's handler.
    const auto url = platform::foundation::URL::parse(productWebsite());
    if (!url || (url->scheme() != "https" && url->scheme() != "http") || !url->host() || url->host()->empty())
        return;
    (openURL ? openURL : openURLWithDesktop)(url->absoluteString());
}

// Without a container the choice is dropped silently.
void HelpMenuActions::reportProblem() {
    if (auto services = container())
        services->router()->navigate(BrowserRoute::feedback());
}

void HelpMenuActions::toggleExtraDebugLogging(platform::ui::MenuItem& sender) {
    // The item's mark is taken as the current state and the stored default is not read again: a
    // checked item gives enable = false.
    const bool enable = !sender.checked;
    MarivoltPerformanceIsolation::setExtraDebugLoggingDefaultsEnabled(enable);
    sender.checked = enable;
    pelwarn::AppLogger::info(std::string("Extra debug logging ") + (enable ? "enabled" : "disabled") +
                             ". Restart Marivolt to apply.");
    platform::ui::AlertRequest alert;
    alert.style = platform::ui::Alert::Style::informational;
    alert.buttons = {localized("OK")};
    if (enable) {
        alert.messageText = localized("Extra Debug Logging Enabled");
        alert.informativeText =
            localized("Restart Marivolt, reproduce the issue, then use Help > Report a Problem "
                      "so the diagnostic logs are attached.");
    } else {
        alert.messageText = localized("Extra Debug Logging Disabled");
        alert.informativeText = localized("Restart Marivolt to stop the extra diagnostic logging.");
    }
    // OK is the only button, so the completion has nothing to decide.
    platform::ui::dialogPresenter().runAlert(alert, nullptr, [](long) {});
}

} // namespace marivolt
