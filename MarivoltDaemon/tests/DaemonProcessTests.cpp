// The real daemon executable in a test application bundle under a system root of the test's own,
// started on demand by the job launcher of its clients.
#include "MarivoltKit/Daemon/DaemonManager.hpp"
#include "MarivoltXPC/LegacyFilePermissions.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/host/AerialLayout.hpp"
#include "Platform/services/AppService.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

using platform::foundation::Process;
using platform::foundation::PropertyList;
namespace fs = std::filesystem;
namespace services = platform::services;

namespace {

const std::string label = marivolt::DaemonManager::defaultIdentifier;

class DaemonProcessTest : public ::testing::Test {
protected:
    platform::foundation::TemporaryDirectory temporary;
    platform::foundation::Paths::ScopedOverride paths{temporary.path()};
    std::shared_ptr<services::JobRegistry> registry =
        std::make_shared<services::JobRegistry>(services::JobRegistry::defaultFolder());
    fs::path bundle = temporary.path() / "Marivolt.app";

    void SetUp() override {
        makeBundle(bundle, fs::path(MARIVOLT_DAEMON_PLIST));
        // The client program inside the bundle: the application's place.
        fs::copy_file(MARIVOLT_TEST_HELPER_DIR "/daemon_client", bundle / "Contents/MacOS/Marivolt");
        registerDaemon(bundle, label);
    }

    // An application bundle carrying the built daemon and a launch-daemon property list.
    static void makeBundle(const fs::path& app, const fs::path& plist) {
        fs::create_directories(app / "Contents/MacOS");
        fs::create_directories(app / "Contents/Library/LaunchDaemons");
        fs::copy_file(MARIVOLT_DAEMON_EXECUTABLE, app / "Contents/MacOS/MarivoltDaemon");
        fs::copy_file(plist, app / "Contents/Library/LaunchDaemons" / plist.filename());
    }

    void registerDaemon(const fs::path& app, const std::string& jobLabel) {
        services::AppService::daemon(jobLabel + ".plist", app, registry).registerService();
        registry->setApproved(jobLabel, true);
    }

    std::map<std::string, std::string> environment() const {
        auto environment = Process::currentEnvironment();
        environment["MARIVOLT_SYSTEM_ROOT"] = platform::foundation::Paths::systemRoot().string();
        environment["XDG_DATA_HOME"] = platform::foundation::Paths::applicationSupport().string();
        environment["MARIVOLT_RUNTIME_DIR"] = platform::foundation::Paths::runtime().string();
        environment["HOME"] = platform::foundation::Paths::home().string();
        environment["MARIVOLT_JOURNAL_SOCKET"] =
            (temporary.path() / "no-journal").string(); // lines to stderr
        environment["MARIVOLT_LOG_LEVEL"] = "info";
        environment.erase("MARIVOLT_JOB_LABEL");
        environment.erase("MARIVOLT_LEGACY_AERIAL_OWNER");
        environment.erase("MARIVOLT_LEGACY_AERIAL_GROUP");
        return environment;
    }

    // Runs a program to its end. Its standard error is also that of the daemon its launcher starts
    // (and ends before the client exits), so the result holds the daemon's log lines too.
    Process::Result run(const fs::path& program, std::vector<std::string> arguments,
                        std::map<std::string, std::string> extra = {}) {
        Process::Configuration configuration;
        configuration.executable = program;
        configuration.arguments = std::move(arguments);
        auto variables = environment();
        for (auto& [name, value] : extra) {
            variables[name] = value;
        }
        configuration.environment = std::move(variables);
        return Process::run(configuration);
    }
};

TEST_F(DaemonProcessTest, ABundleClientStartsTheDaemonOnDemandAndGetsEveryRoute) {
    // The service's folder tree with modes to repair, and the stand-in service running at its
    // place under the system root.
    std::vector<fs::path> rows;
    for (const auto& row : marivolt::LegacyFilePermissions::rows()) {
        rows.push_back(row.location());
    }
    for (std::size_t i = 0; i < 4; ++i) {
        fs::create_directories(rows[i]);
        fs::permissions(rows[i], fs::perms(0755));
    }
    std::ofstream(rows[4]) << "{}";
    fs::permissions(rows[4], fs::perms(0644));
    const fs::path service = platform::host::AerialLayout::legacyServiceExecutable();
    fs::create_directories(service.parent_path());
    fs::copy_file(fs::path(MARIVOLT_HOST_TOOLS_DIR) / "idleassetsd", service);
    Process::Configuration serviceConfiguration;
    serviceConfiguration.executable = service;
    serviceConfiguration.environment = environment();
    serviceConfiguration.standardOutput = platform::foundation::ProcessStream::null();
    serviceConfiguration.standardError = platform::foundation::ProcessStream::null();
    auto standIn = Process::start(serviceConfiguration);

    const auto result =
        run(bundle / "Contents/MacOS/Marivolt", {bundle.string(), "ping-empty", "ping", "fix", "kill"});
    ASSERT_TRUE(result.termination.succeeded()) << result.error;
    EXPECT_EQ(result.output, "ping-empty MarivoltDaemon received: \n"
                             "ping MarivoltDaemon received: Ping from Marivolt app\n"
                             "fix true\n"
                             "kill true\n")
        << result.error;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(fs::status(rows[i]).permissions(), fs::perms(i == 4 ? 0666 : 0777)) << rows[i];
    }
    const auto ended = standIn.waitFor(std::chrono::seconds(5));
    ASSERT_TRUE(ended) << "the service was not ended";
    EXPECT_EQ(ended->status, SIGTERM);
    const std::string log = result.error;
    for (const std::string& line :
         {std::string("🎬 "), std::string("Starting MarivoltDaemon service"),
          std::string("Daemon received ping: Ping from Marivolt app"),
          "Fixed permissions for file: " + rows[4].string() + " (666)",
          std::string("Legacy file permissions fix result: true"), std::string("Killed idleassetsd process"),
          std::string("Kill idleassetsd result: true")}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

TEST_F(DaemonProcessTest, AClientOutsideTheBundleGetsNoReplyAndTheRefusalIsLogged) {
    // The same client program, run from outside the bundle (it still accepts our daemon).
    const auto result = run(MARIVOLT_TEST_HELPER_DIR "/daemon_client", {bundle.string(), "ping", "fix"});
    ASSERT_TRUE(result.termination.succeeded()) << result.error;
    EXPECT_TRUE(result.output.starts_with("ping error ")) << result.output;
    EXPECT_NE(result.output.find("\nfix error "), std::string::npos) << result.output;
    const std::string log = result.error;
    EXPECT_NE(log.find("Starting MarivoltDaemon service"), std::string::npos) << log;
    EXPECT_NE(log.find("Refused a client of " + label), std::string::npos) << log;
    EXPECT_EQ(log.find("Daemon received ping"), std::string::npos) << log;
    EXPECT_EQ(log.find("Fixing legacy file permissions"), std::string::npos) << log;
}

TEST_F(DaemonProcessTest, ADaemonThatCannotFindItsServiceExitsWithItsReason) {
    // Bundles whose property lists declare two Mach services, or none.
    auto plistWith = [&](const std::string& jobLabel, PropertyList::Dictionary services) {
        const fs::path plist = temporary.path() / (jobLabel + ".plist");
        PropertyList::Dictionary dictionary{{"Label", jobLabel},
                                            {"BundleProgram", "Contents/MacOS/MarivoltDaemon"},
                                            {"MachServices", std::move(services)}};
        std::ofstream(plist) << platform::foundation::writePropertyList(
                                    dictionary, platform::foundation::PropertyListFormat::XML)
                                    .view();
        const fs::path app = temporary.path() / (jobLabel + ".app");
        makeBundle(app, plist);
        registerDaemon(app, jobLabel);
        return app / "Contents/MacOS/MarivoltDaemon";
    };
    const fs::path two = plistWith("com.test.two", {{"com.test.two", true}, {"com.test.second", true}});
    const fs::path none = plistWith("com.test.none", {});
    const fs::path loose = temporary.path() / "loose" / "MarivoltDaemon";
    fs::create_directories(loose.parent_path());
    fs::copy_file(MARIVOLT_DAEMON_EXECUTABLE, loose);
    const fs::path daemon = bundle / "Contents/MacOS/MarivoltDaemon";

    struct Case {
        const char* name;
        fs::path executable;
        std::optional<std::string> jobLabel;
        std::string reason;
    } cases[] = {
        {"started by hand", daemon, std::nullopt, "not started as a registered launch daemon (no job label)"},
        {"no such job", daemon, "com.test.unknown", "no job is labelled com.test.unknown"},
        {"another job's label", daemon, "com.test.two",
         "the job com.test.two is not a launch daemon running"},
        {"two Mach services", two, "com.test.two", "declares 2 Mach services; exactly one is needed"},
        {"no Mach service", none, "com.test.none", "declares 0 Mach services; exactly one is needed"},
        {"outside a bundle", loose, label, "does not lie inside an application bundle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> extra;
        if (c.jobLabel) {
            extra["MARIVOLT_JOB_LABEL"] = *c.jobLabel;
        }
        const auto result = run(c.executable, {}, extra);
        EXPECT_EQ(result.termination, (platform::foundation::ProcessTermination{
                                          platform::foundation::ProcessTermination::Reason::Exit, 1}));
        const std::string log = result.error;
        EXPECT_NE(log.find("MarivoltDaemon: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
}

} // namespace
