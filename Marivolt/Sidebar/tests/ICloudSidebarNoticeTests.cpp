// The notice's way to the account settings: the settings address first, the sign-in help page
// when nothing takes it, a failure of both reported as such; and which schemes the desktop
// handles, read from a mimeinfo.cache of the test's own.
#include "Marivolt/Sidebar/ICloudSidebarNotice.hpp"

#include "SidebarFixture.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace marivolt {
namespace {

using Strings = std::vector<std::string>;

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
            return std::find(c.accepted.begin(), c.accepted.end(), url) != c.accepted.end();
        });
        EXPECT_EQ(opened, c.opened) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

TEST(ICloudSidebarNoticeSettings, ASchemeCountsAsHandledOnlyWhenADesktopEntryNamesIt) {
    platform::foundation::TemporaryDirectory data("icloud-notice-data");
    std::filesystem::create_directories(data.path() / "applications");
    std::ofstream(data.path() / "applications/mimeinfo.cache")
        << "[MIME Cache]\nx-scheme-handler/https=browser.desktop;\nx-scheme-handler/empty=\n";
    const char* savedHome = std::getenv("XDG_DATA_HOME");
    const char* savedDirs = std::getenv("XDG_DATA_DIRS");
    const std::string home = savedHome ? savedHome : "", dirs = savedDirs ? savedDirs : "";
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    setenv("XDG_DATA_DIRS", (data.path() / "none").c_str(), 1);
    EXPECT_TRUE(ICloudSidebarNotice::desktopHandlesScheme("https://help.example/sign-in"));
    EXPECT_FALSE(ICloudSidebarNotice::desktopHandlesScheme(ICloudSidebarNotice::accountSettingsURL));
    EXPECT_FALSE(ICloudSidebarNotice::desktopHandlesScheme("empty:thing")) << "a type without an entry";
    EXPECT_FALSE(ICloudSidebarNotice::desktopHandlesScheme("no scheme"));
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
    auto record = [&](const char* what) { return [&calls, what] { calls.push_back(what); }; };
    auto opener = [&](const std::string& url) {
        calls.push_back("open " + url);
        return true;
    };
    show(ICloudSidebarNotice::details(platform::cloud::AccountStatus::noAccount, record("close"),
                                      record("acknowledge"), opener),
         {300, 200});
    click("icloud-notice-ok");
    EXPECT_EQ(calls, (Strings{"acknowledge"}));

    calls.clear();
    window->makeKeyAndOrderFront();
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
