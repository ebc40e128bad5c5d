/*
 * Exercises bundle lookup, Info.plist reading, localisation, logger defaults, strings-table
 * parsing and application support folders against small bundles written to a temporary directory.
 * makeAppBundle lays a bundle out on disk, and the tests then open it directly or install it as
 * the main bundle. The main bundle path, the logger configuration and ICU's default locale are
 * shared by the whole process, so tests that change them put them back at the end, in the folder
 * tests through the AppSupportTest fixture.
 */
#include "PelwarnFoundation/Bundle/AppSupport.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <fstream>
#include <unordered_set>

namespace pelwarn {
namespace {

namespace fs = std::filesystem;
using platform::foundation::Json;
using platform::foundation::PropertyList;

void writeText(const fs::path& path, const std::string& text) {
    // An output stream does not create missing folders, so they have to exist before the file is
    // opened.
    fs::create_directories(path.parent_path());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a caller reads it. Binary mode stops newline translation from altering property
    // list bytes.
    std::ofstream(path, std::ios::binary) << text;
}

// An application bundle with the given Info.plist entries (binary property list).
fs::path makeAppBundle(const fs::path& root, const std::string& name, PropertyList::Dictionary info) {
    fs::path app = root / (name + ".app");
    // Only Contents/MacOS is made here. There is no Resources folder, so tests must not expect one
    // on disk.
    fs::create_directories(app / "Contents" / "MacOS");
    auto bytes = platform::foundation::writePropertyList(PropertyList(std::move(info)),
                                                         platform::foundation::PropertyListFormat::Binary);
    writeText(app / "Contents" / "Info.plist", bytes.toString());
    return app;
}

TEST(BundleInfo, ReadsTheInformationDictionary) {
    platform::foundation::TemporaryDirectory root;
    fs::path app = makeAppBundle(root.path(), "Tool",
                                 {{"CFBundleIdentifier", "com.example.tool"},
                                  {"CFBundleShortVersionString", "3.0"},
                                  {"CFBundleName", 42}});
    auto bundle = Bundle::open(app);
    ASSERT_TRUE(bundle);
    // No build entry was written, so the third field is nullopt and both descriptions print a
    // hyphen in its place.
    Bundle::Info info(*bundle);
    EXPECT_EQ(info, Bundle::Info("com.example.tool", "3.0", std::nullopt));
    EXPECT_EQ(info.debugDescription(), "Bundle ID com.example.tool, Version 3.0, Build -");
    EXPECT_EQ(info.versionDescription(), "3.0 (-)");
    EXPECT_EQ(bundle->bundleName(), std::nullopt); // not a string
    // The folder does not exist in this bundle, so the path follows from the bundle layout and not
    // from a check on disk.
    EXPECT_EQ(bundle->resourcePath(), app / "Contents" / "Resources");

    // No information dictionary at all: everything absent.
    fs::create_directories(root / "Bare.bundle");
    // An empty directory still opens as a bundle; it is a path with nothing at it, tested last,
    // that yields no bundle.
    auto bare = Bundle::open(root / "Bare.bundle");
    ASSERT_TRUE(bare);
    EXPECT_EQ(Bundle::Info(*bare), Bundle::Info());
    EXPECT_EQ(Bundle::Info().debugDescription(), "Bundle ID -, Version -, Build -");
    EXPECT_EQ(Bundle::Info("a", "2.4.1", "812").versionDescription(), "2.4.1 (812)");
    EXPECT_FALSE(Bundle::open(root / "Missing.bundle"));
}

TEST(BundleInfo, JsonFormAndIdentity) {
    // Absent fields are left out of the object and not written as null, so an empty Info becomes
    // {}.
    EXPECT_EQ(platform::foundation::writeJson(Bundle::Info().toJSON()), "{}");
    EXPECT_EQ(platform::foundation::writeJson(Bundle::Info("com.x", "1.2", "7").toJSON()),
              R"({"id":"com.x","version":"1.2","build":"7"})");
    EXPECT_EQ(platform::foundation::writeJson(Bundle::Info(std::nullopt, "1.2", std::nullopt).toJSON()),
              R"({"version":"1.2"})");

    struct Case {
        const char* json;
        std::optional<Bundle::Info> expected; // nullopt: the read fails
    };
    // Null and missing keys both read as absent, and unknown keys are skipped. A number or boolean
    // in a text field, or a top level that is not an object, makes the read throw.
    const std::vector<Case> cases = {
        {"{}", Bundle::Info()},
        {R"({"id":null,"build":"9","extra":[1]})", Bundle::Info(std::nullopt, std::nullopt, "9")},
        {R"({"id":"a","version":"b","build":"c"})", Bundle::Info("a", "b", "c")},
        {R"({"id":5})", std::nullopt},
        {R"({"version":true})", std::nullopt},
        {R"(["id"])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Json json = platform::foundation::parseJson(c.json);
        if (c.expected) {
            EXPECT_EQ(Bundle::Info::fromJSON(json), *c.expected);
        } else {
            EXPECT_THROW(Bundle::Info::fromJSON(json), platform::foundation::JsonError);
        }
    }

    // An absent build and an empty one are different values, and hashing has to agree with
    // equality on that. Of the three values put in the set, the third equals absentBuild, which
    // leaves two.
    Bundle::Info absentBuild("a", "1", std::nullopt), emptyBuild("a", "1", "");
    EXPECT_NE(absentBuild, emptyBuild);
    std::unordered_set<Bundle::Info> set{absentBuild, emptyBuild, Bundle::Info("a", "1", std::nullopt)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(BundleResources, SearchOrderAndLocalisation) {
    platform::foundation::TemporaryDirectory root;
    fs::path first = root / "first", second = root / "second";
    // Writing the file also creates the bundle folder, and only under second, so the search has to
    // pass over first.
    writeText(second / "PelwarnKit_PelwarnFoundation.bundle" / "Info.plist", "");
    EXPECT_EQ(Bundle::findFoundationResources({first, second})->bundlePath(),
              second / "PelwarnKit_PelwarnFoundation.bundle");
    // Once both folders hold a match the earlier one in the list wins, even though its bundle is
    // an empty directory.
    fs::create_directories(first / "PelwarnKit_PelwarnFoundation.bundle");
    EXPECT_EQ(Bundle::findFoundationResources({first, second})->bundlePath(),
              first / "PelwarnKit_PelwarnFoundation.bundle");
    EXPECT_FALSE(Bundle::findFoundationResources({root / "none"}));

    // The main bundle's resources come first, then its own folder.
    fs::path app = makeAppBundle(root.path(), "Demo", {{"CFBundleName", "Demo"}});
    Bundle::setMainBundlePathForTesting(app);
    // The folder list is captured while the test path is installed, and the path is cleared before
    // the assertions, because a failing ASSERT leaves the test at once.
    auto folders = Bundle::foundationResourceFolders();
    Bundle::setMainBundlePathForTesting(std::nullopt);
    // Stops the test before the indexing below could run past the end; index 2 is the highest one
    // read.
    ASSERT_GE(folders.size(), 3u);
    EXPECT_EQ(folders[0], app / "Contents" / "Resources");
    EXPECT_EQ(folders[2], app);

    // The shipped bundle is found from the build tree and translates its texts.
    const Bundle& resources = Bundle::foundationResources();
    // Equal addresses show that repeated calls hand out one shared object.
    EXPECT_EQ(&resources, &Bundle::foundationResources());
    EXPECT_EQ(resources.localizedString("Close", "Localizable", "en"), "Close");
    EXPECT_EQ(resources.localizedString("Close", "Localizable", "de"), "Schlie\u00DFen");
    // An unknown language still gives the English text, and an unknown key comes back as itself.
    EXPECT_EQ(resources.localizedString("Close", "Localizable", "xx"), "Close");
    EXPECT_EQ(resources.localizedString("Not a key", "Localizable", "de"), "Not a key");

    // Without a language: the process locale's at the time of the call.
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    // Both texts are fetched first and compared only after the old locale is back, so a mismatch
    // cannot leave a changed locale behind.
    const std::string german = resources.localizedString("Close", "Localizable");
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    const std::string english = resources.localizedString("Close", "Localizable");
    icu::Locale::setDefault(previous, status);
    // ICU calls do nothing once status holds a failure, so this single check covers the three
    // setDefault calls.
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(german, "Schlie\u00DFen");
    EXPECT_EQ(english, "Close");
}

TEST(BundleMain, LoggerSubsystemDefaultsToTheMainBundleIdentifier) {
    platform::foundation::TemporaryDirectory root;
    Bundle::setMainBundlePathForTesting(
        makeAppBundle(root.path(), "Agent", {{"CFBundleIdentifier", "com.example.agent"}}));
    // The reset comes after the path change, so that the configuration read next is worked out
    // with this bundle in place.
    AppLogger::resetForTesting();
    EXPECT_EQ(AppLogger::configuration().subsystem, "com.example.agent");
    EXPECT_EQ(AppLogger::configuration().category, "main");

    // This bundle has a name but no identifier, which brings out the fixed fallback subsystem.
    Bundle::setMainBundlePathForTesting(
        makeAppBundle(root.path(), "Anonymous", {{"CFBundleName", "Anonymous"}}));
    AppLogger::resetForTesting();
    EXPECT_EQ(AppLogger::configuration().subsystem, "com.pelwarn.app");

    // Clears the path before the last reset, so that later tests do not pick up the Anonymous
    // bundle's defaults.
    Bundle::setMainBundlePathForTesting(std::nullopt);
    AppLogger::resetForTesting();
}

TEST(StringsTable, Parsing) {
    // Covers both comment styles, an entry without spaces round the equals sign, and escapes: \"
    // inside the key becomes a quote and \n inside the value becomes a real line break.
    auto table =
        parseStringsTable("/* header\n comment */\n\"a\" = \"A\";\n// line\n\"q \\\"x\\\"\"=\"l1\\nl2\";");
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table["a"], "A");
    EXPECT_EQ(table["q \"x\""], "l1\nl2");
    EXPECT_TRUE(parseStringsTable("  \n").empty());
    // In order: no closing semicolon, no equals sign, a key whose quote is not closed, an unclosed
    // comment and an unquoted key. In the third, the key runs on to the quote before A, so a bare
    // A stands where the equals sign belongs.
    for (const char* bad : {"\"a\" = \"A\"", "\"a\" \"A\";", "\"a = \"A\";", "/* open", "a = \"b\";"}) {
        EXPECT_THROW(parseStringsTable(bad), std::invalid_argument) << bad;
    }
}

// Runs the tests under a fixed en_US locale with the platform paths redirected into a temporary
// folder. The locale matters because the tests compare error messages with English text.
class AppSupportTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousLocale_ = icu::Locale::getDefault();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    void TearDown() override {
        // The installed bundle lies under root_, so the path is cleared here, before the fixture's
        // members are destroyed.
        Bundle::setMainBundlePathForTesting(std::nullopt);
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previousLocale_, status);
    }

    platform::foundation::TemporaryDirectory root_;
    // Must stay declared after root_: members are initialised in declaration order and this one
    // reads root_.path(). Destruction runs in reverse, so the override ends before the directory
    // object goes.
    platform::foundation::Paths::ScopedOverride paths_{root_.path()};
    icu::Locale previousLocale_;
};

TEST_F(AppSupportTest, FolderNamedByTheBundleName) {
    // Has both a name and an identifier, to show that the folder is named after CFBundleName.
    Bundle::setMainBundlePathForTesting(makeAppBundle(
        root_.path(), "Marivolt", {{"CFBundleName", "Marivolt"}, {"CFBundleIdentifier", "com.x"}}));
    fs::path support = platform::foundation::Paths::applicationSupport();

    // applicationSupportURL only works out the path. applicationSupportDirectory, called next,
    // also creates the folder, including missing levels in between.
    EXPECT_EQ(applicationSupportURL("Store/db.sqlite"), support / "Marivolt" / "Store/db.sqlite");
    EXPECT_FALSE(fs::exists(support / "Marivolt"));

    EXPECT_EQ(applicationSupportDirectory(), support / "Marivolt");
    EXPECT_TRUE(fs::is_directory(support / "Marivolt"));
    EXPECT_EQ(applicationSupportDirectory("Thumbnails/Large"), support / "Marivolt" / "Thumbnails/Large");
    EXPECT_TRUE(fs::is_directory(support / "Marivolt" / "Thumbnails" / "Large"));

    // A file where the folder should be is returned as it stands: an item exists there.
    writeText(support / "Marivolt" / "taken", "x");
    EXPECT_EQ(applicationSupportDirectory("taken"), support / "Marivolt" / "taken");
    // A folder that cannot be made is reported as unableToCreateAppSupportDir.
    try {
        // taken is a regular file, so no folder can be created beneath it.
        applicationSupportDirectory("taken/inner");
        ADD_FAILURE() << "expected an error";
    } catch (const AppSupportError& error) {
        EXPECT_EQ(error.kind(), AppSupportError::Kind::unableToCreateAppSupportDir);
        EXPECT_TRUE(
            error.localizedDescription().starts_with("Unable to create Application Support directory: "));
    }
}

TEST_F(AppSupportTest, MissingBundleName) {
    // An identifier alone is not enough: without CFBundleName no folder name can be formed.
    Bundle::setMainBundlePathForTesting(
        makeAppBundle(root_.path(), "Nameless", {{"CFBundleIdentifier", "com.x"}}));
    // With a subfolder the missing-directory error arrives wrapped, so the message carries both
    // prefixes. Without one, as in the second block, the plain missingDir error comes through.
    try {
        applicationSupportDirectory("Store");
        ADD_FAILURE() << "expected an error";
    } catch (const AppSupportError& error) {
        EXPECT_EQ(error.kind(), AppSupportError::Kind::unableToCreateAppSupportDir);
        EXPECT_EQ(error.errorDescription(),
                  "Unable to create Application Support directory: Directory not found: "
                  "Missing Bundle identifier or support directory");
    }
    try {
        applicationSupportDirectory();
        ADD_FAILURE() << "expected an error";
    } catch (const AppSupportError& error) {
        EXPECT_EQ(error.kind(), AppSupportError::Kind::missingDir);
        EXPECT_EQ(error.errorDescription(),
                  "Directory not found: Missing Bundle identifier or support directory");
    }
    EXPECT_THROW(applicationSupportURL(), AppSupportError);
}

} // namespace
} // namespace pelwarn
