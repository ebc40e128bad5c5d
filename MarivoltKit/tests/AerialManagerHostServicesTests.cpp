// The service refresh against the simulated system's own services: `marivolt-host run` under the
// test's system root keeps WallpaperAgent, WallpaperAerialsExtension and idleassetsd running and
// starts each again after it ends; the manager runs with the system's lookup tool, process table
// and clock. A process of the agent's name outside the system root is left running.
#include "AerialManagerTestSupport.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/host/HostServiceManager.hpp"

#include <signal.h>

#include <fstream>
#include <iterator>

using namespace marivolt;
using namespace marivolt::aerial_testing;
using platform::foundation::Process;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class AerialHostServicesTest : public AerialManagerFixture {
protected:
    const fs::path command = fs::canonical(MARIVOLT_HOST_COMMAND);
    const fs::path tools = fs::canonical(MARIVOLT_HOST_TOOLS_DIR);
    std::optional<Process> host;

    std::map<std::string, std::string> hostEnvironment(const fs::path& systemRoot) const {
        auto environment = Process::currentEnvironment();
        environment["MARIVOLT_SYSTEM_ROOT"] = systemRoot.string();
        environment["HOME"] = platform::foundation::Paths::home().string();
        environment["XDG_DATA_HOME"] = platform::foundation::Paths::applicationSupport().string();
        environment["MARIVOLT_RUNTIME_DIR"] = platform::foundation::Paths::runtime().string();
        environment["TMPDIR"] = platform::foundation::Paths::temporary().string();
        environment["MARIVOLT_HOST_TOOLS_DIR"] = tools.string();
        return environment;
    }

    void SetUp() override {
        Process::Configuration install;
        install.executable = command;
        install.arguments = {"install"};
        install.environment = hostEnvironment(platform::foundation::Paths::systemRoot());
        const auto installed = Process::run(install);
        ASSERT_TRUE(installed.termination.succeeded()) << installed.error;
        Process::Configuration run;
        run.executable = command;
        run.arguments = {"run"};
        run.environment = hostEnvironment(platform::foundation::Paths::systemRoot());
        run.standardOutput = platform::foundation::ProcessStream::null();
        run.standardError = platform::foundation::ProcessStream::null();
        host.emplace(Process::start(run));
        ASSERT_TRUE(eventually([&] { return services().size() == 3; })) << "the services did not start";
    }

    void TearDown() override {
        if (host) {
            ::kill(host->pid(), SIGTERM);
            if (!host->waitFor(5s)) {
                ::kill(host->pid(), SIGKILL);
                host->waitFor(5s);
            }
        }
    }

    // {name: pid} as the service manager records it.
    std::map<std::string, pid_t> services() const {
        std::map<std::string, pid_t> running;
        try {
            std::ifstream in(platform::host::HostServiceManager::statusFile());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const platform::foundation::Json status = platform::foundation::parseJson(text);
            for (auto it = status.begin(); it != status.end(); ++it) {
                running[it.key()] = it.value().get<pid_t>();
            }
        } catch (const std::exception&) {
        }
        return running;
    }

    // The manager over the system's tools and processes, on the real clock.
    std::unique_ptr<AerialManager> systemManager() {
        AerialManager::Environment environment;
        environment.daemonClient = [] { return std::shared_ptr<DaemonClient>(); };
        return std::make_unique<AerialManager>(AerialSystemMode::modern, environment);
    }

    void refresh(AerialManager& manager) {
        auto handle = platform::core::spawn(platform::core::ThreadPool::shared(),
                                            manager.refreshServicesForStagedAssets());
        ASSERT_TRUE(handle.wait(20s));
        EXPECT_NO_THROW(handle.result());
    }
};

TEST_F(AerialHostServicesTest, BeforeOS27TheAgentIsStoppedAndWithTheMarkerAwaited) {
    setOS(26);
    auto manager = systemManager();
    const auto before = services();

    // Without the marker: the agent is stopped, the system starts it again on its own.
    refresh(*manager);
    EXPECT_TRUE(eventually([&] {
        auto now = services();
        return now.count("WallpaperAgent") && now["WallpaperAgent"] != before.at("WallpaperAgent");
    }));
    EXPECT_EQ(services().at("WallpaperAerialsExtension"), before.at("WallpaperAerialsExtension"));

    // With the marker: the refresh returns once a new agent runs.
    ASSERT_TRUE(eventually([&] { return services().size() == 3; }));
    const auto middle = services();
    writeText(AerialManager::serviceRefreshMarkerPath(), "pending");
    refresh(*manager);
    const auto after = manager->systemProcessIdentifiers("WallpaperAgent");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(*after.begin(), middle.at("WallpaperAgent"));
    EXPECT_EQ(services().at("WallpaperAerialsExtension"), before.at("WallpaperAerialsExtension"));
}

TEST_F(AerialHostServicesTest, FromOS27BothComeBackAndAStrangerOfTheSameNameKeepsRunning) {
    setOS(27);
    // A copy of the agent's program outside the system root, under the same name, run in this
    // simulated system; and the system's own program run in another simulated system (another
    // test's or session's, whose programs are the same files).
    const fs::path outside = temporary.path() / "elsewhere" / "WallpaperAgent";
    fs::create_directories(outside.parent_path());
    const fs::path agentProgram = platform::foundation::Paths::systemPath(
        "/System/Library/CoreServices/WallpaperAgent.app/Contents/MacOS/WallpaperAgent");
    fs::copy_file(agentProgram, outside);
    auto startAgent = [&](const fs::path& executable, const fs::path& root) {
        Process::Configuration configuration;
        configuration.executable = executable;
        configuration.environment = hostEnvironment(root);
        configuration.standardOutput = platform::foundation::ProcessStream::null();
        configuration.standardError = platform::foundation::ProcessStream::null();
        return Process::start(configuration);
    };
    auto stranger = startAgent(outside, platform::foundation::Paths::systemRoot());
    auto otherSystems = startAgent(agentProgram, temporary.path() / "elsewhere" / "root");
    struct EndsAtTheEnd {
        Process& process;
        ~EndsAtTheEnd() {
            process.terminate();
            process.waitFor(5s);
        }
    } endsAtTheEnd{stranger}, otherEndsAtTheEnd{otherSystems};

    auto manager = systemManager();
    const auto before = services();
    // This system's two are found by name, the other system's is not.
    ASSERT_TRUE(eventually([&] {
        const auto named = manager->processIdentifiers("WallpaperAgent");
        return named.count(stranger.pid()) == 1 && named.count(before.at("WallpaperAgent")) == 1;
    }));
    EXPECT_EQ(manager->processIdentifiers("WallpaperAgent").count(otherSystems.pid()), 0u);
    refresh(*manager);
    // Both were awaited back: new processes of the system's programs run now.
    const auto agents = manager->systemProcessIdentifiers("WallpaperAgent");
    const auto extensions = manager->systemProcessIdentifiers("WallpaperAerialsExtension");
    ASSERT_EQ(agents.size(), 1u);
    ASSERT_EQ(extensions.size(), 1u);
    EXPECT_NE(*agents.begin(), before.at("WallpaperAgent"));
    EXPECT_NE(*extensions.begin(), before.at("WallpaperAerialsExtension"));
    EXPECT_TRUE(stranger.isRunning());
    EXPECT_TRUE(otherSystems.isRunning());
    EXPECT_EQ(services().at("idleassetsd"), before.at("idleassetsd"));
}

} // namespace

namespace {

TEST_F(AerialManagerFixture, TheSettingsApplicationIsSeenWhileItRuns) {
    auto host = [&](std::vector<std::string> arguments) {
        Process::Configuration configuration;
        configuration.executable = MARIVOLT_HOST_COMMAND;
        configuration.arguments = std::move(arguments);
        auto environment = Process::currentEnvironment();
        environment["MARIVOLT_SYSTEM_ROOT"] = platform::foundation::Paths::systemRoot().string();
        environment["HOME"] = platform::foundation::Paths::home().string();
        environment["MARIVOLT_HOST_TOOLS_DIR"] = MARIVOLT_HOST_TOOLS_DIR;
        configuration.environment = environment;
        return Process::run(configuration);
    };
    ASSERT_TRUE(host({"install"}).termination.succeeded());
    const auto opened = host({"settings", "open"});
    ASSERT_TRUE(opened.termination.succeeded()) << opened.error;
    const pid_t pid = std::stoi(opened.output);
    auto manager = makeManager(AerialSystemMode::modern);
    EXPECT_TRUE(eventually([&] { return manager->isSystemSettingsRunning(); }));
    ::kill(pid, SIGTERM);
}

} // namespace
