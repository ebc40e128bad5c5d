// The targets of the menus' items over a real container: importing a scene package picked in the
// open panel (into the real library, the route and the log line, an alert for a broken package,
// nothing for a cancelled panel), the feedback route, and the product page handed to the desktop.
#include "Marivolt/Shell/Services/tests/AppServicesFixture.hpp"
#include "MenusFixture.hpp"

#include "Marivolt/SceneSupport/SceneSupport.hpp"
#include "Marivolt/Shell/BrowserRoute.hpp"
#include "Marivolt/Shell/Menus/HelpMenuActions.hpp"
#include "Marivolt/Shell/Menus/SceneMenuActions.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <cstdlib>

namespace marivolt::testing {
namespace {

// The shared menu targets are pointed at this fixture's container, so an action chosen through
// them changes state that the tests can read back through h_, scope_ and opened_.
class MenuActionsTest : public ::testing::Test {
protected:
    MenuActionsTest() {
        // Availability is fixed to the "shader" runtime, which matches the type in the manifests
        // below, so the result does not depend on the runtimes of the machine running the tests.
        h_.library_->setSceneSupport(
            std::make_shared<SceneSupport::Availability>(std::set<std::string, std::less<>>{"shader"}));
        SceneMenuActions::shared().services = [this] { return h_.services_; };
        HelpMenuActions::shared().services = [this] { return h_.services_; };
        // Recording the address and answering true stands in for the desktop, so no browser is
        // opened.
        HelpMenuActions::shared().openURL = [this](const std::string& url) {
            opened_.push_back(url);
            return true;
        };
    }
    // The targets outlive the fixture while their hooks capture this, so they are emptied here,
    // before the members they reach are destroyed.
    ~MenuActionsTest() override {
        SceneMenuActions::shared().services = {};
        HelpMenuActions::shared().services = {};
        HelpMenuActions::shared().openURL = {};
    }

    // A shader package folder: its manifest and its entry.
    fs::path package(const std::string& name, const std::string& manifest) {
        // The folder name matters as well as its contents: the import test expects a title derived
        // from it.
        const fs::path folder = h_.folder_.path() / "picks" / name;
        ServicesHarness::write(folder / "manifest.json", manifest);
        ServicesHarness::write(folder / "s.metal", "kernel void k() {}");
        return folder;
    }
    static constexpr const char* shaderManifest =
        R"({"schemaVersion":1,"type":"shader","runtimeABI":1,"entry":"s.metal","assets":[],"shader":{"language":"msl"}})";

    // Chooses File > Import Scene… with the panel answering `choice`, and waits for the import.
    void importPicking(std::vector<fs::path> choice) {
        // The answer has to be in the presenter before the panel is requested, because
        // importScene() hands over its request at once. An empty vector plays the cancelled panel.
        scope_.presenter->choice = std::move(choice);
        SceneMenuActions::shared().importScene();
        // The predicate is never true, so this runs the main executor for the 50 ms given and lets
        // the panel callback and the spawned task get going.
        h_.main().runUntil([] { return false; }, std::chrono::milliseconds(50));
        // A finished import leaves either the log line or an alert, so whichever comes first ends
        // the wait. A cancelled panel leaves neither.
        h_.main().runUntil([this] { return imported() || !scope_.presenter->alerts.empty(); },
                           std::chrono::seconds(10));
        h_.main().runUntilIdle();
    }
    bool imported() const {
        for (const auto& entry : h_.sink_->entries())
            if (entry.message.find("Scene imported: ") != std::string::npos)
                return true;
        return false;
    }
    // The text before the marker is cut off, so a comparison covers the marker and title without
    // depending on what the logger puts in front.
    Rows importLines() const {
        Rows lines;
        for (const auto& entry : h_.sink_->entries())
            if (auto at = entry.message.find("Scene imported: "); at != std::string::npos)
                lines.push_back(entry.message.substr(at));
        return lines;
    }
    std::string route() { return h_.services_->router()->currentBaseRoute.get().id(); }

    PresenterScope scope_;
    ServicesHarness h_;
    Rows opened_;
};

// The manifest holds no title, and the folder "ocean-waves" is expected to give "Ocean Waves".
TEST_F(MenuActionsTest, ImportingAPackageShowsTheLibraryAndLogsItsTitle) {
    // The system version is pinned for the length of the test, so the host's own version cannot
    // decide the outcome.
    platform::system::OperatingSystemVersion::ScopedOverride system{{26, 0, 0}};
    const auto before = h_.library_->marivoltCount();
    importPicking({package("ocean-waves", shaderManifest)});
    ASSERT_EQ(scope_.presenter->panels.size(), 1u);
    const auto& panel = scope_.presenter->panels[0];
    EXPECT_EQ(panel.message, "Choose a scene package folder or a .fepkg file.");
    EXPECT_TRUE(panel.canChooseFiles);
    EXPECT_TRUE(panel.canChooseDirectories);
    EXPECT_FALSE(panel.allowsMultipleSelection);
    EXPECT_EQ(scope_.presenter->alerts.size(), 0u);
    EXPECT_EQ(importLines(), Rows{"Scene imported: Ocean Waves"});
    EXPECT_EQ(route(), BrowserRoute::library().id());
    // The count is compared with the one taken before, so the test does not assume that the
    // library starts empty.
    EXPECT_EQ(h_.library_->marivoltCount(), before + 1);
}

TEST_F(MenuActionsTest, ABrokenPackageShowsItsErrorAndChangesNothing) {
    platform::system::OperatingSystemVersion::ScopedOverride system{{26, 0, 0}};
    const auto before = h_.library_->marivoltCount();
    const auto routeBefore = route();
    // This manifest is valid JSON but has no entry, runtime ABI, assets or shader section, so the
    // failure comes from its content and not from a missing file.
    importPicking({package("broken", R"({"schemaVersion":1,"type":"shader"})")});
    ASSERT_EQ(scope_.presenter->alerts.size(), 1u);
    EXPECT_FALSE(scope_.presenter->alerts[0].messageText.empty()) << "the error's description";
    EXPECT_EQ(importLines(), Rows{});
    EXPECT_EQ(h_.library_->marivoltCount(), before);
    // The import throws before navigate() is reached, so the route must be the one read at the
    // start.
    EXPECT_EQ(route(), routeBefore);
}

TEST_F(MenuActionsTest, ACancelledPanelDoesNothing) {
    const auto before = h_.library_->marivoltCount();
    importPicking({});
    // One panel was shown, which tells a cancelled choice apart from an action that never ran.
    EXPECT_EQ(scope_.presenter->panels.size(), 1u);
    EXPECT_EQ(scope_.presenter->alerts.size(), 0u);
    EXPECT_EQ(importLines(), Rows{});
    EXPECT_EQ(h_.library_->marivoltCount(), before);
    EXPECT_EQ(route(), BrowserRoute::discover().id());
}

TEST_F(MenuActionsTest, ReportAProblemShowsTheFeedbackBoard) {
    HelpMenuActions::shared().reportProblem();
    EXPECT_EQ(route(), BrowserRoute::feedback().id());
}

// The environment variable wins over the stored default, which wins over the built-in address. For
// example, with both ".../env" and ".../stored" set, ".../env" is opened. An empty expected row
// list means that nothing reaches openURL.
TEST_F(MenuActionsTest, TheProductPageIsASettingAndOnlyAWebAddressIsOpened) {
    struct Case {
        const char* setting; // $MARIVOLT_PRODUCT_WEBSITE; null: unset
        std::optional<std::string> stored;
        Rows expected;
    };
    const std::vector<Case> cases = {
        {nullptr, std::nullopt, {HelpMenuActions::buildProductWebsite}},
        {nullptr, "https://example.org/stored", {"https://example.org/stored"}},
        {"https://example.org/env", "https://example.org/stored", {"https://example.org/env"}},
        {"not an address", std::nullopt, {}},
        {"file:///etc/passwd", std::nullopt, {}},
        {"javascript:alert(1)", std::nullopt, {}},
    };
    auto& standard = platform::foundation::UserDefaults::standard();
    // Both sources are set or removed on each pass, since they belong to the process and would
    // otherwise carry over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        if (c.setting)
            ::setenv("MARIVOLT_PRODUCT_WEBSITE", c.setting, 1);
        else
            ::unsetenv("MARIVOLT_PRODUCT_WEBSITE");
        if (c.stored)
            standard.set(platform::foundation::PropertyList(*c.stored), "MarivoltProductWebsite");
        else
            standard.removeObject("MarivoltProductWebsite");
        // Addresses accumulate in opened_ across calls, so it is emptied to leave this case's
        // result alone.
        opened_.clear();
        HelpMenuActions::shared().visitWebsite();
        EXPECT_EQ(opened_, c.expected);
    }
    ::unsetenv("MARIVOLT_PRODUCT_WEBSITE");
    // The standard defaults are shared with other tests in the process, so the key is not left
    // behind.
    standard.removeObject("MarivoltProductWebsite");
}

} // namespace
} // namespace marivolt::testing
