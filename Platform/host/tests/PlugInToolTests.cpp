/*
 * Runs the built `pluginkit` tool against a system root in a temporary folder and checks what it
 * registers, lists and refuses. The fixture writes small `.appex` bundles and starts the tool as a
 * separate process that is given the same root as the test. The registry can therefore be read
 * from both sides: the tool changes it, and `PlugInRegistry` in this process shows what was stored
 * and how a listing line should look.
 */
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/host/PlugInRegistry.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace platform;
namespace fs = std::filesystem;

namespace {

class PlugInToolTest : public ::testing::Test {
protected:
    // Has to come before `paths`, which is built from its path and, being destroyed first, ends
    // the override while the folder still exists.
    foundation::TemporaryDirectory temporary;
    foundation::Paths::ScopedOverride paths{temporary.path()};

    fs::path makeExtension(const std::string& name, const std::string& identifier, const std::string& point) {
        fs::path bundle = temporary.path() / (name + ".appex");
        fs::create_directories(bundle / "Contents");
        foundation::PropertyList::Dictionary info{
            {"CFBundleIdentifier", identifier},
            {"CFBundleShortVersionString", "1.2"},
            {"NSExtension", foundation::PropertyList::Dictionary{{"NSExtensionPointIdentifier", point}}}};
        // The unnamed stream is closed when the statement ends, so the tool finds a complete file.
        std::ofstream(bundle / "Contents/Info.plist")
            << foundation::writePropertyList(info, foundation::PropertyListFormat::XML).view();
        return bundle;
    }

    foundation::Process::Result tool(std::vector<std::string> arguments) {
        foundation::Process::Configuration configuration;
        configuration.executable = MARIVOLT_HOST_TOOLS_DIR "/pluginkit";
        configuration.arguments = std::move(arguments);
        auto environment = foundation::Process::currentEnvironment();
        // The override in `paths` belongs to this process; the tool learns of the root through its
        // environment.
        environment["MARIVOLT_SYSTEM_ROOT"] = foundation::Paths::systemRoot().string();
        configuration.environment = environment;
        return foundation::Process::run(configuration);
    }
};

TEST_F(PlugInToolTest, AddsListsAndRemovesPlugIns) {
    auto ours = makeExtension("Ours", "com.pelwarn.Marivolt.WallpaperExtension", "com.apple.wallpaper");
    auto other = makeExtension("Other", "com.other.Share", "com.apple.share-services");
    EXPECT_EQ(tool({"-a", ours.string()}).termination.status, 0);
    EXPECT_EQ(tool({"-a", other.string()}).termination.status, 0);

    auto listing = tool({"-m", "-v", "-p", "com.apple.wallpaper"});
    const auto plugIns = host::PlugInRegistry().plugIns();
    // Both plug-ins must be registered, although the listing above asked for one extension point.
    // Index 0 is taken to be the one added first.
    ASSERT_EQ(plugIns.size(), 2u);
    // Comparing the whole output also shows that the share extension is left out by `-p`.
    EXPECT_EQ(listing.output, host::PlugInRegistry::listingLine(plugIns[0], true) + "\n");
    EXPECT_TRUE(listing.output.starts_with("+    com.pelwarn.Marivolt.WallpaperExtension(1.2)\t"));
    EXPECT_TRUE(listing.output.ends_with(std::string("\t").append(ours.string()).append("\n")));

    // Removal takes the bundle's path, as adding does, not its identifier.
    EXPECT_EQ(tool({"-r", ours.string()}).termination.status, 0);
    EXPECT_EQ(tool({"-m", "-v", "-p", "com.apple.wallpaper"}).output, "");
}

TEST_F(PlugInToolTest, RefusesWhatIsNotAPlugIn) {
    auto result = tool({"-a", (temporary.path() / "missing.appex").string()});
    EXPECT_EQ(result.termination.status, 1);
    EXPECT_NE(result.error.find("no Contents/Info.plist"), std::string::npos);
    EXPECT_EQ(tool({"-x"}).termination.status, 64);
}

} // namespace
