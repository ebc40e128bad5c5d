/*
 * Drives the settings page inside the real main window, from the router to mouse events, and
 * judges it by the accessibility labels on show. Each test puts the page into the navigation slot,
 * opens the window, routes to the display settings and lets the views update before it looks at
 * anything. Clicks are sent to the window at the centre of a view found by its label, so they take
 * the window's own event path. The page reads its shared settings from a file in a temporary
 * folder, which lets a test change them through a second object, as another process would.
 */
#include "Marivolt/Settings/SettingsView.hpp"
#include "Marivolt/Shell/Content/tests/ShellContentFixture.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Accessibility.hpp"

#include "Platform/services/AppService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace marivolt;

namespace {

// Matches the whole label, not a part of it. A hidden view hides everything below it, so text on a
// page that is kept but not shown doesn't count.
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

// The topmost shown view below `root` whose accessibility label is `text`.
const platform::ui::View* findText(const platform::ui::View& root, const std::string& text) {
    // The pointer is borrowed from the view tree, and an update may rebuild that tree, so look the
    // view up again after a change.
    if (root.isHiddenOrHasHiddenAncestor())
        return nullptr;
    if (auto* element = platform::ui::accessibilityElement(root); element && element->label == text)
        return &root;
    for (const auto& child : root.subviews())
        if (auto* found = findText(*child, text))
            return found;
    return nullptr;
}

// The position is in window coordinates, so the frame of a view has to be converted before it is
// used here.
platform::ui::Event mouse(platform::ui::Event::Type type, platform::graphics::Point at, int clicks = 1) {
    platform::ui::Event e;
    e.type = type;
    e.locationInWindow = at;
    e.clickCount = clicks;
    return e;
}

class SettingsInMainWindow : public marivolt::test::ShellContentTest {
protected:
    // Declared before shared_, whose defaults file lies in this folder.
    platform::foundation::TemporaryDirectory keys_{"settings-keys"};
    SharedSettings shared_{
        platform::foundation::UserDefaults("settings-group", keys_.path() / "group.plist")};
    // An environment with nothing filled in is enough, as no test here starts a removal.
    std::shared_ptr<AerialClears> clears_ = std::make_shared<AerialClears>(AerialClears::Environment{});

    void installSettings() {
        // The slots are shared by the whole process and the closure holds this fixture, so every
        // test installs its own before opening the window.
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
    // No tab is asked for, so no request may be left pending afterwards.
    router_->showDisplaySettings(std::nullopt);
    // The tests update twice after a change of route or tab, so that what the first pass sets off
    // is also on the page before it is read.
    update();
    update();
    EXPECT_TRUE(showsText(page(), "Enable Lock Screen Support"));
    EXPECT_FALSE(router_->requestedSettingsTab.get());
}

// The tab control sits in the window's title bar; a click on a segment there chooses the tab
// (the bar used to take the press over to move the window, and the segment never saw its
// release), and neither that click nor a double click moves or zooms the window.
TEST_F(SettingsInMainWindow, ASegmentOfTheTabControlInTheTitleBarSwitchesTheTab) {
    installSettings();
    auto& controller = window();
    router_->showDisplaySettings(std::nullopt);
    update();
    update();
    auto& w = *controller.window();
    ASSERT_TRUE(w.titlebarView());
    // Taken before the first press, so movement that builds up over several clicks would show as
    // well.
    const auto frame = w.frame();
    using T = platform::ui::Event::Type;
    // Starts away from Displays, the tab first shown, and ends on it, so every click has to change
    // the tab.
    for (const char* tab : {"Playback", "Content", "Displays"}) {
        // Looked up anew on each pass, because the updates after a click may replace the segment's
        // view.
        const auto* segment = findText(*w.titlebarView(), tab);
        ASSERT_TRUE(segment) << tab << " in the title bar";
        // A view's frame is in the coordinates of its superview, so the superview does the
        // conversion.
        const auto r = segment->superview()->convertRectToWindow(segment->frame());
        w.sendEvent(mouse(T::leftMouseDown, {r.midX(), r.midY()}));
        // A move of 2 points while the button is down would drag the window along if the title bar
        // had taken the press.
        w.sendEvent(mouse(T::leftMouseDragged, {r.midX() + 2, r.midY()}));
        w.sendEvent(mouse(T::leftMouseUp, {r.midX() + 2, r.midY()}));
        update();
        update();
        EXPECT_TRUE(showsText(page(), tab)) << tab;
        EXPECT_EQ(w.frame(), frame) << "a press on a segment moves nothing";
    }
    EXPECT_FALSE(showsText(page(), "Pause playback on battery")) << "back on Displays";

    const auto* playback = findText(*w.titlebarView(), "Playback");
    ASSERT_TRUE(playback);
    const auto r = playback->superview()->convertRectToWindow(playback->frame());
    // A double click arrives as two full presses, the first with a click count of 1 and the second
    // with 2.
    for (int clicks : {1, 2}) {
        w.sendEvent(mouse(T::leftMouseDown, {r.midX(), r.midY()}, clicks));
        w.sendEvent(mouse(T::leftMouseUp, {r.midX(), r.midY()}, clicks));
    }
    update();
    EXPECT_TRUE(showsText(page(), "Pause playback on battery"));
    EXPECT_FALSE(w.isZoomed()) << "a double click on a segment is no double click on the bar";
}

// The approval card's "Open Settings" in the main window starts the settings application of the
// system root (a stand-in executable records its argument vector) at its Login Items pane and
// leaves the card as it was; the agent's report that the daemon connected, written to the suite's
// file by another writer, takes the card away.
TEST_F(SettingsInMainWindow, OpenSettingsStartsTheSettingsApplicationAtLoginItems) {
    using platform::foundation::Paths;
    platform::foundation::TemporaryDirectory root{"settings-root"};
    // The system root of this test alone; the one the other tests use comes back after it.
    struct Restore {
        // Read when restore is built, before the override below. The destructor also runs when an
        // ASSERT leaves the test early, and it runs before root deletes its folder.
        std::filesystem::path previous = Paths::systemRoot();
        ~Restore() { Paths::setOverride(Paths::Folder::SystemRoot, previous); }
    } restore;
    Paths::setOverride(Paths::Folder::SystemRoot, root.path());
    // Has to be asked for after the override, so that the bundle path lies under this test's root.
    const auto bundle = platform::services::AppService::systemSettingsBundle();
    const auto record = root.path() / "argv.txt";
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");
    {
        std::ofstream info(bundle / "Contents" / "Info.plist");
        info << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleExecutable</key><string>System Settings</string></dict></plist>)";
        // The enclosing block closes the file before it is started; until then the text may still
        // sit in the stream's buffer.
        std::ofstream script(bundle / "Contents" / "MacOS" / "System Settings");
        // Writes one argument per line to a .part file and renames it when done. The wait below
        // looks only for the final name, so it can't read a half-written record.
        script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << record.string() << ".part'\nmv '"
               << record.string() << ".part' '" << record.string() << "'\n";
    }
    // A file made by ofstream is not executable, and the script must be in order to start.
    std::filesystem::permissions(bundle / "Contents" / "MacOS" / "System Settings",
                                 std::filesystem::perms::owner_all);

    // With legacy aerials forced, support on and no daemon connected, the page shows the approval
    // card. The keys are set before the page is built.
    shared_.forceLegacyAerials().set(true);
    shared_.enableAerialCreation().set(true);
    installSettings();
    auto& controller = window();
    router_->showDisplaySettings(std::nullopt);
    update();
    update();
    auto& w = *controller.window();
    const auto* button = findText(*w.contentView(), "Open Settings");
    ASSERT_TRUE(button) << "the approval card waits for the daemon";
    const auto r = button->superview()->convertRectToWindow(button->frame());
    // The click goes to a point and not to the view, so a button outside the visible content would
    // never get it.
    ASSERT_TRUE(w.contentView()->bounds().contains({r.midX(), r.midY()})) << "the button is on screen";
    using T = platform::ui::Event::Type;
    w.sendEvent(mouse(T::leftMouseDown, {r.midX(), r.midY()}));
    w.sendEvent(mouse(T::leftMouseUp, {r.midX(), r.midY()}));
    update();
    // The script runs in a process of its own, which the test's manual clock can't move on, so
    // this waits in real time for up to 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream recorded(record);
    // One line per argument and an exact comparison: a missing, extra or split argument fails.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(recorded), {}), "--pane=login-items\n");
    update();
    EXPECT_TRUE(showsText(page(), "Approve Background Item")) << "the card stays as it was";

    // The agent's process, say: another writer of the group suite's file.
    SharedSettings agent{platform::foundation::UserDefaults("settings-group", keys_.path() / "group.plist")};
    // Goes through a separate SharedSettings over the same file, so shared_ has to learn of the
    // change from outside.
    agent.daemonConnected().set(true);
    const auto shown = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Moves both kinds of time on: 50 ms on the manual clock for what is timed by it, and a real 5
    // ms for what comes from the system. The limit itself is real time.
    while (showsText(page(), "Approve Background Item") && std::chrono::steady_clock::now() < shown) {
        clock_.advance(std::chrono::milliseconds(50));
        update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(showsText(page(), "Approve Background Item")) << "connected: the card goes";
    // Only the card depends on the connection; the rest of the tab must stay.
    EXPECT_TRUE(showsText(page(), "Enable Lock Screen Support"));
}
