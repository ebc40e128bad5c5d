// The notice's way to the account settings: the settings address first, the sign-in help page
// when nothing takes it, a failure of both reported as such; and which schemes the desktop
// handles, read from a mimeinfo.cache of the test's own.
#include "Marivolt/Sidebar/ICloudSidebarNotice.hpp"

#include "SidebarFixture.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Application.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace marivolt {
namespace {

using Strings = std::vector<std::string>;

// The opener stands in for the desktop: it notes every address it is asked for and takes those in
// accepted. Comparing the whole list checks the order and also that the help page is not asked for
// once the settings have opened.
TEST(ICloudSidebarNoticeSettings, TheHelpPageStandsInWhenNothingOpensTheSettings) {
    const std::string settings = ICloudSidebarNotice::accountSettingsURL;
    const std::string help = CatalogManager::signInHelpURL();
    const struct {
        const char* name;
        Strings accepted;
        bool opened;
        Strings asked;
    } cases[] = {
        {"the settings open", {settings}, true, {settings}},
        {"only the help page opens", {help}, true, {settings, help}},
        {"nothing opens", {}, false, {settings, help}},
    };
    for (const auto& c : cases) {
        Strings asked;
        const bool opened = ICloudSidebarNotice::openAccountSettings([&](const std::string& url) {
            asked.push_back(url);
            // The answer decides whether a further address is tried. With only help accepted,
            // settings gets false, help gets true, and the result is true.
            return std::find(c.accepted.begin(), c.accepted.end(), url) != c.accepted.end();
        });
        EXPECT_EQ(opened, c.opened) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

// The lookup depends on process-wide environment variables, so the test saves them, points them at
// its own folder and puts them back at the end.
TEST(ICloudSidebarNoticeSettings, ASchemeCountsAsHandledOnlyWhenADesktopEntryNamesIt) {
    platform::foundation::TemporaryDirectory data("icloud-notice-data");
    std::filesystem::create_directories(data.path() / "applications");
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the first lookup reads it.
    std::ofstream(data.path() / "applications/mimeinfo.cache")
        << "[MIME Cache]\nx-scheme-handler/https=browser.desktop;\nx-scheme-handler/empty=\n";
    const char* savedHome = std::getenv("XDG_DATA_HOME");
    const char* savedDirs = std::getenv("XDG_DATA_DIRS");
    // The values are copied because setenv may invalidate the text that getenv returned. After
    // this line the two pointers serve only to tell whether a variable was set.
    const std::string home = savedHome ? savedHome : "", dirs = savedDirs ? savedDirs : "";
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    // Names a folder that does not exist. If the variable were merely unset, the default system
    // folders would apply, and the machine's own handlers could change the results.
    setenv("XDG_DATA_DIRS", (data.path() / "none").c_str(), 1);
    EXPECT_TRUE(ICloudSidebarNotice::desktopHandlesScheme("https://help.example/sign-in"));
    // The cache lists https and an entry-less type, and the scheme of the settings address is
    // neither, so it counts as not handled.
    EXPECT_FALSE(ICloudSidebarNotice::desktopHandlesScheme(ICloudSidebarNotice::accountSettingsURL));
    EXPECT_FALSE(ICloudSidebarNotice::desktopHandlesScheme("empty:thing")) << "a type without an entry";
    // There is no colon in this text, so there is no scheme to look up.
    EXPECT_FALSE(ICloudSidebarNotice::desktopHandlesScheme("no scheme"));
    // A variable that was unset before is removed again and not set to an empty text, so code that
    // asks whether it exists gets the same answer as before the test.
    savedHome ? setenv("XDG_DATA_HOME", home.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    savedDirs ? setenv("XDG_DATA_DIRS", dirs.c_str(), 1) : unsetenv("XDG_DATA_DIRS");
}

} // namespace
} // namespace marivolt

namespace marivolt::testing {
namespace {

// The popover's content in a window of its own: "OK" and Return acknowledge, "Open System
// Preferences" closes and opens without acknowledging.
TEST_F(SidebarTest, ThePopoversButtonsAndReturn) {
    std::vector<std::string> calls;
    // Builds a callback that writes its own name into calls, so one list shows which callbacks
    // ran, how often and in what order.
    auto record = [&](const char* what) { return [&calls, what] { calls.push_back(what); }; };
    auto opener = [&](const std::string& url) {
        calls.push_back("open " + url);
        return true;
    };
    // Closing and acknowledging are passed as separate callbacks. The expected list holds
    // "acknowledge" alone, so the OK button itself must not call the close callback as well.
    show(ICloudSidebarNotice::details(platform::cloud::AccountStatus::noAccount, record("close"),
                                      record("acknowledge"), opener),
         {300, 200});
    click("icloud-notice-ok");
    EXPECT_EQ(calls, (Strings{"acknowledge"}));

    // Emptied so that the entry from the click cannot pass for one from the Return key.
    calls.clear();
    window->makeKeyAndOrderFront();
    // The key event is sent to the window and not to a button. The hosting view has to be first
    // responder to receive it and pass it on to the default action.
    window->makeFirstResponder(hosting.get());
    platform::ui::Event key;
    key.type = platform::ui::Event::Type::keyDown;
    key.keyCode = platform::ui::KeyCode::returnKey;
    key.characters = "\r";
    window->sendEvent(key);
    settle();
    EXPECT_EQ(calls, (Strings{"acknowledge"})) << "Return is the default action";
}

} // namespace
} // namespace marivolt::testing

namespace marivolt::testing {
namespace {

// The whole way a user takes: a click on the notice opens its popover in a window of its own; a
// click on "OK" there (or Return) hides the notice, keeps the acknowledgement in the defaults and
// leaves the keys with the sidebar's window again.
class RealPopoverTest : public SidebarTest {
protected:
    // Both ways to acknowledge share the set-up and the final checks, and differ only in the
    // events sent to the popover's window. The ASSERT lines leave this helper early, before a null
    // panel or button would be used.
    void acknowledgeThroughThePopover(bool byReturn) {
        // Uses the same defaults object as the fixture's notice, so it reads back what the notice
        // stores.
        PreferenceKey<std::optional<std::int64_t>> acknowledged(ICloudNotice::acknowledgedStatusKey,
                                                                std::nullopt, defaults);
        // Sent before start(), so the status counts as the one found at launch and the row is
        // there after settling.
        account->send(platform::cloud::AccountStatus::noAccount);
        auto started =
            platform::core::spawnOnMain([this]() -> platform::core::Task<void> { co_await notice->start(); });
        settle();
        show(platform::declarative::AnyView(
                 ICloudSidebarNotice(notice, [](const std::string&) { return true; })),
             {180, 60});
        ASSERT_TRUE(find("sidebar-icloud-notice"));
        window->makeKeyAndOrderFront();
        settle();
        click("sidebar-icloud-notice");
        settle();
        // The popover has a window of its own, which find() and click() cannot reach since they
        // work on the fixture's hosting view and window. The application's key window leads to it.
        auto* panel = platform::ui::Application::shared().keyWindow();
        ASSERT_TRUE(panel && panel != window.get()) << "the popover's window has the keys";
        if (byReturn) {
            platform::ui::Event key;
            key.type = platform::ui::Event::Type::keyDown;
            key.keyCode = platform::ui::KeyCode::returnKey;
            key.characters = "\r";
            panel->sendEvent(key);
        } else {
            const platform::ui::View* ok = nullptr;
            // Walks the popover's view tree for the button's identifier. The lambda calls itself,
            // which is why it is a named std::function and not auto.
            std::function<void(const platform::ui::View&)> look = [&](const platform::ui::View& v) {
                if (auto* e = platform::ui::accessibilityElement(v); e && e->identifier == "icloud-notice-ok")
                    ok = &v;
                for (const auto& child : v.subviews())
                    look(*child);
            };
            look(*panel->contentView());
            ASSERT_TRUE(ok);
            // A view's frame is in the coordinates of its superview, so the superview does the
            // conversion to window coordinates.
            const auto r = ok->superview()->convertRectToWindow(ok->frame());
            // A click is a press and a release at the same point, both sent to the popover's
            // window.
            for (auto type :
                 {platform::ui::Event::Type::leftMouseDown, platform::ui::Event::Type::leftMouseUp}) {
                platform::ui::Event e;
                e.type = type;
                e.locationInWindow = {r.midX(), r.midY()};
                e.clickCount = 1;
                panel->sendEvent(e);
            }
        }
        settle();
        // Four results of one action: the model has no status, the row is gone, the raw status is
        // stored, and the keys are back with the first window.
        EXPECT_FALSE(notice->status.get());
        EXPECT_FALSE(find("sidebar-icloud-notice"));
        EXPECT_EQ(acknowledged.get(),
                  std::optional<std::int64_t>(std::int64_t(platform::cloud::AccountStatus::noAccount)));
        EXPECT_TRUE(window->isKeyWindow()) << "the sidebar's window has the keys again";
    }
};

TEST_F(RealPopoverTest, OkHidesTheNotice) {
    acknowledgeThroughThePopover(false);
}

TEST_F(RealPopoverTest, ReturnHidesTheNotice) {
    acknowledgeThroughThePopover(true);
}

// A restricted account's text; "Open System Preferences" closes the popover, keeps the notice and,
// nothing taking the settings address, reaches the sign-in help page.
TEST_F(RealPopoverTest, OpenSystemPreferencesClosesKeepsTheNoticeAndFallsBack) {
    account->send(platform::cloud::AccountStatus::restricted);
    auto started =
        platform::core::spawnOnMain([this]() -> platform::core::Task<void> { co_await notice->start(); });
    settle();
    std::vector<std::string> asked;
    // The opener refuses every address but the help page, which forces the fallback and leaves
    // both requests in asked.
    show(platform::declarative::AnyView(ICloudSidebarNotice(notice,
                                                            [&](const std::string& url) {
                                                                asked.push_back(url);
                                                                return url == CatalogManager::signInHelpURL();
                                                            })),
         {180, 60});
    window->makeKeyAndOrderFront();
    click("sidebar-icloud-notice");
    auto* panel = platform::ui::Application::shared().keyWindow();
    ASSERT_TRUE(panel && panel != window.get());
    // Gathers label and view pairs in one walk, because this test needs two things from the
    // popover: the button, found by its exact label, and the explanation, found as part of a
    // longer label.
    std::vector<std::pair<std::string, const platform::ui::View*>> labelled;
    std::function<void(const platform::ui::View&)> look = [&](const platform::ui::View& v) {
        if (auto* e = platform::ui::accessibilityElement(v))
            labelled.emplace_back(e->label, &v);
        for (const auto& child : v.subviews())
            look(*child);
    };
    look(*panel->contentView());
    const platform::ui::View* open = nullptr;
    bool restrictedText = false;
    for (const auto& [label, view] : labelled) {
        if (label == "Open System Preferences")
            open = view;
        if (label.find(
                "iCloud access is restricted - check parental controls or device management settings.") !=
            std::string::npos)
            restrictedText = true;
    }
    EXPECT_TRUE(restrictedText) << "the restricted account's explanation";
    ASSERT_TRUE(open);
    const auto r = open->superview()->convertRectToWindow(open->frame());
    for (auto type : {platform::ui::Event::Type::leftMouseDown, platform::ui::Event::Type::leftMouseUp}) {
        platform::ui::Event e;
        e.type = type;
        e.locationInWindow = {r.midX(), r.midY()};
        e.clickCount = 1;
        panel->sendEvent(e);
    }
    settle();
    EXPECT_EQ(platform::ui::Application::shared().keyWindow(), window.get()) << "the popover closed";
    // Unlike OK, this button must not acknowledge: the status is still set and the row is still in
    // the sidebar.
    EXPECT_EQ(notice->status.get(), std::optional(platform::cloud::AccountStatus::restricted))
        << "still shown";
    EXPECT_TRUE(find("sidebar-icloud-notice"));
    EXPECT_EQ(asked, (Strings{ICloudSidebarNotice::accountSettingsURL, CatalogManager::signInHelpURL()}));
}

} // namespace
} // namespace marivolt::testing
