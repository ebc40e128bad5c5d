// The hardened modern staging against the simulated system's own services under `marivolt-host
// run`: the aerial extension, started again by the refresh, lists the custom aerials and answers
// their videos; a newer generation advertised with `marivolt-host aerials advertise` and served by
// the host's archive server makes the next staging rebase onto the downloaded catalog.
#include "AerialStagingTestSupport.hpp"

#include "MarivoltKit/Daemon/DaemonManager.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/host/AerialLayout.hpp"
#include "Platform/host/HostServiceManager.hpp"
#include "Platform/ipc/Route.hpp"
#include "Platform/services/AppService.hpp"

#include <signal.h>

#include <fstream>
#include <iterator>

using namespace marivolt;
using namespace marivolt::aerial_testing;
using platform::foundation::Json;
using platform::foundation::Process;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the manager in the test process against services in other processes. The two sides meet in
// the file system: the base fixture redirects this process's paths into a temporary directory, and
// hostEnvironment() hands the same directories to each child. Because those services run in real
// time, the helpers here poll with deadlines instead of using the fixture's manual clock.
class AerialStagingHostTest : public AerialManagerFixture {
protected:
    // canonical() throws for a path that does not exist, so a command that was not built fails the
    // fixture's construction, before a host is started.
    const fs::path command = fs::canonical(MARIVOLT_HOST_COMMAND);
    const fs::path tools = fs::canonical(MARIVOLT_HOST_TOOLS_DIR);
    // Stays empty until SetUp has started the host. TearDown also runs after a failed SetUp, and
    // uses this to tell whether there is a process to stop.
    std::optional<Process> host;

    // Copies this process's variables first and then overwrites the ones that decide where files
    // go, so that an inherited HOME or TMPDIR cannot lead a child out of the temporary directory.
    // The values come from Paths, which the base fixture has overridden by the time this is
    // called.
    std::map<std::string, std::string> hostEnvironment() const {
        auto environment = Process::currentEnvironment();
        environment["MARIVOLT_SYSTEM_ROOT"] = platform::foundation::Paths::systemRoot().string();
        environment["HOME"] = platform::foundation::Paths::home().string();
        environment["XDG_DATA_HOME"] = platform::foundation::Paths::applicationSupport().string();
        environment["MARIVOLT_RUNTIME_DIR"] = platform::foundation::Paths::runtime().string();
        environment["TMPDIR"] = platform::foundation::Paths::temporary().string();
        environment["MARIVOLT_HOST_TOOLS_DIR"] = tools.string();
        return environment;
    }

    // Runs one command to its end and collects both streams, the output for parsing and the error
    // text for failure messages. It suits subcommands that finish, such as install, status and
    // advertise; `run` stays alive and is started separately in SetUp.
    Process::Result runHost(std::vector<std::string> arguments) const {
        Process::Configuration configuration;
        configuration.executable = command;
        configuration.arguments = std::move(arguments);
        configuration.environment = hostEnvironment();
        configuration.standardOutput = platform::foundation::ProcessStream::pipe();
        configuration.standardError = platform::foundation::ProcessStream::pipe();
        return Process::run(configuration);
    }

    // Installs first and starts the host only when that succeeded. A failed ASSERT here makes
    // GoogleTest skip the test body but still call TearDown.
    void SetUp() override {
        setOS(27);
        const auto installed = runHost({"install"});
        ASSERT_TRUE(installed.termination.succeeded()) << installed.error;
        Process::Configuration run;
        run.executable = command;
        run.arguments = {"run"};
        run.environment = hostEnvironment();
        // The host lives for the whole test and nobody reads its streams; with pipes it could
        // block once their buffers were full.
        run.standardOutput = platform::foundation::ProcessStream::null();
        run.standardError = platform::foundation::ProcessStream::null();
        host.emplace(Process::start(run));
        // While the status file is missing or incomplete, services() gives fewer entries, so the
        // poll simply goes on until exactly three are listed.
        ASSERT_TRUE(eventually([&] { return services().size() == 3; })) << "the services did not start";
        // The extension writes the user's catalog at its first start.
        ASSERT_TRUE(eventually([] { return fs::exists(AerialManager::modernEntriesPath()); }));
    }

    // Asks the host to end with SIGTERM, and kills it when it has not ended within 5 seconds. This
    // happens before the base fixture's members are destroyed, so the host stops while its
    // temporary root is still in place.
    void TearDown() override {
        if (host) {
            ::kill(host->pid(), SIGTERM);
            if (!host->waitFor(5s)) {
                ::kill(host->pid(), SIGKILL);
                host->waitFor(5s);
            }
        }
    }

    // Reads the host's status file, a JSON object from service name to pid. Exceptions are
    // swallowed because the file may be absent or half written at the moment of reading; callers
    // poll, or look for a name that has to be there.
    std::map<std::string, pid_t> services() const {
        std::map<std::string, pid_t> running;
        try {
            std::ifstream in(platform::host::HostServiceManager::statusFile());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const Json status = platform::foundation::parseJson(text);
            // When a value does not convert to a pid, the entries read before it stay in the map.
            for (auto it = status.begin(); it != status.end(); ++it) {
                running[it.key()] = it.value().get<pid_t>();
            }
        } catch (const std::exception&) {
        }
        return running;
    }

    // Writes the two source files of an aerial and returns its definition: "m1" gives
    // sources/m1.mov holding "video m1", sources/m1.png and the title "Title m1". Calling it again
    // with the same id writes the same bytes and returns the same values, which lets the test
    // repeat an identical staging request.
    CustomAerialDefinition source(const std::string& id) {
        const auto folder = temporary.path() / "sources";
        writeText(folder / (id + ".mov"), "video " + id);
        writeText(folder / (id + ".png"), "thumbnail " + id);
        return {"Title " + id, platform::foundation::URL::fileURL(folder / (id + ".mov")),
                platform::foundation::URL::fileURL(folder / (id + ".png")), id, ""};
    }

    // Blocks the test thread until the staging task on the shared pool is done and returns the
    // task's answer: true when it staged, false when the request was already staged.
    bool stage(AerialManager& manager, const std::vector<CustomAerialDefinition>& definitions) {
        auto handle = platform::core::spawn(platform::core::ThreadPool::shared(),
                                            manager.stageCustomAerialsModernHardened(definitions));
        // EXPECT, since GoogleTest's ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(handle.wait(30s));
        return handle.result();
    }

    // The extension's answer for an aerial, retried while it starts.
    std::string videoFor(const std::string& id) {
        platform::ipc::RouteClient client(std::string(platform::host::AerialLayout::extensionServiceName),
                                          platform::ipc::ServiceScope::user,
                                          platform::ipc::PeerRequirement::sameUser());
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            // Each attempt sends a new request; a failed one cannot be waited on again.
            auto handle = platform::core::spawn(
                platform::core::ThreadPool::shared(),
                client.send(platform::ipc::Route<std::string, std::string>{"videoForAerial"}, id));
            if (handle.wait(5s)) {
                try {
                    return handle.result();
                } catch (const std::exception&) {
                    // An error before the deadline is taken for a service that is still starting.
                    // After it, the last error reaches the test unchanged, so the failure shows
                    // its real text.
                    if (std::chrono::steady_clock::now() > deadline) {
                        throw;
                    }
                }
            }
            std::this_thread::sleep_for(50ms);
        }
    }

    // The pid the host lists for `name` once it is another than `before`: a service the staging
    // restarted is missing from the list until the host has launched it again (a 200 ms restart
    // delay, longer on a loaded machine). Past the bound, the pid last listed (`before` when the
    // service was never restarted, 0 when it is not listed).
    pid_t restartedPid(const std::string& name, pid_t before) const {
        pid_t now = 0;
        // The result of the poll is not needed, as `now` carries it out of the lambda. With 41 as
        // `before`, successive lists holding 41, no entry and 57 set `now` to 41, 0 and 57, and
        // only the last of them ends the wait.
        eventually(
            [&] {
                const auto running = services();
                const auto found = running.find(name);
                now = found == running.end() ? 0 : found->second;
                return now != 0 && now != before;
            },
            10s);
        return now;
    }

    // The raw output of the latest status command, kept so that a failed membership check can
    // print what the extension answered.
    std::string lastStatus;
    // The aerials the extension lists, asked again while a restarted extension starts: its
    // process is back before its service listens (the more so in a slow build).
    std::set<std::string> listedAerials() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        auto status = runHost({"aerials", "status"});
        // A failing exit status is the sign of an extension that is not listening yet. The loop
        // leaves on the first success or at the deadline, and the check after it reports the last
        // attempt's error text.
        while (!status.termination.succeeded() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            status = runHost({"aerials", "status"});
        }
        EXPECT_TRUE(status.termination.succeeded()) << status.error;
        std::set<std::string> ids;
        lastStatus = status.output;
        try {
            const Json loaded = platform::foundation::parseJson(status.output);
            for (const auto& aerial : loaded.at("aerials")) {
                ids.insert(aerial["id"].get<std::string>());
            }
        } catch (const std::exception& error) {
            // Records the failure without ending the test; the caller then goes on with the ids
            // collected so far, possibly none.
            ADD_FAILURE() << "status: " << status.output << " " << status.error << ": " << error.what();
        }
        return ids;
    }
};

// Stages the same two aerials three times. The first staging works, the second works again because
// a newer generation was advertised in between, and the third reports nothing to do. As the
// definitions do not change, the catalog's generation is what makes the difference.
TEST_F(AerialStagingHostTest, TheRestartedExtensionListsTheStagedAerialsAndFollowsANewGeneration) {
    AerialManager::Environment environment;
    // Built here and not with the fixture's environment(), which would put in the manual clock and
    // the fake process table; this staging has to find and restart real processes.
    environment.daemonClient = [] { return std::shared_ptr<DaemonClient>(); };
    AerialManager manager(AerialSystemMode::modern, environment);

    // Has to be read before the staging, which restarts the extension. at() throws if the service
    // is not listed, but SetUp has waited for the services.
    const pid_t extensionBefore = services().at("WallpaperAerialsExtension");
    ASSERT_TRUE(stage(manager, {source("m1"), source("m2")}));
    const pid_t extensionAfter = restartedPid("WallpaperAerialsExtension", extensionBefore);
    // Checked on its own because 0, a service that is not listed, also differs from the old pid
    // and would pass the next expectation.
    EXPECT_NE(extensionAfter, 0) << "the extension was not listed again after the staging";
    EXPECT_NE(extensionAfter, extensionBefore);
    EXPECT_EQ(videoFor("m1"), (AerialManager::modernVideosDirectory() / "m1.mov").string());
    EXPECT_EQ(videoFor("m2"), (AerialManager::modernVideosDirectory() / "m2.mov").string());
    const auto listed = listedAerials();
    EXPECT_TRUE(listed.contains("m1") && listed.contains("m2")) << lastStatus;
    EXPECT_FALSE(fs::exists(AerialManager::serviceRefreshMarkerPath()));

    // A system update advertises a newer generation whose catalog holds one more system aerial.
    Json catalog = platform::foundation::parseJson(
        platform::foundation::readFile(AerialManager::systemCatalogEntriesPath()));
    // Copying an existing system asset gives the new one every field a system entry has; the
    // changed id makes it a separate entry.
    Json extra = catalog["assets"][0];
    extra["id"] = "NEW-SYSTEM-AERIAL";
    catalog["assets"].push_back(extra);
    const fs::path folder = temporary.path() / "archive";
    writeText(folder / "entries.json", catalog.dump());
    Process::Configuration tar;
    tar.executable = "/usr/bin/tar";
    // With -C the archive's member is called plain "entries.json", without the folder in front.
    // The archive's own name carries the generation, here 26-4-0, which the expected resource URL
    // below repeats.
    tar.arguments = {
        "--format=ustar", "-C", folder.string(), "-cf", (folder / "resources-26-4-0.tar").string(),
        "entries.json"};
    ASSERT_TRUE(Process::run(tar).termination.succeeded());
    const auto advertised = runHost({"aerials", "advertise", (folder / "resources-26-4-0.tar").string()});
    ASSERT_TRUE(advertised.termination.succeeded()) << advertised.error;

    // The same request is no longer staged: the catalog is rebuilt on the downloaded one.
    ASSERT_TRUE(stage(manager, {source("m1"), source("m2")}));
    // The manager runs in this process, so its log lines reach the fixture's sink.
    EXPECT_TRUE(logs.has("Rebasing modern aerial catalog from Apple's downloaded generation"));
    // The source file holds the path of the resource URL, without scheme and host.
    EXPECT_EQ(platform::foundation::readFile(AerialManager::manifestSourcePath()).toString(),
              platform::foundation::URL::parse(platform::host::AerialLayout::resourceURL("26-4-0"))->path());
    // No wait for a new pid is needed here, since listedAerials() itself retries until the
    // extension answers. The rebased catalog must hold both the added system aerial and the custom
    // ones.
    const auto after = listedAerials();
    EXPECT_TRUE(after.contains("NEW-SYSTEM-AERIAL"));
    EXPECT_TRUE(after.contains("m1") && after.contains("m2"));
    EXPECT_EQ(videoFor("m2"), (AerialManager::modernVideosDirectory() / "m2.mov").string());
    // And now it is.
    EXPECT_FALSE(stage(manager, {source("m1"), source("m2")}));
}

// The legacy staging with the built daemon (started on demand by a client in a test bundle): the
// daemon restarts idleassetsd, whose new database lists the staged aerials.
TEST_F(AerialStagingHostTest, AfterALegacyStagingTheAssetServiceDatabaseListsTheAerials) {
    const fs::path bundle = temporary.path() / "Marivolt.app";
    fs::create_directories(bundle / "Contents/MacOS");
    fs::create_directories(bundle / "Contents/Library/LaunchDaemons");
    // The bundle is put together by hand: executables in Contents/MacOS, the daemon's property
    // list in Contents/Library/LaunchDaemons. The staging helper is copied in as "Marivolt", so
    // that it runs from inside the bundle as the app would.
    fs::copy_file(MARIVOLT_DAEMON_EXECUTABLE, bundle / "Contents/MacOS/MarivoltDaemon");
    const fs::path plist(MARIVOLT_DAEMON_PLIST);
    fs::copy_file(plist, bundle / "Contents/Library/LaunchDaemons" / plist.filename());
    fs::copy_file(MARIVOLT_TEST_HELPER_DIR "/aerial_legacy_staging", bundle / "Contents/MacOS/Marivolt");
    auto registry =
        std::make_shared<platform::services::JobRegistry>(platform::services::JobRegistry::defaultFolder());
    platform::services::AppService::daemon(DaemonManager::defaultIdentifier + std::string(".plist"), bundle,
                                           registry)
        .registerService();
    // Registration alone is followed by an explicit approval, which takes the place of the user's
    // consent.
    registry->setApproved(DaemonManager::defaultIdentifier, true);
    // Called for the files it writes; the helper gets their folder and the two ids as arguments.
    source("l1");
    source("l2");

    Process::Configuration configuration;
    configuration.executable = bundle / "Contents/MacOS/Marivolt";
    configuration.arguments = {bundle.string(), (temporary.path() / "sources").string(), "l1", "l2"};
    auto variables = hostEnvironment();
    variables["MARIVOLT_JOURNAL_SOCKET"] = (temporary.path() / "no-journal").string();
    // The fixture's setOS(27) is made in this process, whereas the helper is a process of its own
    // and is given version 15 through its environment.
    variables["MARIVOLT_OS_VERSION"] = "15";
    // Keeps a job label inherited from the test's surroundings away from the helper.
    variables.erase("MARIVOLT_JOB_LABEL");
    configuration.environment = variables;
    configuration.standardOutput = platform::foundation::ProcessStream::pipe();
    configuration.standardError = platform::foundation::ProcessStream::pipe();
    const auto result = Process::run(configuration);
    ASSERT_TRUE(result.termination.succeeded()) << result.error;
    EXPECT_EQ(result.output, "staged true\n") << result.error;
    EXPECT_FALSE(fs::exists(AerialManager::legacyCustomerDirectory() / ".marivolt-asset-refresh-required"));

    // The restarted service writes its database anew.
    const fs::path database = AerialManager::legacyServiceDirectory() / "Aerial.sqlite";
    // Asks Python for the ids, sorted and joined by spaces. Opening with mode=ro keeps the poll
    // from creating an empty database before the service has written its own. While the file or
    // its table is missing, Python fails, its output is empty and the poll tries again.
    const auto listed = [&] {
        Process::Configuration python;
        python.executable = "/usr/bin/python3";
        python.arguments = {"-c",
                            "import sqlite3,sys\n"
                            "c=sqlite3.connect('file:'+sys.argv[1]+'?mode=ro',uri=True)\n"
                            "print(' '.join(sorted(r[0] for r in c.execute('select id from assets'))))",
                            database.string()};
        python.standardOutput = platform::foundation::ProcessStream::pipe();
        python.standardError = platform::foundation::ProcessStream::null();
        return Process::run(python).output;
    };
    // Sorting puts the two ids next to each other, so one search finds both, also with uppercase
    // system ids in front. On failure the query runs once more to show the current list.
    EXPECT_TRUE(eventually([&] { return listed().find("l1 l2") != std::string::npos; }, 10s)) << listed();
}

} // namespace
