/*
 * Checks how the extension's registration is read from a plug-in listing: first the match of a
 * single line, then the search through a whole output, and last the helper that runs a tool and
 * collects its text. The first two work on strings built from one identifier and one path; the
 * last runs small shell scripts written to a temporary folder.
 */
#include "MarivoltKit/Extension/WallpaperExtensionRegistration.hpp"

#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using marivolt::WallpaperExtensionRegistration;

namespace {

constexpr const char* id = "com.pelwarn.Marivolt.WallpaperExtension";
constexpr const char* path = "/Applications/Marivolt.app/Contents/PlugIns/MarivoltWallpaperExtension.appex";

TEST(WallpaperExtensionRegistrationTest, ListingLines) {
    // The fields are separated by tabs and the path is the last one. The version in brackets
    // directly follows the identifier, which is how a longer identifier is told apart.
    const std::string tail =
        std::string("(1.4.0)\t6D2C1E7A-1111-4C8B-9D9E-0123456789AB\t2026-01-02 10:00:00 +0000\t") + path;
    struct Case {
        std::string line;
        // Without a value the location is not compared, and the identifier and mark alone decide.
        std::optional<std::string_view> path;
        bool matches;
    } cases[] = {
        {"+    " + std::string(id) + tail, path, true},
        {"  -  " + std::string(id) + tail, path, false}, // listed as ignored
        {"!    " + std::string(id) + tail, path, true},
        {"=    " + std::string(id) + tail, path, true},
        {"     " + std::string(id) + tail + "/", path, false}, // a trailing slash is another path
        {"+    " + std::string(id) + "X" + tail, path, false}, // a longer identifier
        {"+    " + std::string(id) + tail, std::nullopt, true},
        {"+    " + std::string(id) + "(1.4.0)\t/elsewhere/Ext.appex", std::nullopt, true},
        {"+    " + std::string(id) + "(1.4.0)\t/elsewhere/Ext.appex", path, false},
        {"+    " + std::string(id), std::nullopt, false},                // no version follows
        {"     " + std::string(id) + "(1)\t " + path + " ", path, true}, // the last field is trimmed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WallpaperExtensionRegistration::lineMatches(c.line, id, c.path), c.matches) << c.line;
    }
}

TEST(WallpaperExtensionRegistrationTest, OutputIsSearchedLineByLine) {
    const std::string other =
        "+    com.other.Wallpaper(2.0)\t/Applications/Other.app/Contents/PlugIns/O.appex\n";
    const std::string ours = std::string("+    ") + id + "(1.0)\t" + path + "\n";
    const std::string ignored = std::string("-    ") + id + "(1.0)\t" + path + "\n";
    // The foreign line comes first, so the search has to go on past a line that does not match.
    EXPECT_TRUE(WallpaperExtensionRegistration::parsePluginKitOutput(other + ours, id, path));
    EXPECT_FALSE(WallpaperExtensionRegistration::parsePluginKitOutput(other + ignored, id, path));
    EXPECT_FALSE(WallpaperExtensionRegistration::parsePluginKitOutput("", id, std::nullopt));
    EXPECT_FALSE(WallpaperExtensionRegistration::parsePluginKitOutput("\n\n  \n\t\n", id, std::nullopt));
    // Without a path, the first line of the identifier decides, whatever path it shows.
    const std::string elsewhere = std::string("+    ") + id + "(1.0)\t/Volumes/Old/Marivolt.app/E.appex\n";
    EXPECT_TRUE(WallpaperExtensionRegistration::parsePluginKitOutput(elsewhere, id, std::nullopt));
}

TEST(WallpaperExtensionRegistrationTest, ToolOutputAndErrorsArriveInOneText) {
    platform::foundation::TemporaryDirectory temporary;
    const auto tool = temporary.path() / "tool";
    // The temporary stream closes at the end of the statement. The script must be complete and
    // closed before it is run, as Linux refuses to execute a file that is open for writing.
    std::ofstream(tool) << "#!/bin/sh\necho \"out $1\"\necho \"err $2\" >&2\nexit 3\n";
    ::chmod(tool.c_str(), 0755);
    // The argument with a space arrives as one word, and exit status 3 does not discard the
    // output.
    EXPECT_EQ(WallpaperExtensionRegistration::runTool(tool, {"a b", "c"}), "out a b\nerr c\n");
    // A tool that cannot be started gives empty text, not an exception.
    EXPECT_EQ(WallpaperExtensionRegistration::runTool(temporary.path() / "missing", {}), "");
    const auto binary = temporary.path() / "binary";
    // The shell's printf turns the octal escapes into the bytes 0xFF and 0xFE, which never occur
    // in UTF-8; such output comes back as empty text.
    std::ofstream(binary) << "#!/bin/sh\nprintf '\\377\\376'\n";
    ::chmod(binary.c_str(), 0755);
    EXPECT_EQ(WallpaperExtensionRegistration::runTool(binary, {}), "");
}

} // namespace
