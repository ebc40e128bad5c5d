// The built extension bundle hosted by the simulated wallpaper service on an X server of the
// test's own: registered as a plug-in for "com.apple.wallpaper", chosen for the display, it shows
// the display's still, publishes the display as held, and its settings view models list
// "Marivolt" with its thumbnail file in the settings application.
#include "MarivoltWallpaperExtension/ExtensionNames.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/host/ExtensionProcess.hpp"
#include "Platform/host/HostInstallation.hpp"
#include "Platform/host/PlugInRegistry.hpp"
#include "Platform/host/SystemSettingsStore.hpp"
#include "Platform/host/WallpaperServiceState.hpp"
#include "Platform/host/tests/HostTestSupport.hpp"
#include "Platform/host/tests/XvfbServer.hpp"

#include <chrono>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace host = platform::host;
namespace fnd = platform::foundation;
using fnd::Json;

constexpr const char* kProvider = "com.pelwarn.Marivolt.WallpaperExtension";

class ExtensionHostedTest : public host::testing::HostFixture {
protected:
    void SetUp() override {
        if (x.name().empty()) {
            GTEST_SKIP() << "no Xvfb";
        }
        ASSERT_TRUE(x.isReady());
        host::HostInstallation::install(tools);
        bundle = fnd::Paths::systemPath(
            "/Applications/Marivolt.app/Contents/Extensions/MarivoltWallpaperExtension.appex");
        fs::create_directories(bundle.parent_path());
        fs::copy(MARIVOLT_EXTENSION_BUNDLE, bundle, fs::copy_options::recursive);
        host::PlugInRegistry().add(bundle);
    }
    void TearDown() override {
        if (service) {
            service->terminate();
            service->waitFor(std::chrono::seconds(10));
        }
    }
    static bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }
    static Json desktop() {
        try {
            const auto all = fnd::parseJson(fnd::readFile(host::WallpaperServiceState::statusPath()));
            for (const auto& entry : all.value("displays", Json::array())) {
                if (entry.value("surface", "") == "desktop") {
                    return entry;
                }
            }
        } catch (const std::exception&) {
        }
        return Json::object();
    }
    std::array<int, 3> middlePixel() const {
        const auto pixels = x.screenshot();
        if (pixels.size() < 640 * 360 * 4) {
            return {-1, -1, -1};
        }
        const std::size_t at = (180 * 640 + 320) * 4;
        return {pixels[at + 2], pixels[at + 1], pixels[at + 0]};
    }

    host::testing::XServer x;
    fs::path bundle;
    std::optional<fnd::Process> service;
};

TEST_F(ExtensionHostedTest, ShowsTheStillHoldsTheDisplayAndListsMarivoltInTheSettings) {
    auto env = environment();
    env["DISPLAY"] = x.name();
    env.erase("QT_QPA_PLATFORM");
    env.erase("WAYLAND_DISPLAY");
    fnd::Process::Configuration configuration;
    configuration.executable = host::wallpaperServiceExecutable();
    configuration.environment = env;
    configuration.standardOutput = fnd::ProcessStream::null();
    service.emplace(fnd::Process::start(configuration));
    ASSERT_TRUE(waitFor([&] { return !desktop().value("display", "").empty(); }));
    const auto uuid = desktop().value("display", "");
    const auto displayID = desktop().value("displayID", 0u);

    // The programs of the simulated system find the group containers under their data home.
    fnd::Paths::setOverride(fnd::Paths::Folder::GroupContainers,
                            fnd::Paths::applicationSupport() / "Marivolt" / "GroupContainers");
    // The agent's still of the display: one colour.
    const auto stills = fnd::Paths::groupContainer(marivolt::extension::applicationGroupIdentifier()) /
                        "Library/Caches/WallpaperStills";
    fs::create_directories(stills);
    platform::graphics::Image still(64, 36, platform::graphics::PixelFormat::BGRA8Premultiplied);
    for (int y = 0; y < still.height(); ++y) {
        auto* row = still.mutableRow(y);
        for (int i = 0; i < still.width(); ++i) {
            row[i * 4 + 0] = 200; // blue
            row[i * 4 + 1] = 40;
            row[i * 4 + 2] = 10;
            row[i * 4 + 3] = 255;
        }
    }
    const auto jpeg = platform::graphics::encodeJPEG(still, 0.95);
    fnd::writeFileAtomically(stills / ("display-" + std::to_string(displayID) + ".jpg"), fnd::Data(jpeg));

    host::SystemSettingsStore::chooseExtension(uuid, kProvider);
    ASSERT_TRUE(waitFor([&] {
        const auto entry = desktop();
        return entry.contains("extension") && entry["extension"].value("state", "") == "shown";
    })) << desktop().dump();
    ASSERT_TRUE(waitFor(
        [&] {
            const auto p = middlePixel();
            return std::abs(p[0] - 10) <= 12 && std::abs(p[1] - 40) <= 12 && std::abs(p[2] - 200) <= 12;
        },
        10))
        << middlePixel()[0] << "," << middlePixel()[1] << "," << middlePixel()[2];

    fnd::UserDefaults suite(marivolt::extension::applicationGroupIdentifier());
    ASSERT_TRUE(waitFor([&] {
        const auto held = suite.array("wallpaperExtensionHeldDisplays");
        return held && held->size() == 1 && held->front().integer() == std::int64_t(displayID);
    }));

    const auto listed = host({"settings", "list"});
    ASSERT_EQ(listed.termination.status, 0) << listed.output;
    const std::string prefix =
        std::string(kProvider) +
        " pane=desktop group=marivolt-group sort=com.apple.wallpaper.aerials order=-50 "
        "name=Marivolt thumbnail=";
    ASSERT_EQ(listed.output.rfind(prefix, 0), 0u) << listed.output;
    const auto line = listed.output.substr(0, listed.output.find('\n'));
    const fs::path thumbnail = line.substr(prefix.size());
    EXPECT_TRUE(thumbnail.filename().string().starts_with("marivolt-thumbnail-")) << thumbnail;
    EXPECT_TRUE(fs::exists(thumbnail)) << thumbnail;
    EXPECT_NE(listed.output.find(" pane=screenSaver group=marivolt-group"), std::string::npos)
        << listed.output;
}

} // namespace
