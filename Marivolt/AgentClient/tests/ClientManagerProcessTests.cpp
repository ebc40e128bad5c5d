// The client manager with the real agent: the manager runs in a small program placed in the
// Contents/MacOS folder of a test application whose resources carry a copy of the built agent and
// whose Contents/Library/LaunchAgents carry the two job lists; the job registry, the launchctl
// stand-in and every folder live in the test's temporary folder. Each test gives its agent an
// identifier of its own, so no other test's agent is ever listed (or retired) here.
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/services/JobRegistry.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace marivolt::testing {
namespace {

namespace fs = std::filesystem;
using platform::foundation::Process;
using platform::foundation::ProcessStream;
using platform::foundation::PropertyList;
using platform::foundation::UserDefaults;
using namespace std::chrono_literals;

const fs::path builtApp = fs::path(MARIVOLT_BINARY_DIR) / "Marivolt.app";
const fs::path builtAgent = builtApp / "Contents" / "Resources" / "MarivoltWallpaper.app";
const fs::path hostProgram = fs::path(MARIVOLT_TEST_HELPER_DIR) / "agent_client_host";
const fs::path launchctlTool = fs::path(MARIVOLT_HOST_TOOLS_DIR) / "launchctl";

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writePlist(const fs::path& path, const PropertyList& plist) {
    fs::create_directories(path.parent_path());
    platform::foundation::writeFileAtomically(
        path, platform::foundation::writePropertyList(plist, platform::foundation::PropertyListFormat::XML));
}

PropertyList readPlist(const fs::path& path) {
    return platform::foundation::readPropertyList(platform::foundation::readFile(path));
}

// A pidfd of a process, to watch it and end it without ever reaching a process that reused its pid.
class ProcessWatch {
public:
    explicit ProcessWatch(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~ProcessWatch() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;
    bool valid() const { return fd_ >= 0; }
    bool hasExited(std::chrono::milliseconds wait = 0ms) const {
        pollfd p{fd_, POLLIN, 0};
        return fd_ < 0 || ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
    }
    void kill() const {
        if (fd_ >= 0)
            ::syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0);
    }

private:
    int fd_;
};

// The manager's program, driven through its standard input and output.
class Host {
public:
    Host(Process process, fs::path log) : process_(std::move(process)), log_(std::move(log)) {}

    std::string ask(const std::string& command) {
        process_.writeInput(command + "\n");
        for (;;) {
            auto line = readLine(20s);
            if (!line)
                return "";
            if (line->rfind("alert ", 0) == 0) {
                alerts.push_back(line->substr(6));
                continue;
            }
            return *line;
        }
    }
    std::string status() { return ask("status"); }
    bool statusHas(const std::string& part) { return status().find(part) != std::string::npos; }

    // Runs the pass on: the manual clock goes on in 100 ms steps, with real time in between for
    // the agents to come up or go (at most `steps` steps, fewer than any of the pass's limits).
    bool settle(int steps = 40) {
        for (int step = 0; step < steps; ++step) {
            if (statusHas("launching=0 completed=1"))
                return true;
            std::this_thread::sleep_for(60ms);
            ask("advance 100");
        }
        return statusHas("launching=0 completed=1");
    }
    // Waits (real time, the clock standing) for the status to show `part`: the pass's last listing
    // runs on the thread pool, so its end comes a moment after the step that ends its waits.
    bool waitForStatus(const std::string& part, std::chrono::seconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (statusHas(part))
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return statusHas(part);
    }
    // Waits (real time) for a log line.
    bool waitForLog(const std::string& text, std::chrono::seconds limit = 15s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::string log() const { return readText(log_); }
    void quit() {
        process_.writeInput("quit\n");
        process_.closeInput();
        if (!process_.waitFor(20s)) {
            process_.kill();
            process_.wait();
        }
    }
    Process& process() { return process_; }

    std::vector<std::string> alerts;

private:
    std::optional<std::string> readLine(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return std::nullopt;
            pollfd p{process_.outputFd(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[512];
            const ssize_t n = ::read(process_.outputFd(), chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    Process process_;
    fs::path log_;
    std::string buffer_;
};

class ClientManagerProcessTest : public ::testing::Test {
protected:
    platform::foundation::TemporaryDirectory temp{"client-manager-process"};
    std::string identifier;
    std::vector<std::unique_ptr<ProcessWatch>> watched; // every process the test must not leave behind
    std::vector<Process> children;

    void SetUp() override {
        ASSERT_TRUE(fs::exists(builtAgent / "Contents" / "MacOS" / "MarivoltWallpaper"))
            << "built with the tests";
        ASSERT_TRUE(fs::exists(hostProgram));
        ASSERT_TRUE(fs::exists(launchctlTool));
        for (auto folder : {"home", "data", "cache", "config", "run", "root"})
            fs::create_directories(temp / folder);
        fs::permissions(temp / "run", fs::perms::owner_all);
        static std::atomic<int> counter{0};
        identifier = "com.pelwarn.Marivolt.WallpaperTest" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter++);
    }

    void TearDown() override {
        for (auto& child : children) {
            child.terminate();
            if (!child.waitFor(5s)) {
                child.kill();
                child.wait();
            }
        }
        // Jobs the launcher started outlive their manager: boot them out as the user would, and
        // make sure nothing is left.
        launchctl({"bootout", domainTarget()});
        for (auto& watch : watched) {
            if (!watch->hasExited(5s))
                watch->kill();
            EXPECT_TRUE(watch->hasExited(5s));
        }
    }

    std::string label() const { return identifier + ".agent"; }
    std::string domainTarget() const { return "gui/" + std::to_string(::getuid()) + "/" + label(); }

    std::map<std::string, std::string> environment() const {
        auto env = Process::currentEnvironment();
        env["HOME"] = (temp / "home").string();
        env["XDG_DATA_HOME"] = (temp / "data").string();
        env["XDG_CACHE_HOME"] = (temp / "cache").string();
        env["XDG_CONFIG_HOME"] = (temp / "config").string();
        env["MARIVOLT_RUNTIME_DIR"] = (temp / "run").string();
        env["MARIVOLT_SYSTEM_ROOT"] = (temp / "root").string();
        env["MARIVOLT_JOURNAL_SOCKET"] = (temp / "no-journal").string(); // log lines go to standard error
        env["MARIVOLT_URL_OPENER"] = "/bin/true";
        env["MARIVOLT_LAUNCHCTL"] = launchctlTool.string();
        env["QT_QPA_PLATFORM"] = "offscreen";
        env.erase("MARIVOLT_OS_VERSION");
        env.erase("DISPLAY");
        env.erase("WAYLAND_DISPLAY");
        return env;
    }

    UserDefaults sharedSuite() const {
        std::string id(UserDefaults::appGroupIdentifier);
        return UserDefaults(id, temp / "data" / "Marivolt" / "GroupContainers" / id / "Library" /
                                    "Preferences" / (id + ".plist"));
    }

    // A test application: the manager's program as its main executable, a copy of the built agent
    // (with this test's identifier) in its resources, the two job lists, and optionally the
    // placeholder extension the renderer looks for.
    fs::path makeApplication(const std::string& folder, bool withExtension = false) {
        const auto app = temp / folder / "Marivolt.app";
        fs::create_directories(app / "Contents" / "MacOS");
        fs::copy_file(hostProgram, app / "Contents" / "MacOS" / "Marivolt");
        writePlist(app / "Contents" / "Info.plist",
                   PropertyList(PropertyList::Dictionary{{"CFBundleIdentifier", "com.pelwarn.Marivolt"},
                                                         {"CFBundleExecutable", "Marivolt"},
                                                         {"CFBundleVersion", "1"}}));
        const auto agent = app / "Contents" / "Resources" / "MarivoltWallpaper.app";
        fs::create_directories(agent / "Contents" / "MacOS");
        fs::copy_file(builtAgent / "Contents" / "MacOS" / "MarivoltWallpaper",
                      agent / "Contents" / "MacOS" / "MarivoltWallpaper");
        auto info = readPlist(builtAgent / "Contents" / "Info.plist");
        (*info.dictionary())["CFBundleIdentifier"] = identifier;
        writePlist(agent / "Contents" / "Info.plist", info);
        for (const std::string job : {"agent", "renderer"}) {
            auto plist = readPlist(builtApp / "Contents" / "Library" / "LaunchAgents" /
                                   ("com.pelwarn.Marivolt.Wallpaper." + job + ".plist"));
            auto& dictionary = *plist.dictionary();
            dictionary["Label"] = identifier + "." + job;
            if (job == "agent")
                dictionary["MachServices"] = PropertyList::Dictionary{{identifier + ".agent", true}};
            writePlist(app / "Contents" / "Library" / "LaunchAgents" / (identifier + "." + job + ".plist"),
                       plist);
        }
        if (withExtension) {
            // An extension with code of its own, so the renderer can read its designated requirement.
            auto extension = app / "Contents" / "Extensions" / "MarivoltWallpaperExtension.appex";
            fs::create_directories(extension / "Contents" / "MacOS");
            fs::copy_file("/bin/true", extension / "Contents" / "MacOS" / "MarivoltWallpaperExtension");
            writePlist(extension / "Contents" / "Info.plist",
                       PropertyList(PropertyList::Dictionary{
                           {"CFBundleIdentifier", "com.pelwarn.Marivolt.WallpaperExtension"},
                           {"CFBundleExecutable", "MarivoltWallpaperExtension"}}));
        }
        return app;
    }

    Host startHost(const fs::path& app, const std::string& name) {
        const auto log = temp / (name + ".log");
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Process::Configuration configuration;
        configuration.executable = app / "Contents" / "MacOS" / "Marivolt";
        configuration.environment = environment();
        configuration.standardInput = ProcessStream::pipe();
        configuration.standardOutput = ProcessStream::pipe();
        configuration.standardError = ProcessStream::descriptor(fd);
        auto process = Process::start(configuration);
        ::close(fd);
        return Host(std::move(process), log);
    }

    // An agent (or any program) started by the test itself; ended at the end of the test.
    Process& startProgram(const fs::path& executable, std::vector<std::string> arguments,
                          const std::string& name) {
        const auto log = temp / (name + ".log");
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = std::move(arguments);
        configuration.environment = environment();
        configuration.standardError = ProcessStream::descriptor(fd);
        configuration.standardOutput = ProcessStream::null();
        children.push_back(Process::start(configuration));
        ::close(fd);
        return children.back();
    }

    std::optional<int> launchctl(std::vector<std::string> arguments) const {
        Process::Configuration configuration;
        configuration.executable = launchctlTool;
        configuration.arguments = std::move(arguments);
        configuration.environment = environment();
        auto result = Process::run(configuration);
        if (result.termination.reason != platform::foundation::ProcessTermination::Reason::Exit)
            return std::nullopt;
        return result.termination.status;
    }

    platform::services::JobRegistry registry() const {
        return platform::services::JobRegistry(temp / "root" / "var" / "db" / "marivolt-launchd");
    }

    static std::optional<pid_t> loggedPid(const std::string& log, const std::string& prefix) {
        std::smatch match;
        if (std::regex_search(log, match, std::regex(prefix + "([0-9]+)")))
            return static_cast<pid_t>(std::stol(match[1]));
        return std::nullopt;
    }

    static bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return condition();
    }
};

// With no agent the job is registered and the readiness call launches it; the agent outlives the
// manager, the next manager reuses it without touching the registration, and when it goes while
// playing on the classic path, playback stops in the shared configuration.
TEST_F(ClientManagerProcessTest, AnAgentStartedOnDemandOutlivesItsManagerAndIsReused) {
    const auto app = makeApplication("Apps");
    auto first = startHost(app, "first");
    ASSERT_TRUE(first.settle()) << first.log();
    EXPECT_TRUE(first.statusHas("running=1")) << first.log();
    const auto pid = loggedPid(first.log(), "Wallpaper agent ready: ");
    ASSERT_TRUE(pid) << first.log();
    watched.push_back(std::make_unique<ProcessWatch>(*pid));
    ASSERT_TRUE(watched.back()->valid());
    EXPECT_NE(first.log().find("Registering " + label() + ": status not registered, no earlier registration"),
              std::string::npos)
        << first.log();
    EXPECT_EQ(registry().status(label()), platform::services::ServiceStatus::enabled);
    auto recorded = registry().runningProcess(label());
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->pid, *pid) << "the launcher records the job's process";
    EXPECT_TRUE(first.alerts.empty());

    first.quit();
    EXPECT_FALSE(watched.back()->hasExited(300ms)) << "the agent keeps running after its manager";

    auto second = startHost(app, "second");
    ASSERT_TRUE(second.settle()) << second.log();
    EXPECT_NE(second.log().find("Reusing wallpaper client " + std::to_string(*pid)), std::string::npos)
        << second.log();
    EXPECT_EQ(second.log().find("Registering"), std::string::npos) << "the registration is left alone";
    EXPECT_TRUE(second.statusHas("running=1"));

    EXPECT_EQ(second.ask("play"), "ok");
    ASSERT_TRUE(second.statusHas("state=playing"));
    // The user boots the job out: the agent ends, and the manager stops playback.
    EXPECT_EQ(launchctl({"bootout", domainTarget()}), 0);
    EXPECT_TRUE(watched.back()->hasExited(10s));
    EXPECT_TRUE(second.waitForLog("Wallpaper client quit; stopping playback")) << second.log();
    EXPECT_TRUE(waitFor([&] { return second.statusHas("running=0 launching=0 completed=1 state=stopped"); }));
    EXPECT_EQ(PlaybackStore(sharedSuite()).configuration().playbackState, PlaybackState::stopped);
    second.quit();
}

// An agent of an older copy of the application elsewhere on disk is asked, alone, to quit; it
// obeys the newer application, and the pass then starts the agent of this copy. A program that
// ignores the request (in a bundle with the agent's identifier) fails the pass after 5 s of the
// manual clock, with the alert on the classic path only.
TEST_F(ClientManagerProcessTest, OutdatedAgentsAreRetiredAndOneThatIgnoresItFailsThePass) {
    const auto app = makeApplication("Apps");
    const auto older = makeApplication("Old");
    auto& old = startProgram(older / "Contents" / "Resources" / "MarivoltWallpaper.app" / "Contents" /
                                 "MacOS" / "MarivoltWallpaper",
                             {"--wallpaper-agent"}, "old");
    const pid_t oldPid = old.pid();
    ASSERT_TRUE(waitFor([&] { return readText(temp / "old.log").find("launched.") != std::string::npos; }))
        << readText(temp / "old.log");

    auto host = startHost(app, "retire");
    ASSERT_TRUE(
        host.waitForLog("Waiting for outdated wallpaper clients to exit: " + std::to_string(oldPid) + "\n") ||
        host.waitForLog("Waiting for outdated wallpaper clients to exit: " + std::to_string(oldPid)))
        << host.log();
    const auto waiting = host.log().find("Waiting for outdated wallpaper clients to exit: ");
    const auto lineEnd = host.log().find('\n', waiting);
    EXPECT_EQ(host.log().substr(waiting, lineEnd - waiting),
              "Waiting for outdated wallpaper clients to exit: " + std::to_string(oldPid))
        << "only the older copy's agent is posted";
    // The old agent takes the newer application's request.
    auto end = old.waitFor(10s);
    ASSERT_TRUE(end) << readText(temp / "old.log");
    EXPECT_EQ(end->status, 0);
    EXPECT_NE(readText(temp / "old.log").find("Terminating client on request by main app"),
              std::string::npos);
    ASSERT_TRUE(host.settle()) << host.log();
    const auto pid = loggedPid(host.log(), "Wallpaper agent ready: ");
    ASSERT_TRUE(pid) << host.log();
    watched.push_back(std::make_unique<ProcessWatch>(*pid));
    EXPECT_NE(*pid, oldPid);
    EXPECT_TRUE(host.statusHas("running=1"));
    host.quit();
    EXPECT_EQ(launchctl({"bootout", domainTarget()}), 0);
    EXPECT_TRUE(watched.back()->hasExited(10s));

    // A stand-in that ignores the request: a plain program as the main executable of a bundle with
    // the agent's identifier.
    const auto stubborn = temp / "Stubborn" / "MarivoltWallpaper.app";
    fs::create_directories(stubborn / "Contents" / "MacOS");
    fs::copy_file("/bin/sleep", stubborn / "Contents" / "MacOS" / "MarivoltWallpaper");
    writePlist(stubborn / "Contents" / "Info.plist",
               PropertyList(PropertyList::Dictionary{{"CFBundleIdentifier", identifier},
                                                     {"CFBundleExecutable", "MarivoltWallpaper"},
                                                     {"LSUIElement", true}}));
    const pid_t stubbornPid =
        startProgram(stubborn / "Contents" / "MacOS" / "MarivoltWallpaper", {"60"}, "stubborn").pid();
    const std::string unavailable = "The wallpaper helper could not be started. Try opening Marivolt again.";
    for (const std::string path : {"classic", "extension"}) {
        SCOPED_TRACE(path);
        {
            auto suite = sharedSuite();
            suite.set(PropertyList(path), "activeWallpaperPath");
        }
        auto failing = startHost(app, "stubborn-" + path);
        ASSERT_TRUE(failing.waitForLog("Waiting for outdated wallpaper clients to exit: " +
                                       std::to_string(stubbornPid)))
            << failing.log();
        EXPECT_EQ(failing.ask("advance 4900"), "advanced");
        EXPECT_TRUE(failing.statusHas("launching=1"));
        EXPECT_EQ(failing.ask("advance 100"), "advanced");
        EXPECT_TRUE(failing.waitForStatus("running=0 launching=0 completed=1")) << failing.log();
        EXPECT_NE(failing.log().find("Wallpaper agent startup failed: " + unavailable), std::string::npos)
            << failing.log();
        if (path == "classic") {
            EXPECT_EQ(failing.alerts, std::vector<std::string>{unavailable});
        } else {
            EXPECT_TRUE(failing.alerts.empty());
        }
        EXPECT_EQ(failing.log().find("Wallpaper agent ready"), std::string::npos) << "no agent was started";
        failing.quit();
    }
}

// An update installed a new agent over the running one's file (written beside it and renamed into
// place, as installers do): the old agent still runs from the deleted file. The next start lists
// it under its path, retires it as outdated and starts the new build.
TEST_F(ClientManagerProcessTest, AnAgentWhoseExecutableWasReplacedIsRetiredOnTheNextStart) {
    const auto app = makeApplication("Apps");
    const fs::path agent =
        app / "Contents" / "Resources" / "MarivoltWallpaper.app" / "Contents" / "MacOS" / "MarivoltWallpaper";
    auto& old = startProgram(agent, {"--wallpaper-agent"}, "replaced");
    const pid_t oldPid = old.pid();
    ASSERT_TRUE(waitFor([&] {
        return readText(temp / "replaced.log").find("launched.") != std::string::npos;
    })) << readText(temp / "replaced.log");
    fs::copy_file(builtAgent / "Contents" / "MacOS" / "MarivoltWallpaper", agent.string() + ".update");
    fs::rename(agent.string() + ".update", agent);
    std::error_code error;
    ASSERT_TRUE(
        fs::read_symlink("/proc/" + std::to_string(oldPid) + "/exe", error).string().ends_with(" (deleted)"));

    auto host = startHost(app, "after-update");
    ASSERT_TRUE(host.waitForLog("Waiting for outdated wallpaper clients to exit: " + std::to_string(oldPid)))
        << host.log();
    auto end = old.waitFor(10s);
    ASSERT_TRUE(end) << "the old agent is still running\n" << readText(temp / "replaced.log");
    EXPECT_NE(readText(temp / "replaced.log").find("Terminating client on request by main app"),
              std::string::npos);
    ASSERT_TRUE(host.settle()) << host.log();
    const auto pid = loggedPid(host.log(), "Wallpaper agent ready: ");
    ASSERT_TRUE(pid) << host.log();
    watched.push_back(std::make_unique<ProcessWatch>(*pid));
    EXPECT_NE(*pid, oldPid);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(*pid) + "/exe", error), fs::canonical(agent))
        << "the new build runs";
    host.quit();
}

// A running renderer of the application's own agent build (the agent in renderer mode, recorded in
// the shared keys) is never taken for the client: the pass starts the agent proper beside it.
TEST_F(ClientManagerProcessTest, ARendererIsNeverTakenForTheClient) {
    const auto app = makeApplication("Apps", true);
    auto suite = sharedSuite();
    suite.set(PropertyList("extension"), "activeWallpaperPath");
    auto& renderer = startProgram(app / "Contents" / "Resources" / "MarivoltWallpaper.app" / "Contents" /
                                      "MacOS" / "MarivoltWallpaper",
                                  {"--wallpaper-renderer"}, "renderer");
    ASSERT_TRUE(waitFor([&] { return sharedSuite().integer("wallpaperRendererPID") == renderer.pid(); }))
        << readText(temp / "renderer.log");

    auto host = startHost(app, "renderer-host");
    ASSERT_TRUE(host.settle()) << host.log();
    EXPECT_EQ(host.log().find("Reusing wallpaper client"), std::string::npos) << host.log();
    EXPECT_EQ(host.log().find("Waiting for outdated"), std::string::npos) << "the renderer is of this build";
    const auto pid = loggedPid(host.log(), "Wallpaper agent ready: ");
    ASSERT_TRUE(pid) << host.log();
    watched.push_back(std::make_unique<ProcessWatch>(*pid));
    EXPECT_NE(*pid, renderer.pid());
    EXPECT_TRUE(renderer.isRunning());
    host.quit();
}

} // namespace
} // namespace marivolt::testing
