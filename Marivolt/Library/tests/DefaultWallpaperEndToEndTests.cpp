// The built default wallpaper, seeded into a library and played through it, on the real agent:
// the configuration that play writes goes to the agent's application-group suite, the agent runs
// on an X server of the test's own, and screenshots of that server show the wallpaper moving.
#include "LibraryFixtures.hpp"

#include "Marivolt/Library/BundledDefaultMarivoltSeeder.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace marivolt::testing {
namespace {

using namespace std::chrono_literals;
using platform::foundation::Process;
using platform::foundation::ProcessStream;
using platform::foundation::UserDefaults;

const fs::path builtApp = fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app";
const fs::path builtAgent = builtApp / "Contents" / "Resources" / "MarivoltWallpaper.app" / "Contents" /
                            "MacOS" / "MarivoltWallpaper";

// The grey level of a screenshot in a 64 x 36 grid, from the X dump format of the root window
// (24-bit depth, 32 bits a pixel); empty when the dump does not read.
std::vector<double> grid(const std::string& dump) {
    auto field = [&dump](int index) -> std::uint32_t {
        const auto* p = reinterpret_cast<const unsigned char*>(dump.data()) + 4 * index;
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    };
    if (dump.size() < 100)
        return {};
    const std::uint32_t headerSize = field(0), width = field(4), height = field(5), bitsPerPixel = field(11),
                        bytesPerLine = field(12), colours = field(19);
    const std::size_t start = headerSize + std::size_t(colours) * 12;
    if (bitsPerPixel != 32 || width == 0 || height == 0 ||
        dump.size() < start + std::size_t(bytesPerLine) * height)
        return {};
    std::vector<double> out;
    for (int gy = 0; gy < 36; ++gy)
        for (int gx = 0; gx < 64; ++gx) {
            const std::size_t x = (2 * gx + 1) * width / 128, y = (2 * gy + 1) * height / 72;
            const auto* pixel =
                reinterpret_cast<const unsigned char*>(dump.data()) + start + y * bytesPerLine + 4 * x;
            out.push_back((pixel[0] + pixel[1] + pixel[2]) / 3.0);
        }
    return out;
}

double meanDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += std::abs(a[i] - b[i]);
    return a.empty() ? 0 : sum / double(a.size());
}

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / double(values.size());
}

class DefaultWallpaperEndToEndTest : public LibraryFolderTest {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xwd"})
            if (::access(tool, X_OK) != 0)
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
        ASSERT_TRUE(fs::exists(builtAgent)) << "the agent is built with the tests";
        for (const char* folder : {"home", "data", "cache", "config", "run", "system"})
            fs::create_directories(temporary_ / "child" / folder);
        fs::permissions(temporary_ / "child" / "run", fs::perms::owner_all);
    }
    void TearDown() override {
        if (agent_) {
            agent_->terminate();
            agent_->wait();
        }
        if (server_) {
            server_->terminate();
            server_->wait();
        }
    }

    fs::path child(const char* folder) const { return temporary_ / "child" / folder; }

    // The agent's application-group suite file as it finds it under its data folder.
    fs::path suiteFile() const {
        const std::string id(UserDefaults::appGroupIdentifier);
        return child("data") / "Marivolt" / "GroupContainers" / id / "Library" / "Preferences" /
               (id + ".plist");
    }

    std::string startServer() {
        Process::Configuration configuration;
        configuration.executable = "/usr/bin/Xvfb";
        configuration.arguments = {"-displayfd", "1", "-screen", "0", "640x360x24", "-nolisten", "tcp"};
        configuration.standardOutput = ProcessStream::pipe();
        configuration.standardError = ProcessStream::null();
        server_.emplace(Process::start(configuration));
        std::string number;
        for (int waited = 0; waited < 100 && number.find('\n') == std::string::npos; ++waited) {
            pollfd ready{server_->outputFd(), POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0) {
                char buffer[32];
                const auto count = ::read(server_->outputFd(), buffer, sizeof buffer);
                if (count <= 0)
                    break;
                number.append(buffer, std::size_t(count));
            }
        }
        if (number.find('\n') == std::string::npos)
            return "";
        return ":" + number.substr(0, number.find('\n'));
    }

    std::map<std::string, std::string> environment(const std::string& display) const {
        auto env = Process::currentEnvironment();
        env["HOME"] = child("home").string();
        env["XDG_DATA_HOME"] = child("data").string();
        env["XDG_CACHE_HOME"] = child("cache").string();
        env["XDG_CONFIG_HOME"] = child("config").string();
        env["MARIVOLT_RUNTIME_DIR"] = child("run").string();
        env["MARIVOLT_SYSTEM_ROOT"] = child("system").string();
        env["MARIVOLT_JOURNAL_SOCKET"] = (temporary_ / "no-journal").string();
        env["MARIVOLT_URL_OPENER"] = "/bin/true";
        // Only the private server's session: never the desktop the tests were started from.
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (temporary_ / "no-bus").string();
        env["QT_QPA_PLATFORM"] = "xcb";
        env["DISPLAY"] = display;
        for (const char* name : {"XDG_CURRENT_DESKTOP", "WAYLAND_DISPLAY", "MARIVOLT_DESKTOP_PICTURE_TOOL",
                                 "MARIVOLT_OS_VERSION", "XAUTHORITY"})
            env.erase(name);
        return env;
    }

    std::vector<double> screenshot(const std::string& display) {
        Process::Configuration configuration;
        configuration.executable = "/usr/bin/xwd";
        configuration.arguments = {"-root", "-silent", "-display", display};
        return grid(Process::run(configuration).output);
    }

    std::optional<Process> server_;
    std::optional<Process> agent_;
};

TEST_F(DefaultWallpaperEndToEndTest, TheSeededDefaultWallpaperPlaysOnTheRealAgent) {
    // The seeder reads the built resources; play writes the configuration into the agent's suite.
    fs::create_directories(temporary_ / "Marivolt.app" / "Contents" / "Resources");
    fs::create_directory_symlink(builtApp / "Contents" / "Resources" / "petals",
                                 temporary_ / "Marivolt.app" / "Contents" / "Resources" / "petals");
    UserDefaults standard{"end-to-end", temporary_ / "standard.plist"};
    AppPreferences preferences{standard};
    BundledDefaultMarivoltSeeder(*library_, &preferences).seed();
    auto wallpaper = library_->fetchMarivolt(Library::defaultMarivoltIdentifier);
    ASSERT_TRUE(wallpaper);

    const std::string display = startServer();
    ASSERT_FALSE(display.empty()) << "Xvfb did not report its display";
    const auto before = screenshot(display);
    ASSERT_FALSE(before.empty());

    fs::create_directories(suiteFile().parent_path());
    auto screen = std::make_shared<DisplayScreen>();
    screen->uuid = platform::foundation::UUID();
    screen->localizedName = "Xvfb";
    screen->width = 640;
    screen->height = 360;
    std::vector<ScreenRef> screens{screen};
    {
        PlaybackStore store{UserDefaults("end-to-end.group", suiteFile())};
        auto manager = PlayerManager::make(store, false, [&screens] { return screens; });
        library_->play(*wallpaper, std::nullopt, std::nullopt, std::nullopt, manager, false);
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    ASSERT_TRUE(fs::exists(suiteFile()));

    const fs::path log = temporary_ / "agent.log";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Process::Configuration configuration;
    configuration.executable = builtAgent;
    configuration.environment = environment(display);
    configuration.standardOutput = ProcessStream::null();
    configuration.standardError = ProcessStream::descriptor(fd);
    agent_.emplace(Process::start(configuration));
    ::close(fd);

    // The slow drift of colour: two screenshots a second apart, both showing the wallpaper (not
    // the empty black root window), differ.
    double moved = 0, level = 0;
    const auto deadline = std::chrono::steady_clock::now() + 25s;
    while (std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(agent_->isRunning()) << read(log);
        const auto first = screenshot(display);
        std::this_thread::sleep_for(1s);
        const auto second = screenshot(display);
        moved = meanDifference(first, second);
        level = std::min(mean(first), mean(second));
        if (moved > 0.5 && level > 10 && meanDifference(before, first) > 10)
            break;
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_GT(moved, 0.5) << "the wallpaper does not move on screen\n" << read(log);
    EXPECT_GT(level, 10) << "the screen stays dark\n" << read(log);
}

} // namespace
} // namespace marivolt::testing
