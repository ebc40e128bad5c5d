// The library's resource bundle: the three places it is looked for and their order, its strings
// tables, the copies the build lays out, and the stop of a process that finds none.

#include "MarivoltUI/Resources/ResourceBundle.hpp"

#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

using namespace marivolt;
using pelwarn::Bundle;
using platform::foundation::Process;
using platform::foundation::ProcessTermination;
namespace fs = std::filesystem;

namespace {

const fs::path kBundleSource =
    fs::path(MARIVOLT_SOURCE_DIR) / "MarivoltUI/Resources/MarivoltKit_MarivoltUI.bundle";
const fs::path kHelpers = MARIVOLT_TEST_HELPER_DIR;

class UIResourceBundle : public ::testing::Test {
protected:
    void TearDown() override { Bundle::setMainBundlePathForTesting(std::nullopt); }

    // An application bundle with its executable folder, and a resource folder when asked.
    fs::path makeApp(const std::string& name, bool withResources) {
        const fs::path app = folder.path() / (name + ".app");
        fs::create_directories(app / "Contents/MacOS");
        if (withResources)
            fs::create_directories(app / "Contents/Resources");
        return app;
    }
    // A copy of the bundle in `inFolder` whose German title of "Interactive" names the place.
    void placeBundle(const fs::path& inFolder, const std::string& marker) {
        fs::create_directories(inFolder);
        const auto copy = inFolder / uiModuleResourceBundleName;
        fs::copy(kBundleSource, copy, fs::copy_options::recursive);
        std::ofstream(copy / "Contents/Resources/de.lproj/Localizable.strings")
            << "\"Interactive\" = \"" << marker << "\";\n";
    }
    std::string germanInteractive(const std::vector<fs::path>& folders) {
        auto found = findUIModuleResources(folders);
        return found ? found->localizedString("Interactive", "Localizable", "de") : "(none)";
    }

    platform::foundation::TemporaryDirectory folder;
};

TEST_F(UIResourceBundle, AMainBundleWithoutResourcesFindsItThroughTheOtherCandidates) {
    const fs::path app = makeApp("Bare", false);
    const fs::path code = folder.path() / "Code.bundle"; // a flat bundle: its folder is its resources
    fs::create_directories(code);
    const auto folders = uiModuleResourceFolders(*Bundle::open(app), *Bundle::open(code));
    ASSERT_EQ(folders, (std::vector<fs::path>{code, app})); // no resource folder, no first candidate
    EXPECT_FALSE(findUIModuleResources(folders));

    placeBundle(app, "beside the application");
    EXPECT_EQ(germanInteractive(folders), "beside the application");
    placeBundle(code, "in the code's bundle");
    EXPECT_EQ(germanInteractive(folders), "in the code's bundle");
}

TEST_F(UIResourceBundle, TheMainBundlesResourcesWinOverTheOtherPlaces) {
    const fs::path app = makeApp("Main", true);
    const fs::path code = folder.path() / "Code.bundle";
    placeBundle(code, "in the code's bundle");
    placeBundle(app, "beside the application");
    placeBundle(app / "Contents/Resources", "in the resources");
    const auto folders = uiModuleResourceFolders(*Bundle::open(app), *Bundle::open(code));
    ASSERT_EQ(folders, (std::vector<fs::path>{app / "Contents/Resources", code, app}));
    EXPECT_EQ(germanInteractive(folders), "in the resources");
}

TEST_F(UIResourceBundle, TheTablesTranslateTheCapabilityTitles) {
    // This executable's main bundle is its folder, where the build put a copy.
    EXPECT_EQ(uiModuleResources().bundleIdentifier(), "com.pelwarn.MarivoltKit.MarivoltUI.resources");
    EXPECT_EQ(&uiModuleResources(), &uiModuleResources()); // looked up once
    const std::pair<const char*, const char*> titles[] = {
        {"Interactive", "Interaktiv"},
        {"Reacts to sound", "Reagiert auf Ton"},
        {"Follows the time of day", "Folgt der Tageszeit"},
        {"Shows the time or date", "Zeigt Uhrzeit oder Datum"},
    };
    for (auto [english, german] : titles) {
        EXPECT_EQ(uiLocalizedString(english, "en"), english);
        EXPECT_EQ(uiLocalizedString(english, "de"), german);
        EXPECT_EQ(uiLocalizedString(english, "fr"), english); // no French table: the English text
    }
}

TEST_F(UIResourceBundle, TheBuildLaysItOutWhereverTheToolkitsBundleIs) {
    for (const fs::path& place :
         {fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app/Contents/Resources",
          fs::path(MARIVOLT_BINARY_DIR) /
              "Marivolt.app/Contents/Resources/MarivoltWallpaper.app/Contents/Resources",
          fs::path(MARIVOLT_BINARY_DIR) / "MarivoltUI", kHelpers}) {
        EXPECT_TRUE(fs::exists(place / uiModuleResourceBundleName /
                               "Contents/Resources/de.lproj/Localizable.strings"))
            << place;
    }
}

TEST_F(UIResourceBundle, AProcessWithoutTheBundleStopsWithItsName) {
    auto run = [&](const fs::path& app) {
        Process::Configuration configuration;
        configuration.executable = kHelpers / "ui-bundle";
        configuration.arguments = {app.string(), "Reacts to sound", "de"};
        return Process::run(configuration);
    };
    const fs::path empty = makeApp("Empty", true);
    const auto stopped = run(empty);
    EXPECT_EQ(stopped.termination, (ProcessTermination{ProcessTermination::Reason::UncaughtSignal, SIGABRT}));
    EXPECT_NE(stopped.error.find("unable to find bundle named MarivoltKit_MarivoltUI"), std::string::npos)
        << stopped.error;
    EXPECT_EQ(stopped.output, "");

    // The same helper with the bundle in its application's resources.
    const fs::path app = makeApp("Installed", true);
    fs::copy(kBundleSource, app / "Contents/Resources" / uiModuleResourceBundleName,
             fs::copy_options::recursive);
    const auto found = run(app);
    EXPECT_TRUE(found.termination.succeeded()) << found.error;
    EXPECT_EQ(found.output,
              (app / "Contents/Resources" / uiModuleResourceBundleName).string() + "\nReagiert auf Ton\n");
}

} // namespace
