/*
 * Runs the host program's install and advertise commands and checks the files they leave under the
 * test's system root. Much of the result is read back by independent readers (Python's json and
 * plistlib, ffprobe, a regular expression over the executable's bytes), so an error shared by the
 * code's own writer and reader would still show. The generation ties the steps together: the same
 * resource URL has to appear in the extension's executable and in the preferences, until an
 * archive is advertised and the preferences alone move on. A last test needs no installation and
 * checks how file URLs become paths.
 */
#include "HostTestSupport.hpp"
#include "Platform/host/AerialInstallation.hpp"
#include "Platform/host/AerialLayout.hpp"
#include "Platform/host/HostInstallation.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace platform;
using host::AerialInstallation;
using host::AerialLayout;
using host::testing::fileText;
namespace fs = std::filesystem;

namespace {

class AerialInstallationTest : public host::testing::HostFixture {};

TEST_F(AerialInstallationTest, InstallsTheAerialSideOnceAndChangesNothingTheSecondTime) {
    const auto first = host({"install", "--generation", "26-2-1"});
    ASSERT_TRUE(first.termination.succeeded()) << first.error;
    EXPECT_NE(first.output.find(AerialLayout::builtInCatalog().string()), std::string::npos);
    // The modification time of each entry is kept for comparison with the second run. Links get an
    // empty time, because last_write_time follows a link and throws when its target does not
    // exist.
    std::map<fs::path, fs::file_time_type> times;
    for (const auto& entry : fs::recursive_directory_iterator(foundation::Paths::systemRoot())) {
        times[entry.path()] = fs::symlink_status(entry.path()).type() == fs::file_type::symlink
                                  ? fs::file_time_type{}
                                  : fs::last_write_time(entry.path());
    }
    const auto second = host({"install", "--generation", "26-2-1"});
    ASSERT_TRUE(second.termination.succeeded()) << second.error;
    // An install that finds nothing to change prints nothing, whereas the first one named the
    // catalog.
    EXPECT_EQ(second.output, "");
    // Rewriting a file with the same bytes would still move its time and fail here. Folders are in
    // the map too, so an entry added to or removed from one of them shows as well.
    for (const auto& [path, time] : times) {
        if (fs::symlink_status(path).type() != fs::file_type::symlink) {
            EXPECT_EQ(fs::last_write_time(path), time) << path;
        }
    }

    // The catalog as another reader sees it: three system aerials whose clips exist.
    const auto catalog = python(R"(
import json, sys, os
c = json.load(open(sys.argv[1]))
assert set(c) == {"localizationVersion", "initialAssetCount", "assets", "categories", "version"}, c.keys()
for a in c["assets"]:
    path = a["url-4K-SDR-240FPS"][len("file://"):]
    assert os.path.getsize(path) > 0, path
    print(a["id"], a["categories"][0], os.path.basename(path))
print(len(c["categories"]), c["categories"][0]["id"])
)",
                                {AerialLayout::builtInCatalog().string()});
    ASSERT_TRUE(catalog.termination.succeeded()) << catalog.error;
    std::string expected;
    // One line per aerial in the order of systemAerials, as the script prints them: the id, the
    // category and the clip's file name, which is the id with ".mov".
    for (const auto& aerial : AerialInstallation::systemAerials()) {
        expected += aerial.id + " " + AerialInstallation::systemCategoryID + " " + aerial.id + ".mov\n";
    }
    // The script's last line: the number of categories, one, and that category's id.
    expected += std::string("1 ") + AerialInstallation::systemCategoryID + "\n";
    EXPECT_EQ(catalog.output, expected);

    // The clips are real videos.
    const auto probe =
        run("/usr/bin/ffprobe",
            {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
             (AerialLayout::builtInVideosFolder() / (AerialInstallation::systemAerials().front().id + ".mov"))
                 .string()});
    EXPECT_EQ(probe.output, "video\n");

    // The preferences advertise the built-in generation, as plistlib reads them.
    const std::string url = AerialLayout::resourceURL("26-2-1");
    const auto preferences =
        python("import plistlib, sys; print(plistlib.load(open(sys.argv[1], 'rb'))['remoteResourceURL'])",
               {AerialLayout::aerialPreferences().string()});
    EXPECT_EQ(preferences.output, url + "\n");

    // The executable carries exactly that URL in its bytes, found as the system's code finds it.
    const std::string bytes = fileText(AerialLayout::extensionExecutable());
    // The host part excludes zero bytes, white space and quotes, so a match cannot run from one
    // string in the executable into the next.
    const std::regex archive(R"(https://[^\x00\s"']+/resources-[A-Za-z0-9._-]+\.tar)");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), archive); it != std::sregex_iterator();
         ++it) {
        found.push_back(it->str());
    }
    // Comparing the whole list also fails when a second archive URL is in the executable.
    EXPECT_EQ(found, std::vector<std::string>{url});
    EXPECT_EQ(::access(AerialLayout::extensionExecutable().c_str(), X_OK), 0);

    // The legacy service's folders and program, the settings application's bundle.
    for (const fs::path& folder : {AerialLayout::legacyCustomerFolder(), AerialLayout::legacyVideosFolder(),
                                   AerialLayout::legacySnapshotsFolder()}) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
    EXPECT_EQ(::access(AerialLayout::legacyServiceExecutable().c_str(), X_OK), 0);
    const auto settings =
        python("import plistlib, sys; p = plistlib.load(open(sys.argv[1], 'rb')); "
               "print(p['CFBundleIdentifier'], p['CFBundleName'], p['CFBundleExecutable'], sep='|')",
               {(AerialLayout::settingsBundle() / "Contents/Info.plist").string()});
    // The fields are joined with "|" because two of the values contain spaces.
    EXPECT_EQ(settings.output, "com.apple.systempreferences|System Settings|System Settings\n");
}

TEST_F(AerialInstallationTest, ANewGenerationUpdatesTheExtensionAndThePreferences) {
    ASSERT_TRUE(host({"install"}).termination.succeeded());
    // Without the option the install uses the default generation.
    EXPECT_EQ(AerialLayout::advertisedResourceURL(),
              AerialLayout::resourceURL(AerialLayout::defaultGeneration));
    ASSERT_TRUE(host({"install", "--generation", "27-0-0"}).termination.succeeded());
    // Both places have to move to the new generation: the URL embedded in the executable and the
    // one in the preferences.
    EXPECT_EQ(AerialLayout::embeddedResourceURL(fileText(AerialLayout::extensionExecutable())),
              AerialLayout::resourceURL("27-0-0"));
    EXPECT_EQ(AerialLayout::advertisedResourceURL(), AerialLayout::resourceURL("27-0-0"));
}

TEST_F(AerialInstallationTest, AdvertisingKeepsTheArchiveAndPointsThePreferencesAtIt) {
    ASSERT_TRUE(host({"install"}).termination.succeeded());
    // The generation is read from the file name: "resources-26-3-0.tar" becomes the resource URL
    // of "26-3-0".
    const fs::path archive = temporary.path() / "resources-26-3-0.tar";
    // 1024 zero bytes are two empty tar blocks, the end mark of an archive without entries.
    std::ofstream(archive) << std::string(1024, '\0');
    const auto advertised = host({"aerials", "advertise", archive.string()});
    ASSERT_TRUE(advertised.termination.succeeded()) << advertised.error;
    EXPECT_EQ(advertised.output, AerialLayout::resourceURL("26-3-0") + "\n");
    EXPECT_EQ(AerialLayout::advertisedResourceURL(), AerialLayout::resourceURL("26-3-0"));
    // The archive's bytes are kept in a folder of the installation, under the same file name.
    EXPECT_EQ(fileText(AerialInstallation::advertisedArchiveFolder() / "resources-26-3-0.tar"),
              fileText(archive));
    // A reinstall of the same generation keeps the advertisement, also over a rebuilt program.
    ASSERT_TRUE(host({"install"}).termination.succeeded());
    EXPECT_EQ(AerialLayout::advertisedResourceURL(), AerialLayout::resourceURL("26-3-0"));
    // Builds the bytes of a different program that still carries the marker and the default
    // generation's URL, each ended by a zero byte as in a compiled executable. The zeros are
    // pushed one at a time because appending a C string stops at the first one.
    std::string olderBuild = "an older build";
    olderBuild.push_back('\0');
    olderBuild.append(AerialLayout::embeddedURLMarker).push_back('\0');
    olderBuild.append(AerialLayout::resourceURL(AerialLayout::defaultGeneration)).push_back('\0');
    std::ofstream(AerialLayout::extensionExecutable(), std::ios::binary | std::ios::trunc) << olderBuild;
    // The executable now differs from what the install would write, but its URL still names the
    // default generation, so the preferences must stay at the advertised 26-3-0.
    ASSERT_TRUE(host({"install"}).termination.succeeded());
    EXPECT_EQ(AerialLayout::advertisedResourceURL(), AerialLayout::resourceURL("26-3-0"));

    // The file exists, so the failure comes from its name: "latest" is not a generation.
    const fs::path badName = temporary.path() / "resources-latest.tar";
    std::ofstream(badName) << "x";
    EXPECT_EQ(host({"aerials", "advertise", badName.string()}).termination.status, 1);
    // A generation is written with hyphens, as in "26-2-1"; the dotted form is refused.
    EXPECT_EQ(host({"install", "--generation", "26.1"}).termination.status, 1);
}

TEST(AerialLayoutTest, FileURLsOfBothFormsNameTheFile) {
    foundation::TemporaryDirectory temporary;
    // The name has a space and a percent sign that no two hex digits follow, so the raw URL holds
    // a "%" that must be left as it is.
    const fs::path file = temporary.path() / "a clip%.mov";
    std::ofstream(file) << "x";
    const std::string raw = "file://" + file.string();
    // Encodes just the two special characters: "a clip%.mov" becomes "a%20clip%25.mov".
    std::string encoded = "file://";
    for (char c : file.string()) {
        encoded += c == ' ' ? std::string("%20") : c == '%' ? std::string("%25") : std::string(1, c);
    }
    EXPECT_EQ(AerialLayout::fileForURL(raw), file);
    EXPECT_EQ(AerialLayout::fileForURL(encoded), file);
    // Another scheme names no local file, and neither does a file URL without an absolute path.
    EXPECT_EQ(AerialLayout::fileForURL("https://example.invalid/a.mov"), std::nullopt);
    EXPECT_EQ(AerialLayout::fileForURL("file://relative"), std::nullopt);
}

} // namespace
