// The toolkit's resource bundle: the three places it is looked for, in order, its strings, the
// copies the build lays out, and the stop when it is missing.

#include "PelwarnCore/Resources/ResourceBundle.hpp"

#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace pelwarn;
namespace fs = std::filesystem;

namespace {

const fs::path kBundleSource =
    fs::path(MARIVOLT_SOURCE_DIR) / "PelwarnCore/Resources/PelwarnKit_PelwarnCore.bundle";

class PelwarnResourceBundle : public ::testing::Test {
protected:
    void TearDown() override { Bundle::setMainBundlePathForTesting(std::nullopt); }

    // An application bundle with an executable folder and nothing else.
    fs::path makeApp(const std::string& name) {
        const fs::path app = folder.path() / (name + ".app");
        fs::create_directories(app / "Contents/MacOS");
        fs::create_directories(app / "Contents/Resources");
        return app;
    }
    void placeBundle(const fs::path& inFolder) {
        fs::create_directories(inFolder);
        fs::copy(kBundleSource, inFolder / toolkitResourceBundleName, fs::copy_options::recursive);
    }

    platform::foundation::TemporaryDirectory folder;
};

TEST_F(PelwarnResourceBundle, FoundAtEachCandidateInOrder) {
    const fs::path app = makeApp("Main");
    const fs::path code = folder.path() / "Code.bundle"; // a flat bundle: its folder is its resources
    fs::create_directories(code);
    Bundle::setMainBundlePathForTesting(app);
    const auto mainBundle = *Bundle::open(app);
    const auto codeBundle = *Bundle::open(code);
    const auto folders = toolkitResourceFolders(mainBundle, codeBundle);
    ASSERT_EQ(folders, (std::vector<fs::path>{app / "Contents/Resources", code, app}));
    EXPECT_FALSE(findToolkitResources(folders));

    // Only in the main bundle's own folder: the third candidate.
    placeBundle(app);
    auto found = findToolkitResources(folders);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bundlePath(), app / toolkitResourceBundleName);

    // In the code bundle's resources as well: the second candidate wins.
    placeBundle(code);
    found = findToolkitResources(folders);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bundlePath(), code / toolkitResourceBundleName);

    // In the application's resources: the first.
    placeBundle(app / "Contents/Resources");
    found = findToolkitResources(folders);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bundlePath(), app / "Contents/Resources" / toolkitResourceBundleName);

    // The back button's label, in the development language and in German.
    EXPECT_EQ(found->localizedString("Back", "Localizable", "en"), "Back");
    EXPECT_EQ(found->localizedString("Back", "Localizable", "de"), "Zur\u00FCck");
    EXPECT_EQ(found->localizedString("Back", "Localizable", "fr"), "Back");
}

TEST_F(PelwarnResourceBundle, TheBuildLaysItOutForTheApplicationsAndTheseTests) {
    for (const fs::path& place :
         {fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app/Contents/Resources",
          fs::path(MARIVOLT_BINARY_DIR) /
              "Marivolt.app/Contents/Resources/MarivoltWallpaper.app/Contents/Resources"}) {
        EXPECT_TRUE(
            fs::exists(place / toolkitResourceBundleName / "Contents/Resources/de.lproj/Localizable.strings"))
            << place;
    }
    // This executable's main bundle is its folder, where the build put a copy.
    EXPECT_EQ(toolkitLocalizedString("Back", "de"), "Zur\u00FCck");
    EXPECT_EQ(toolkitResources().bundleIdentifier(), "com.pelwarn.PelwarnKit.PelwarnCore.resources");
}

TEST_F(PelwarnResourceBundle, MissingBundleStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path app = makeApp("Empty");
    EXPECT_DEATH(
        {
            Bundle::setMainBundlePathForTesting(app);
            toolkitResources();
        },
        "unable to find bundle named PelwarnKit_PelwarnCore");
}

} // namespace
