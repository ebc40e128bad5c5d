// The library's resource bundle: the places it is looked for and their order, its tables (English
// keys, German translations, the key for a language without a table), the texts of the kit through
// the declarative lookup, and the stop of a process that finds no bundle anywhere.

#include "PelwarnProduct/Resources/ResourceBundle.hpp"
#include "PelwarnProduct/Shared/Localized.hpp"

#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace pelwarn;
namespace fs = std::filesystem;

namespace {

const fs::path kBundleSource =
    fs::path(MARIVOLT_SOURCE_DIR) / "PelwarnProduct/Resources/PelwarnKit_PelwarnProduct.bundle";

class ProductResourceBundle : public ::testing::Test {
protected:
    void TearDown() override { Bundle::setMainBundlePathForTesting(std::nullopt); }

    fs::path makeApp(const std::string& name, bool withResources) {
        const fs::path app = folder.path() / (name + ".app");
        fs::create_directories(app / "Contents/MacOS");
        if (withResources)
            fs::create_directories(app / "Contents/Resources");
        return app;
    }
    // A copy of the bundle in `inFolder` whose German "Next" names the place.
    void placeBundle(const fs::path& inFolder, const std::string& marker) {
        fs::create_directories(inFolder);
        const auto copy = inFolder / productResourceBundleName;
        fs::copy(kBundleSource, copy, fs::copy_options::recursive);
        std::ofstream(copy / "Contents/Resources/de.lproj/Localizable.strings")
            << "\"Next\" = \"" << marker << "\";\n";
    }
    std::string germanNext(const std::vector<fs::path>& folders) {
        auto found = findProductResources(folders);
        return found ? found->localizedString("Next", "Localizable", "de") : "(none)";
    }

    platform::foundation::TemporaryDirectory folder;
};

TEST_F(ProductResourceBundle, TheMainBundlesResourcesWinEvenWhenTheLibrarysCopyDiffers) {
    const fs::path app = makeApp("Main", true);
    const fs::path code = folder.path() / "Code.bundle"; // a flat bundle: its folder is its resources
    placeBundle(code, "in the code's bundle");
    placeBundle(app, "beside the application");
    placeBundle(app / "Contents/Resources", "in the resources");
    const auto folders = productResourceFolders(*Bundle::open(app), *Bundle::open(code));
    ASSERT_EQ(folders, (std::vector<fs::path>{app / "Contents/Resources", code, app}));
    EXPECT_EQ(germanNext(folders), "in the resources");

    // Without the first copy the library's own bundle comes next, then the application's folder.
    fs::remove_all(app / "Contents/Resources" / productResourceBundleName);
    EXPECT_EQ(germanNext(folders), "in the code's bundle");
    fs::remove_all(code / productResourceBundleName);
    EXPECT_EQ(germanNext(folders), "beside the application");
    fs::remove_all(app / productResourceBundleName);
    EXPECT_FALSE(findProductResources(folders));
}

TEST_F(ProductResourceBundle, AMainBundleWithoutAResourceFolderOffersNoFirstCandidate) {
    const fs::path app = makeApp("Bare", false);
    const fs::path code = folder.path() / "Code.bundle";
    fs::create_directories(code);
    EXPECT_EQ(productResourceFolders(*Bundle::open(app), *Bundle::open(code)),
              (std::vector<fs::path>{code, app}));
}

TEST_F(ProductResourceBundle, TheKitsTextsInEnglishGermanAndALanguageWithoutATable) {
    // This executable's main bundle is its folder, where the build put a copy.
    EXPECT_EQ(resourceBundle().bundleIdentifier(), "com.pelwarn.PelwarnKit.PelwarnProduct.resources");
    EXPECT_EQ(&resourceBundle(), &resourceBundle()); // looked up once
    struct Case {
        const char* key;
        std::vector<platform::declarative::FormatArgument> arguments;
        const char* english;
        const char* german;
    };
    const Case cases[] = {
        {"Welcome to %@", {std::string("Marivolt")}, "Welcome to Marivolt", "Willkommen bei Marivolt"},
        {"Let's start enhancing your Mac experience!",
         {},
         "Let's start enhancing your Mac experience!",
         "Machen wir deinen Mac noch besser!"},
        {"Next", {}, "Next", "Weiter"},
        {"Get Started", {}, "Get Started", "Los geht's"},
        // A key the table lacks is shown as it stands, its format filled in ("%lld": 64 bits).
        {"%lld topics", {std::int64_t(5'000'000'000)}, "5000000000 topics", "5000000000 topics"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(productLocalizedString(c.key, c.arguments, "en"), c.english) << c.key;
        EXPECT_EQ(productLocalizedString(c.key, c.arguments, "de"), c.german) << c.key;
        EXPECT_EQ(productLocalizedString(c.key, c.arguments, "fr"), c.english) << c.key; // no French table
        // The declarative texts look up in the library's bundle, not the main bundle's tables.
        EXPECT_EQ(productText(c.key, c.arguments).resolve("de"), c.german) << c.key;
        EXPECT_EQ(productText(c.key, c.arguments).resolve("ja"), c.english) << c.key;
    }
}

TEST_F(ProductResourceBundle, TheBuildLaysItOutInTheApplicationAndBesideTheTests) {
    for (const fs::path& place :
         {fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app/Contents/Resources",
          fs::path(MARIVOLT_BINARY_DIR) / "PelwarnProduct", fs::path(MARIVOLT_TEST_HELPER_DIR)}) {
        EXPECT_TRUE(
            fs::exists(place / productResourceBundleName / "Contents/Resources/de.lproj/Localizable.strings"))
            << place;
    }
}

TEST_F(ProductResourceBundle, WithNoBundleAnywhereTheProcessStopsWithItsName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: the lookup has not run there
    const fs::path empty = makeApp("Empty", true);
    EXPECT_DEATH(
        {
            Bundle::setMainBundlePathForTesting(empty);
            (void)resourceBundle();
        },
        "unable to find bundle named PelwarnKit_PelwarnProduct");
}

} // namespace
