#include "Marivolt/Settings/SettingsView.hpp"
#include "Marivolt/Shell/Content/tests/ShellContentFixture.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Accessibility.hpp"

#include <gtest/gtest.h>

using namespace marivolt;

namespace {

bool showsText(const platform::ui::View& root, const std::string& text) {
    if (root.isHiddenOrHasHiddenAncestor())
        return false;
    if (auto* element = platform::ui::accessibilityElement(root); element && element->label == text)
        return true;
    for (const auto& child : root.subviews())
        if (showsText(*child, text))
            return true;
    return false;
}

class SettingsInMainWindow : public marivolt::test::ShellContentTest {
protected:
    platform::foundation::TemporaryDirectory keys_{"settings-keys"};
    SharedSettings shared_{
        platform::foundation::UserDefaults("settings-group", keys_.path() / "group.plist")};
    std::shared_ptr<AerialClears> clears_ = std::make_shared<AerialClears>(AerialClears::Environment{});

    void installSettings() {
        AppNavigationSlots::shared().destinations[BrowserRoute::settings().ordinal()] =
            [this](const BrowserDestinationContent&) {
                SettingsView::Context context;
                context.router = router_;
                context.sharedSettings = &shared_;
                context.preferences = &preferences_;
                context.aerialClears = clears_;
                return platform::declarative::AnyView(SettingsView(context));
            };
    }
};

} // namespace

TEST_F(SettingsInMainWindow, TheSettingsRouteShowsThePage) {
    installSettings();
    window();
    router_->showDisplaySettings(std::nullopt);
    update();
    update();
    EXPECT_TRUE(showsText(page(), "Enable Lock Screen Support"));
    EXPECT_FALSE(router_->requestedSettingsTab.get());
}
