// The real daemon executable in a test application bundle under a system root of the test's own,
// started on demand by the job launcher of its clients.
#include "MarivoltDaemon/Server/ServerCriteria.hpp"
#include "MarivoltKit/Daemon/DaemonManager.hpp"
#include "MarivoltXPC/LegacyFilePermissions.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/host/AerialLayout.hpp"
#include "Platform/ipc/ProcessTable.hpp"
#include "Platform/services/AppService.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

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

// The lines of `log` that hold `text`.
std::vector<std::string> linesWith(const std::string& log, const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(log);
    for (std::string line; std::getline(stream, line);) {
        if (line.find(text) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST_F(DaemonProcessTest, APeerPastTheBoundsIsRefusedServedAgainAfterwardsAndNeverEndsTheDaemon) {
    // The client's own connection, then 40 more from the same process: 32 per peer are kept. Then
    // the daemon under an address-space limit that leaves room for a few threads only: the
    // connections it cannot make a thread for are closed, and it serves on.
    const auto result = run(bundle / "Contents/MacOS/Marivolt",
                            {bundle.string(), "ping", "hold:40", "release", "ping-new", "limit-as:48",
                             "hold:40", "release", "ping-new", "unlimit-as", "ping-new"});
    ASSERT_TRUE(result.termination.succeeded()) << result.error;
    const std::string log = result.error;
    std::istringstream output(result.output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(output, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 10u) << result.output << log;
    EXPECT_EQ(lines[1], "hold:40 served=31 refused=9");
    EXPECT_EQ(lines[2], "release 40");
    EXPECT_EQ(lines[3], "ping-new MarivoltDaemon received: again") << log;
    EXPECT_TRUE(lines[4].starts_with("limit-as:48 ")) << lines[4];
    int served = -1;
    int refused = -1;
    ASSERT_EQ(std::sscanf(lines[5].c_str(), "hold:40 served=%d refused=%d", &served, &refused), 2)
        << lines[5];
    EXPECT_LT(served, 31) << "the limit left room for every thread";
    EXPECT_EQ(served + refused, 40);
    EXPECT_EQ(lines[7], "ping-new MarivoltDaemon received: again") << log;
    EXPECT_EQ(lines[8], "unlimit-as ok");
    EXPECT_EQ(lines[9], "ping-new MarivoltDaemon received: again") << log;
    EXPECT_FALSE(linesWith(log, "Refused a client of " + label + ": peer ").empty()) << log;
    EXPECT_FALSE(linesWith(log, "connections, the most one peer may").empty()) << log;
    EXPECT_FALSE(linesWith(log, "Cannot serve a client of " + label + ": ").empty()) << log;
    EXPECT_EQ(log.find("terminate called"), std::string::npos) << log;
}

TEST_F(DaemonProcessTest, APingIsLoggedAsOneEscapedCutLine) {
    const auto result = run(bundle / "Contents/MacOS/Marivolt", {bundle.string(), "ping-long"});
    ASSERT_TRUE(result.termination.succeeded()) << result.error;
    // The reply carries the whole text.
    const std::size_t sent = std::string("line one\nline two").size() + 130'000;
    EXPECT_EQ(result.output,
              "ping-long " + std::to_string(std::string("MarivoltDaemon received: ").size() + sent) + "\n");
    const auto pings = linesWith(result.error, "Daemon received ping: line one");
    ASSERT_EQ(pings.size(), 1u) << result.error.substr(0, 4000);
    EXPECT_NE(pings[0].find("Daemon received ping: line one\\nline twoxxx"), std::string::npos) << pings[0];
    EXPECT_TRUE(pings[0].ends_with("... (130017 bytes)")) << pings[0].substr(pings[0].size() - 100);
    EXPECT_LT(pings[0].size(), 1300u);
    EXPECT_EQ(linesWith(result.error, "line two").size(), 1u) << "the text began a line of its own";
}

TEST_F(DaemonProcessTest, TheClientRequirementIsTheDaemonsOwnUserRunningABundleExecutable) {
    // The kernel's credentials of a peer against the requirement the daemon serves with; the
    // process table stands in for /proc.
    const auto criteria =
        marivolt::daemon::ServerCriteria::find(bundle / "Contents/MacOS/MarivoltDaemon", label, *registry);
    auto processes = std::make_shared<platform::ipc::FakeProcessTable>();
    auto requirement = criteria.clientRequirement;
    requirement.processes = processes;
    const uid_t me = ::geteuid();
    const uid_t other = me == 0 ? 65534 : me + 1;
    const fs::path inside = bundle / "Contents/MacOS/Marivolt";
    struct Case {
        const char* name;
        uid_t uid;
        fs::path executable;
        bool accepted;
    } cases[] = {
        {"this user, inside the bundle", me, inside, true},
        {"another user, inside the bundle", other, inside, false},
        {"this user, outside the bundle", me, temporary.path() / "elsewhere", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = processes->add("Marivolt", c.executable, c.uid);
        const auto refusal = requirement.check({pid, c.uid, 0});
        EXPECT_EQ(!refusal.has_value(), c.accepted) << refusal.value_or("accepted");
    }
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
