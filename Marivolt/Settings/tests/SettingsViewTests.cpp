#include "Marivolt/Settings/SettingsView.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace marivolt;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using platform::foundation::UserDefaults;

namespace {

// The page over defaults files of the test's own and a router, in an offscreen window.
struct PageFixture {
    platform::foundation::TemporaryDirectory folder;
    SharedSettings shared{UserDefaults("settings-group", folder.path() / "group.plist")};
    AppPreferences preferences{UserDefaults("settings-app", folder.path() / "app.plist")};
    std::shared_ptr<Router> router = std::make_shared<Router>(false);
    std::shared_ptr<AerialClears> clears =
        std::make_shared<AerialClears>(AerialClears::Environment{[] { return true; }, nullptr});
    std::shared_ptr<declarative::HostingView> hosting;
    std::shared_ptr<ui::Window> window;
    std::function<void()> openLoginItems;

    SettingsView::Context context() {
        SettingsView::Context c;
        c.router = router;
        c.sharedSettings = &shared;
        c.preferences = &preferences;
        c.aerialClears = clears;
        c.openLoginItems = openLoginItems;
        return c;
    }
    void mount(declarative::Size size = {900, 700}) {
        hosting = std::make_shared<declarative::HostingView>(declarative::AnyView(SettingsView(context())));
        window = ui::Window::make({0, 0, size.width, size.height}, ui::StyleMask::borderless);
        window->setContentView(hosting);
        window->orderFront();
        hosting->setFrame({0, 0, size.width, size.height});
        settle();
    }
    ~PageFixture() {
        if (window)
            window->close();
    }
    // Whether a view of the page shows the text (its accessibility label).
    bool shows(const std::string& text) const { return shows(*hosting, text); }
    static bool shows(const ui::View& root, const std::string& text) {
        if (root.isHiddenOrHasHiddenAncestor())
            return false;
        if (auto* element = ui::accessibilityElement(root); element && element->label == text)
            return true;
        for (const auto& child : root.subviews())
            if (shows(*child, text))
                return true;
        return false;
    }
    void settle() {
        for (int i = 0; i < 10; ++i) {
            platform::core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

} // namespace

TEST(SettingsView, TakesEachRequestedTabAndClearsTheRequest) {
    PageFixture f;
    f.router->showDisplaySettings(std::nullopt);
    f.mount();
    EXPECT_EQ(f.router->currentBaseRoute.get(), BrowserRoute::settings());
    EXPECT_FALSE(f.router->requestedSettingsTab.get());
    EXPECT_TRUE(f.shows("Enable Lock Screen Support"));

    for (auto requested : {SettingsTab::playback, SettingsTab::playback, SettingsTab::content}) {
        f.router->requestedSettingsTab.set(requested);
        f.settle();
        EXPECT_FALSE(f.router->requestedSettingsTab.get());
        EXPECT_TRUE(f.shows(std::string(title(requested)))) << rawValue(requested);
    }
    EXPECT_TRUE(f.shows("Share usage data"));
    EXPECT_FALSE(f.shows("Pause playback on battery"));
}

TEST(SettingsView, TagFootnoteFollowsTagBlocking) {
    PageFixture f;
    f.router->requestedSettingsTab.set(SettingsTab::content);
    f.mount();
    const std::string footnote =
        "Marivolts containing any of these tags will be hidden across Browse, Search, and Featured.";
    EXPECT_FALSE(f.shows(footnote));
    EXPECT_FALSE(f.shows("anime girl"));
    // Another writer of the key: the page follows it.
    f.preferences.enableTagBlocking().set(true);
    f.settle();
    EXPECT_TRUE(f.shows(footnote));
    EXPECT_TRUE(f.shows("anime girl"));
}

TEST(SettingsView, EverySwitchOffOfLockScreenSupportStartsOneRemoval) {
    PageFixture f;
    AerialManager manager(AerialSystemMode::legacy);
    f.clears = std::make_shared<AerialClears>(
        AerialClears::Environment{[&f] { return f.shared.enableAerialCreation().get(); },
                                  [&manager]() -> AerialManager& { return manager; }});
    // The gate held by the test keeps every removal in flight.
    bool held = false;
    platform::core::spawnOnMain([&]() -> platform::core::Task<void> {
        co_await manager.operationGate().acquire();
        held = true;
    });
    f.mount();
    ASSERT_TRUE(held);
    ASSERT_TRUE(f.shows("Custom System Wallpapers"));

    f.shared.enableAerialCreation().set(false); // written by another process, say
    f.settle();
    EXPECT_EQ(f.clears->running.get(), 1);
    EXPECT_FALSE(f.shows("Custom System Wallpapers"));
    f.shared.enableAerialCreation().set(true); // on again: no removal
    f.settle();
    EXPECT_EQ(f.clears->running.get(), 1);
    f.shared.enableAerialCreation().set(false);
    f.settle();
    EXPECT_EQ(f.clears->running.get(), 2);

    // Support is off when their turn comes: both run (and fail here, with no aerial store under
    // the test's system root: logged), and the counter falls back to 0 either way.
    manager.operationGate().release();
    f.settle();
    f.settle();
    EXPECT_EQ(f.clears->running.get(), 0);
}
