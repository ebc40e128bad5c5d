#pragma once

// The built wallpaper agent on an X server of a test's own (Xvfb, 640 x 360), in a private home,
// data, cache, configuration and runtime folder under the test's folder, never the desktop the
// tests were started from. A test writes the configuration into `suiteFile()` (the agent's
// application-group suite, as the player manager writes it), starts the agent and reads the root
// window back as a grid of colours.

#include "Marivolt/PlayerManager/PlayerArrangement.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/host/tests/XvfbServer.hpp"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace marivolt::testing {

// One sample of a screenshot, channels 0-255.
struct Pixel {
    double r = 0;
    double g = 0;
    double b = 0;
    double grey() const { return (r + g + b) / 3.0; }
};

// The root window sampled in a grid of `columns` x `rows`, row by row from the top; empty when
// the screenshot could not be read.
struct Screenshot {
    static constexpr int columns = 64;
    static constexpr int rows = 36;
    std::vector<Pixel> samples;

    bool empty() const { return samples.empty(); }
    const Pixel& at(int column, int row) const { return samples[std::size_t(row * columns + column)]; }

    // The mean of each channel.
    Pixel mean() const {
        Pixel sum;
        for (const auto& p : samples) {
            sum.r += p.r;
            sum.g += p.g;
            sum.b += p.b;
        }
        const double n = samples.empty() ? 1.0 : double(samples.size());
        return {sum.r / n, sum.g / n, sum.b / n};
    }
    double meanGrey() const { return mean().grey(); }
    // The mean difference of grey levels, sample by sample.
    double differenceFrom(const Screenshot& other) const {
        double sum = 0;
        const std::size_t n = std::min(samples.size(), other.samples.size());
        for (std::size_t i = 0; i < n; ++i)
            sum += std::abs(samples[i].grey() - other.samples[i].grey());
        return n == 0 ? 0 : sum / double(n);
    }
};

class AgentOnXvfb {
public:
    static constexpr int width = 640;
    static constexpr int height = 360;

    static std::filesystem::path builtApp() {
        return std::filesystem::path(MARIVOLT_BINARY_DIR) / "Marivolt.app";
    }
    static std::filesystem::path builtAgent() {
        return builtApp() / "Contents" / "Resources" / "MarivoltWallpaper.app" / "Contents" / "MacOS" /
               "MarivoltWallpaper";
    }
    // Why the agent cannot run here (empty when it can): a test skips on this.
    static std::string missingTool() {
        for (const char* tool : {"/usr/bin/Xvfb"})
            if (::access(tool, X_OK) != 0)
                return std::string(tool) + " is not installed (scripts/setup installs it)";
        return "";
    }

    // Starts the server at once; `folder` holds the agent's private folders and its log.
    explicit AgentOnXvfb(std::filesystem::path folder) : folder_(std::move(folder)) {
        for (const char* name : {"home", "data", "cache", "config", "run", "system"})
            std::filesystem::create_directories(folder_ / name);
        std::filesystem::permissions(folder_ / "run", std::filesystem::perms::owner_all);
        std::filesystem::create_directories(suiteFile().parent_path());
    }
    ~AgentOnXvfb() { stopAgent(); }
    AgentOnXvfb(const AgentOnXvfb&) = delete;
    AgentOnXvfb& operator=(const AgentOnXvfb&) = delete;

    // Whether the server answers a client.
    bool serverReady() const { return server_.isReady(); }
    const std::string& display() const { return server_.name(); }

    // The agent's application-group suite file as it finds it under its data folder.
    std::filesystem::path suiteFile() const {
        const std::string id(platform::foundation::UserDefaults::appGroupIdentifier);
        return folder_ / "data" / "Marivolt" / "GroupContainers" / id / "Library" / "Preferences" /
               (id + ".plist");
    }
    // The server's one screen as the player manager of the application sees it.
    std::vector<ScreenRef> screens() const {
        auto screen = std::make_shared<DisplayScreen>();
        screen->uuid = platform::foundation::UUID();
        screen->localizedName = "Xvfb";
        screen->width = width;
        screen->height = height;
        return {screen};
    }

    void startAgent() {
        using platform::foundation::Process;
        using platform::foundation::ProcessStream;
        const int fd = ::open(logFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Process::Configuration configuration;
        configuration.executable = builtAgent();
        configuration.environment = environment();
        configuration.standardOutput = ProcessStream::null();
        configuration.standardError = ProcessStream::descriptor(fd);
        agent_.emplace(Process::start(configuration));
        ::close(fd);
    }
    bool agentRunning() { return agent_ && agent_->isRunning(); }
    void stopAgent() {
        if (agent_) {
            agent_->terminate();
            agent_->wait();
            agent_.reset();
        }
    }
    // What the agent wrote to its standard error.
    std::string log() const {
        std::ifstream in(logFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    Screenshot screenshot() const {
        const auto pixels = server_.screenshot(); // BGRX rows
        Screenshot shot;
        if (pixels.size() < std::size_t(width) * height * 4)
            return shot;
        const std::size_t bytesPerLine = pixels.size() / height;
        for (int row = 0; row < Screenshot::rows; ++row)
            for (int column = 0; column < Screenshot::columns; ++column) {
                const std::size_t x = std::size_t(2 * column + 1) * width / (2 * Screenshot::columns);
                const std::size_t y = std::size_t(2 * row + 1) * height / (2 * Screenshot::rows);
                const auto* p = pixels.data() + y * bytesPerLine + 4 * x;
                shot.samples.push_back({double(p[2]), double(p[1]), double(p[0])});
            }
        return shot;
    }

private:
    std::filesystem::path logFile() const { return folder_ / "agent.log"; }

    std::map<std::string, std::string> environment() const {
        auto env = platform::foundation::Process::currentEnvironment();
        env["HOME"] = (folder_ / "home").string();
        env["XDG_DATA_HOME"] = (folder_ / "data").string();
        env["XDG_CACHE_HOME"] = (folder_ / "cache").string();
        env["XDG_CONFIG_HOME"] = (folder_ / "config").string();
        env["MARIVOLT_RUNTIME_DIR"] = (folder_ / "run").string();
        env["MARIVOLT_SYSTEM_ROOT"] = (folder_ / "system").string();
        env["MARIVOLT_JOURNAL_SOCKET"] = (folder_ / "no-journal").string();
        env["MARIVOLT_URL_OPENER"] = "/bin/true";
        // Only the private server's session: never the desktop the tests were started from.
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (folder_ / "no-bus").string();
        env["QT_QPA_PLATFORM"] = "xcb";
        env["DISPLAY"] = display();
        for (const char* name : {"XDG_CURRENT_DESKTOP", "WAYLAND_DISPLAY", "MARIVOLT_DESKTOP_PICTURE_TOOL",
                                 "MARIVOLT_OS_VERSION", "XAUTHORITY"})
            env.erase(name);
        return env;
    }

    std::filesystem::path folder_;
    platform::host::testing::XServer server_;
    std::optional<platform::foundation::Process> agent_;
};

} // namespace marivolt::testing
