#include "Marivolt/Settings/SettingsView.hpp"
#include "SimulatedAerialHost.hpp"

#include "MarivoltKit/Daemon/DaemonClient.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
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
    bool reduceMotion = false;
    std::optional<bool> sceneRuntime;
    platform::core::Clock* artworkClock = nullptr; // the approval card's artworks' (none: the default)

    void mount(declarative::Size size = {900, 700}) {
        auto c = context();
        c.sceneRuntimeAvailable = sceneRuntime;
        c.clock = artworkClock;
        declarative::AnyView root{SettingsView(c)};
        if (reduceMotion)
            root = root.environment<declarative::ReduceMotionKey>(true);
        hosting = std::make_shared<declarative::HostingView>(root);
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
    // The topmost shown view with the label (and, when asked, a value: a switch's "on" or "off").
    const ui::View* find(const std::string& label, bool withValue = false) const {
        return find(*hosting, label, withValue);
    }
    static const ui::View* find(const ui::View& root, const std::string& label, bool withValue) {
        if (root.isHiddenOrHasHiddenAncestor())
            return nullptr;
        if (auto* e = ui::accessibilityElement(root); e && e->label == label && (!withValue || !e->value.empty()))
            return &root;
        for (const auto& child : root.subviews())
            if (auto* found = find(*child, label, withValue))
                return found;
        return nullptr;
    }
    // The opacity the view is shown with (its own and its ancestors').
    static double opacity(const ui::View* view) {
        double alpha = 1;
        for (; view; view = view->superview())
            alpha *= view->alphaValue();
        return alpha;
    }
    void settle() {
        for (int i = 0; i < 10; ++i) {
            platform::core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// The page on a manual clock, so that its animations move only when the test says.
struct ManualTime {
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
};
struct AnimatedPage : ManualTime, PageFixture {
    void advance(std::chrono::milliseconds span) {
        for (auto left = span; left > std::chrono::milliseconds(0); left -= std::chrono::milliseconds(10)) {
            clock.advance(std::min(left, std::chrono::milliseconds(10)));
            for (int i = 0; i < 3; ++i) {
                platform::core::MainExecutor::shared().runUntilIdle();
                hosting->updateNow();
            }
        }
    }
};

// A clock that counts the timers it fires (each a wake-up of the main thread's work).
struct CountingClock final : platform::core::Clock {
    explicit CountingClock(platform::core::Clock& inner_) : inner(inner_) {}
    platform::core::Clock& inner;
    std::shared_ptr<int> fired = std::make_shared<int>(0);
    TimePoint now() const override { return inner.now(); }
    WallTime wallNow() const override { return inner.wallNow(); }
    platform::core::WorkHandle callAt(TimePoint deadline, platform::core::Work fire) override {
        return inner.callAt(deadline, [count = fired, fire = std::move(fire)] {
            ++*count;
            fire();
        });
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
    // The Playback tab fades out over a quarter second, then goes.
    for (int i = 0; i < 100 && f.shows("Pause playback on battery"); ++i)
        f.settle();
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

// Lock Screen support switched on the page against the real aerial manager over the simulated
// system's aerial services: two custom wallpapers staged first; off and on again before the
// removal's turn at the manager's gate keeps them staged (the extension, never restarted, still
// lists them and their videos stay); a plain switch-off removes them from the extension's list.
TEST(SettingsView, SwitchingLockScreenSupportOffRemovesTheStagedWallpapersUnlessItCameBackOn) {
    settings_testing::SimulatedAerialHost host;
    ASSERT_TRUE(host.start());
    // The extension writes the user's catalog at its first start.
    ASSERT_TRUE(settings_testing::eventually([] { return std::filesystem::exists(AerialManager::modernEntriesPath()); },
                                             std::chrono::seconds(10)));
    AerialManager::Environment environment;
    environment.daemonClient = [] { return std::shared_ptr<DaemonClient>(); };
    AerialManager manager(AerialSystemMode::modern, environment);

    std::vector<CustomAerialDefinition> staged;
    for (const std::string id : {"m1", "m2"}) {
        const auto [video, thumbnail] = host.sourceMedia(id);
        staged.push_back({"Title " + id, platform::foundation::URL::fileURL(video),
                          platform::foundation::URL::fileURL(thumbnail), id, ""});
    }
    auto staging = platform::core::spawn(platform::core::ThreadPool::shared(), manager.setCustomAerials(staged));
    ASSERT_TRUE(staging.wait(std::chrono::seconds(30)));
    ASSERT_TRUE(staging.result());
    const auto stagedVideo = AerialManager::modernVideosDirectory() / "m1.mov";
    ASSERT_TRUE(std::filesystem::exists(stagedVideo));
    const std::set<std::string> both{"m1", "m2"};
    const auto listed = host.listedAerials();
    ASSERT_TRUE(std::includes(listed.begin(), listed.end(), both.begin(), both.end()));

    PageFixture f;
    f.shared.enableAerialCreation().set(true);
    f.clears = std::make_shared<AerialClears>(
        AerialClears::Environment{[&f] { return f.shared.enableAerialCreation().get(); },
                                  [&manager]() -> AerialManager& { return manager; }});
    f.mount();
    ASSERT_TRUE(f.shows("Enable Lock Screen Support"));
    // Every removal has run out, its count back at 0 (bounded: the service restarts take seconds).
    const auto removalsEnd = [&] {
        return settings_testing::eventually(
            [&] {
                f.settle();
                return f.clears->running.get() == 0;
            },
            std::chrono::seconds(30));
    };

    // On, off, on quickly: the removal is still waiting behind an operation at the gate (held by
    // the test) when support comes back.
    bool held = false;
    platform::core::spawnOnMain([&]() -> platform::core::Task<void> {
        co_await manager.operationGate().acquire();
        held = true;
    });
    f.settle();
    ASSERT_TRUE(held);
    f.shared.enableAerialCreation().set(false);
    f.settle();
    ASSERT_EQ(f.clears->running.get(), 1);
    f.shared.enableAerialCreation().set(true);
    f.settle();
    const pid_t extension = host.service("WallpaperAerialsExtension");
    manager.operationGate().release();
    ASSERT_TRUE(removalsEnd());
    EXPECT_FALSE(manager.operationGate().isLocked());
    const auto kept = host.listedAerials();
    EXPECT_TRUE(std::includes(kept.begin(), kept.end(), both.begin(), both.end()));
    EXPECT_TRUE(std::filesystem::exists(stagedVideo));
    EXPECT_EQ(host.service("WallpaperAerialsExtension"), extension) << "the removal refreshed the services";

    // A plain switch-off: the one removal runs and the extension lists neither wallpaper.
    f.shared.enableAerialCreation().set(false);
    f.settle();
    EXPECT_EQ(f.clears->running.get(), 1);
    ASSERT_TRUE(removalsEnd());
    const auto left = host.listedAerials();
    EXPECT_FALSE(left.contains("m1") || left.contains("m2"));
    EXPECT_FALSE(std::filesystem::exists(stagedVideo));
}

// A change of tab cross-fades over 0.25 s with an ease-in-out curve (slow at both ends), and so
// does the tag footnote that tag blocking inserts; under Reduce Motion both change at once.
TEST(SettingsView, TabsAndTagBlockingAnimateForAQuarterSecondUnlessReduceMotion) {
    for (bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "Reduce Motion" : "animated");
        AnimatedPage f;
        f.reduceMotion = reduceMotion;
        f.mount();
        ASSERT_TRUE(f.shows("Enable Lock Screen Support"));
        f.router->requestedSettingsTab.set(SettingsTab::playback);
        f.settle();
        const auto incoming = [&] { return PageFixture::opacity(f.find("Pause playback on battery")); };
        const auto outgoing = [&] { return f.find("Enable Lock Screen Support"); };
        ASSERT_TRUE(f.find("Pause playback on battery"));
        if (reduceMotion) {
            EXPECT_DOUBLE_EQ(incoming(), 1.0);
            EXPECT_FALSE(outgoing()) << "the old tab goes at once";
        } else {
            EXPECT_LT(incoming(), 0.05);
            f.advance(std::chrono::milliseconds(50)); // a fifth of the way: an ease-in starts slowly
            EXPECT_GT(incoming(), 0.0);
            EXPECT_LT(incoming(), 0.15);
            f.advance(std::chrono::milliseconds(75)); // half way
            EXPECT_NEAR(incoming(), 0.5, 0.08);
            f.advance(std::chrono::milliseconds(75)); // four fifths: an ease-out ends slowly
            EXPECT_GT(incoming(), 0.85);
            EXPECT_LT(incoming(), 1.0);
            EXPECT_TRUE(outgoing()) << "the old tab fades out meanwhile";
            f.advance(std::chrono::milliseconds(70));
            EXPECT_DOUBLE_EQ(incoming(), 1.0);
            EXPECT_FALSE(outgoing()) << "gone after 0.25 s";
        }

        f.router->requestedSettingsTab.set(SettingsTab::content);
        f.advance(std::chrono::milliseconds(300));
        const std::string footnote =
            "Marivolts containing any of these tags will be hidden across Browse, Search, and Featured.";
        f.preferences.enableTagBlocking().set(true);
        f.settle();
        ASSERT_TRUE(f.find(footnote));
        if (reduceMotion) {
            EXPECT_DOUBLE_EQ(PageFixture::opacity(f.find(footnote)), 1.0);
        } else {
            EXPECT_LT(PageFixture::opacity(f.find(footnote)), 0.05);
            f.advance(std::chrono::milliseconds(125));
            EXPECT_NEAR(PageFixture::opacity(f.find(footnote)), 0.5, 0.08);
            f.advance(std::chrono::milliseconds(150));
            EXPECT_DOUBLE_EQ(PageFixture::opacity(f.find(footnote)), 1.0);
        }
    }
}

// With nothing stored, the pause switches are off and the scene switches and "Share usage data"
// on; the scene switches show only from version 26 on with a scene runtime in the bundle.
TEST(SettingsView, SwitchDefaultsAndWhenTheSceneSwitchesShow) {
    const struct {
        const char* version;
        bool runtime, sceneSwitches;
    } cases[] = {{"26.0.0", true, true}, {"25.9.9", true, false}, {"26.1.0", false, false}, {"15.0.0", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.runtime ? " with a runtime" : " without a runtime"));
        platform::system::OperatingSystemVersion::ScopedOverride version(
            *platform::system::OperatingSystemVersion::fromString(c.version));
        PageFixture f;
        f.sceneRuntime = c.runtime;
        f.router->requestedSettingsTab.set(SettingsTab::playback);
        f.mount();
        const auto value = [&](const std::string& label) -> std::string {
            const auto* view = f.find(label, true);
            return view ? ui::accessibilityElement(*view)->value : "absent";
        };
        EXPECT_EQ(value("Pause playback on battery"), "off");
        EXPECT_EQ(value("Pause playback in Low Power Mode"), "off");
        EXPECT_EQ(value("Interactive wallpapers react to clicks"), c.sceneSwitches ? "on" : "absent");
        EXPECT_EQ(value("Interactive wallpapers react to sound"), c.sceneSwitches ? "on" : "absent");
        EXPECT_TRUE(f.shows("Pausing keeps the current frame on your desktop. Lock Screen and screensaver "
                            "playback are unchanged."));
        const auto* label = f.find("Pause playback in Low Power Mode");
        ASSERT_TRUE(label);
        EXPECT_LT(label->frame().size.height, 20) << "a row's label on one line";
        f.router->requestedSettingsTab.set(SettingsTab::content);
        f.settle();
        f.settle();
        EXPECT_EQ(value("Share usage data"), "on");
        EXPECT_EQ(value("Hide content with specific tags"), "off");
    }
}

// A click on "Pause playback on battery" is seen by another process that reads the group suite's
// file, as the agent does, with no message between them.
TEST(SettingsView, ASwitchIsSeenByASecondProcessReadingTheSuite) {
    PageFixture f;
    f.router->requestedSettingsTab.set(SettingsTab::playback);
    f.mount();
    const auto ready = f.folder.path() / "ready";
    platform::foundation::Process::Configuration reader;
    reader.executable = std::filesystem::path(MARIVOLT_TEST_HELPER_DIR) / "suite_key_reader";
    reader.arguments = {(f.folder.path() / "group.plist").string(), "pauseDesktopOnBattery", ready.string()};
    auto process = platform::foundation::Process::start(reader);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream first(ready);
    ASSERT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "off");

    const auto* toggle = f.find("Pause playback on battery", true);
    ASSERT_TRUE(toggle);
    const auto r = toggle->superview()->convertRectToWindow(toggle->frame());
    ui::Event e;
    e.type = ui::Event::Type::leftMouseDown;
    e.locationInWindow = {r.midX(), r.midY()};
    e.clickCount = 1;
    f.window->sendEvent(e);
    e.type = ui::Event::Type::leftMouseUp;
    f.window->sendEvent(e);
    f.settle();
    EXPECT_TRUE(f.shared.pauseDesktopOnBattery().get());
    const auto ended = process.waitFor(std::chrono::seconds(10));
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->succeeded()) << "the other process read the switch on (status " << ended->status << ")";
}

// With the approval card on the Displays tab, the login-item preview wakes the main thread five
// times per 4.3 s loop (about 70 times a minute); once the page has gone, nothing wakes at all.
TEST(SettingsView, ThePreviewWakesFiveTimesPerLoopAndNothingOnceThePageIsGone) {
    AnimatedPage f;
    CountingClock preview(f.clock);
    f.artworkClock = &preview;
    f.shared.forceLegacyAerials().set(true);
    f.shared.enableAerialCreation().set(true);
    f.mount({900, 1000});
    ASSERT_TRUE(f.shows("Approve Background Item"));
    ASSERT_EQ(f.clock.pendingTimerCount(), 1u) << "the preview's first step waits";
    f.advance(std::chrono::seconds(60));
    // Steps at 0.3, 1.5, 1.7, 3.7 and 4.3 s, then every 4.3 s: 69 of them end within the minute
    // (the 70th is due at 60.2 s).
    EXPECT_EQ(*preview.fired, 69);
    EXPECT_EQ(f.clock.pendingTimerCount(), 1u) << "one chain, however long it runs";

    f.hosting->setRootView(declarative::AnyView(declarative::EmptyView()));
    f.settle();
    const int before = *preview.fired;
    EXPECT_EQ(f.clock.pendingTimerCount(), 0u) << "the page gone: nothing waits";
    f.advance(std::chrono::seconds(60));
    EXPECT_EQ(*preview.fired, before);
}

// The content is at most 680 points wide, centred in a wider window; a narrower one takes it all.
TEST(SettingsView, ContentIsAtMost680PointsWideAndCentred) {
    for (double width : {1400.0, 900.0, 600.0}) {
        SCOPED_TRACE(width);
        PageFixture f;
        f.mount({width, 700});
        const auto* title = f.find("Displays");
        const auto* toggle = f.find("Lock Screen Support", true);
        ASSERT_TRUE(title && toggle);
        const auto t = title->superview()->convertRectToWindow(title->frame());
        const auto s = toggle->superview()->convertRectToWindow(toggle->frame());
        const double column = std::min(width, SettingsView::maximumContentWidth);
        EXPECT_NEAR(t.origin.x, (width - column) / 2, 1) << "the title at the column's leading edge";
        // The switch ends at the card's trailing inset, 10 points inside the column.
        EXPECT_NEAR(s.origin.x + s.size.width, (width + column) / 2 - 10, 1);
    }
}
