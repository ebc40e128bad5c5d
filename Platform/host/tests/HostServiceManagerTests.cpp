/*
 * Runs the installed host command as a real `run` process on a temporary system root and checks
 * what it does to the services there. The fixture installs the system, starts the manager and
 * learns the service pids from the status file the manager writes; /proc serves as a second,
 * independent witness of which processes exist. Files a service reads at its start are written
 * before startManager, or the service is ended so that its replacement reads them. The last test
 * goes through HTTP sessions instead, with the manager publishing network settings while it runs.
 */
#include "HostTestSupport.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/host/AerialInstallation.hpp"
#include "Platform/host/AerialLayout.hpp"
#include "Platform/host/HostServiceManager.hpp"
#include "Platform/ipc/Route.hpp"
#include "Platform/net/NetworkSettings.hpp"
#include "Platform/net/URLSession.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>

#include <thread>

using namespace platform;
using host::AerialInstallation;
using host::AerialLayout;
using host::HostServiceManager;
using host::testing::fileText;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The processes whose executable is `executable`.
std::vector<pid_t> processesRunning(const fs::path& executable) {
    // Matching goes by the exe link, not by the process name, so two copies of one program at
    // different paths are told apart.
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Numeric entries in /proc are processes; names such as "self" or "meminfo" contain a
        // non-digit and are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process may end between the listing and this read, or its link may be unreadable. The
        // error overload then gives an empty path, which does not match, instead of throwing.
        std::error_code linkError;
        if (fs::read_symlink(entry.path() / "exe", linkError) == executable) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// Polls about every 20 ms on the steady clock, so a change of the system time does not alter the
// limit. The predicate runs at least once, even with a limit of zero.
template <class Predicate> bool eventually(Predicate predicate, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    // One last try after the deadline, so that a state reached during the final sleep still
    // counts.
    return predicate();
}

// Owns at most one manager process per test. The manager is stopped in TearDown, which runs before
// the base fixture's members, the temporary root among them, are destroyed.
class HostServiceManagerTest : public host::testing::HostFixture {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can rely on an installed
    // system.
    void SetUp() override {
        const auto installed = host({"install"});
        ASSERT_TRUE(installed.termination.succeeded()) << installed.error;
    }

    void TearDown() override {
        if (manager) {
            stopManager();
        }
    }

    // Returns once the status file lists three services, which is the sign of readiness the tests
    // build on. ASSERT_TRUE needs a void function and leaves only this helper, not the test that
    // called it.
    void startManager() {
        foundation::Process::Configuration configuration;
        configuration.executable = command;
        configuration.arguments = {"run"};
        configuration.environment = environment();
        configuration.standardOutput = foundation::ProcessStream::null();
        manager.emplace(foundation::Process::start(configuration));
        ASSERT_TRUE(eventually([&] { return services().size() == 3; })) << "the services did not start";
    }

    // Asks with SIGTERM and falls back to SIGKILL after five seconds. The result stays empty in
    // the fallback case, so a caller can tell an orderly end from a forced one.
    std::optional<foundation::ProcessTermination> stopManager() {
        ::kill(manager->pid(), SIGTERM);
        auto ended = manager->waitFor(5s);
        if (!ended) {
            ::kill(manager->pid(), SIGKILL);
            manager->waitFor(5s);
        }
        // Emptying the optional tells TearDown that there is nothing left to stop.
        manager.reset();
        return ended;
    }

    // {name: pid} as the manager records it.
    std::map<std::string, pid_t> services() const {
        std::map<std::string, pid_t> running;
        // Before the manager has written the file, or when its text does not parse, the exception
        // is swallowed and the map holds what was read so far, normally nothing. Callers therefore
        // poll instead of treating an empty map as a failure.
        try {
            const auto status = foundation::Json::parse(fileText(HostServiceManager::statusFile()));
            for (const auto& [name, pid] : status.items()) {
                running[name] = pid.get<pid_t>();
            }
        } catch (const std::exception&) {
        }
        return running;
    }

    // Holds a value from startManager until stopManager, and is empty otherwise.
    std::optional<foundation::Process> manager;
};

TEST_F(HostServiceManagerTest, RestartsEachServiceAfterItEndsAndEndsThemAllWhenStopped) {
    // A process of the same name outside the system root, which the manager must never touch.
    const fs::path outside = temporary.path() / "elsewhere" / "idleassetsd";
    fs::create_directories(outside.parent_path());
    // A real copy is needed: for a symbolic link, /proc would show the link's target as the
    // executable and not this path.
    fs::copy_file(tools / "idleassetsd", outside);
    foundation::Process::Configuration stranger;
    stranger.executable = outside;
    auto otherEnvironment = environment();
    // The stranger gets a root of its own, so it does not work on the files of the system under
    // test.
    otherEnvironment["MARIVOLT_SYSTEM_ROOT"] = (temporary.path() / "elsewhere" / "root").string();
    stranger.environment = otherEnvironment;
    stranger.standardOutput = foundation::ProcessStream::null();
    stranger.standardError = foundation::ProcessStream::null();
    auto strangerProcess = foundation::Process::start(stranger);

    startManager();
    // Taken once, before a service is ended. As each pass first expects the pid from this
    // snapshot, the loop also shows that ending one service did not replace those later in the
    // list.
    const auto first = services();
    for (const auto& service : HostServiceManager::systemServices()) {
        SCOPED_TRACE(service.name);
        ASSERT_TRUE(first.contains(service.name));
        // The agent forks the wallpaper service's process before that child runs the service's
        // executable, so for a moment a second process of the agent's executable exists: what
        // must hold is that only the recorded one stays.
        EXPECT_TRUE(eventually([&] {
            return processesRunning(service.executable) == std::vector<pid_t>{first.at(service.name)};
        })) << "other processes of " << service.executable;
        // Ended from outside: started again, as a new process, and only once.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, first.at(service.name), 0));
        // A pidfd stays bound to the process it was opened on, so the signal cannot reach a later
        // process that was given the same number.
        ASSERT_GE(pidfd, 0);
        ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0);
        ::close(pidfd);
        // The name may be absent from the status file for a moment during the restart, and `at`
        // would throw then; `contains` has to come first.
        ASSERT_TRUE(eventually([&] {
            auto now = services();
            return now.contains(service.name) && now.at(service.name) != first.at(service.name);
        }));
        // Comparing with a one-element list demands both that the recorded pid runs the program
        // and that no second copy does.
        const pid_t second = services().at(service.name);
        EXPECT_TRUE(
            eventually([&] { return processesRunning(service.executable) == std::vector<pid_t>{second}; }));
    }
    // A second manager for the same root refuses to start.
    EXPECT_EQ(host({"run"}).termination.status, 1);

    // An empty result would mean the manager had to be killed; the check after it also requires a
    // successful exit status.
    const auto ended = stopManager();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->succeeded());
    // There is no polling here: the services must already be gone when the manager's own process
    // has ended.
    for (const auto& service : HostServiceManager::systemServices()) {
        EXPECT_TRUE(processesRunning(service.executable).empty()) << service.name;
    }
    // A wait of zero only asks: an empty result means the process still runs.
    EXPECT_FALSE(strangerProcess.waitFor(0ms)) << "the process outside the system root was ended";
    ::kill(strangerProcess.pid(), SIGKILL);
    strangerProcess.waitFor(5s);
}

TEST_F(HostServiceManagerTest, LegacyServiceRecordsTheAssetsWhoseVideosItFound) {
    const fs::path video = AerialLayout::legacyVideosFolder() / "LEGACY-1.mov";
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the service starts.
    std::ofstream(video) << "not empty";
    // Two assets of the same shape, of which only LEGACY-1 has a file behind its URL; LEGACY-2
    // names a path that is not created.
    const auto manifest =
        foundation::Json{{"localizationVersion", "1"},
                         {"initialAssetCount", 2},
                         {"assets",
                          {{{"id", "LEGACY-1"},
                            {"localizedNameKey", "Found"},
                            {"url-4K-SDR-240FPS", "file://" + video.string()}},
                           {{"id", "LEGACY-2"},
                            {"localizedNameKey", "Missing"},
                            {"url-4K-SDR-240FPS",
                             "file://" + (AerialLayout::legacyVideosFolder() / "LEGACY-2.mov").string()}}}},
                         {"categories", foundation::Json::array()},
                         {"version", 1}};
    foundation::writeFileAtomically(AerialLayout::legacyEntries(),
                                    foundation::Data::fromString(manifest.dump()));
    startManager();
    ASSERT_TRUE(eventually([] { return fs::exists(AerialLayout::legacyDatabase()); }));
    const auto rows =
        python("import sqlite3, sys\n"
               "for row in sqlite3.connect(sys.argv[1]).execute('SELECT id, name, video FROM assets'):\n"
               "    print(*row, sep='|')",
               {AerialLayout::legacyDatabase().string()});
    ASSERT_TRUE(rows.termination.succeeded()) << rows.error;
    EXPECT_EQ(rows.output, "LEGACY-1|Found|" + video.string() + "\n");
}

TEST_F(HostServiceManagerTest, AerialExtensionCreatesTheCatalogAtFirstStartAndAnswersForBothURLForms) {
    // Before the extension's first start the user has no catalog: the system's code waits.
    EXPECT_FALSE(fs::exists(AerialLayout::userCatalog()));
    startManager();
    ASSERT_TRUE(eventually([] { return fs::exists(AerialLayout::userCatalog()); }));
    // The first start is expected to copy the built-in catalog unchanged, and to record beside it
    // the archive path for the default generation.
    EXPECT_EQ(fileText(AerialLayout::userCatalog()), fileText(AerialLayout::builtInCatalog()));
    EXPECT_EQ(fileText(AerialLayout::userCatalogSource()),
              "/itunes-assets/Aerials26/v4/5a/e1/07/5ae10700-0000-4000-8000-000000000001/resources-" +
                  std::string(AerialLayout::defaultGeneration) + ".tar");

    // The second aerial's URL written as a percent-encoded file URL; the extension reloads at start.
    auto catalog = foundation::Json::parse(fileText(AerialLayout::userCatalog()));
    const auto& aerials = AerialInstallation::systemAerials();
    const fs::path spaced = AerialLayout::wallpaperFolder() / "aerials" / "videos" / "a clip.mov";
    fs::create_directories(spaced.parent_path());
    std::ofstream(spaced) << "video";
    // The space is written as %20 here, while the file on disk is named "a clip.mov"; a reader
    // that does not decode the URL would give a path that does not exist.
    catalog["assets"][1]["url-4K-SDR-240FPS"] = "file://" + spaced.parent_path().string() + "/a%20clip.mov";
    foundation::writeFileAtomically(AerialLayout::userCatalog(),
                                    foundation::Data::fromString(catalog.dump()));
    const pid_t before = services().at(std::string(AerialLayout::extensionName));
    ::kill(before, SIGTERM);
    // services() returns a fresh map, so [] on a missing name yields 0 instead of throwing, and
    // the test for > 0 rejects that.
    ASSERT_TRUE(eventually([&] {
        return services()[std::string(AerialLayout::extensionName)] > 0 &&
               services()[std::string(AerialLayout::extensionName)] != before;
    }));

    ipc::RouteClient client(std::string(AerialLayout::extensionServiceName), ipc::ServiceScope::user,
                            ipc::PeerRequirement::sameUser());
    // The new pid can be recorded before the service takes requests. A failed call is therefore
    // repeated every 50 ms, and once the five seconds have passed its exception goes on to the
    // test.
    const auto ask = [&](const std::string& id) -> std::string {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            auto handle =
                core::spawn(core::ThreadPool::shared(),
                            client.send(ipc::Route<std::string, std::string>{"videoForAerial"}, id));
            if (handle.wait(5s)) {
                try {
                    return handle.result();
                } catch (const std::exception&) {
                    if (std::chrono::steady_clock::now() > deadline) {
                        throw;
                    }
                }
            }
            std::this_thread::sleep_for(50ms);
        }
    };
    // The first aerial was left as it was and resolves to the built-in folder; the second comes
    // back as the decoded path with a real space; an unknown id gives an empty string, not an
    // error.
    EXPECT_EQ(ask(aerials[0].id), (AerialLayout::builtInVideosFolder() / (aerials[0].id + ".mov")).string());
    EXPECT_EQ(ask(aerials[1].id), spaced.string());
    EXPECT_EQ(ask("NOT-AN-AERIAL"), "");

    const auto status = host({"aerials", "status"});
    ASSERT_TRUE(status.termination.succeeded()) << status.error;
    const auto loaded = foundation::Json::parse(status.output);
    EXPECT_EQ(loaded["aerials"].size(), aerials.size());
    EXPECT_FALSE(loaded["createdCatalog"].get<bool>()); // the catalog was there at this start
}

TEST_F(HostServiceManagerTest, ServesTheAdvertisedArchiveToSessionsThatConfigureNothing) {
    const fs::path archive = temporary.path() / "resources-26-4-0.tar";
    // Two halves with different letters, 2048 bytes in all, so that a lost, repeated or swapped
    // half shows in the comparison.
    const std::string bytes = std::string(1024, 'a') + std::string(1024, 'b');
    std::ofstream(archive) << bytes;
    ASSERT_TRUE(host({"aerials", "advertise", archive.string()}).termination.succeeded());
    startManager();
    // No polling: the settings must be in place by the time the three services are recorded, since
    // sessions created from then on depend on them.
    ASSERT_TRUE(fs::exists(net::NetworkSettings::file()));

    net::URLSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = 5;
    // With redirects off, the status checked is that of the first answer.
    configuration.followsRedirects = false;
    net::URLSession session(configuration);
    const std::string url = AerialLayout::resourceURL("26-4-0");
    auto [body, response] = session.dataSync(net::URLRequest(*foundation::URL::parse(url)));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(body.toString(), bytes);
    // Same host, different path: the server must match the path and not hand out the archive for
    // whatever is asked.
    auto [missing, notFound] = session.dataSync(net::URLRequest(
        *foundation::URL::parse("https://" + AerialLayout::resourceHost() + "/itunes-assets/other.tar")));
    EXPECT_EQ(notFound.statusCode, 404);

    // A newer archive advertised while it runs, as a system update does: served at its own URL,
    // and the older one no longer.
    const fs::path newer = temporary.path() / "resources-26-5-0.tar";
    // Differs from the first archive in both length and letter, so an answer with the old content
    // cannot pass.
    std::ofstream(newer) << std::string(1536, 'c');
    ASSERT_TRUE(host({"aerials", "advertise", newer.string()}).termination.succeeded());
    auto [newerBody, newerResponse] =
        session.dataSync(net::URLRequest(*foundation::URL::parse(AerialLayout::resourceURL("26-5-0"))));
    EXPECT_EQ(newerResponse.statusCode, 200);
    EXPECT_EQ(newerBody.toString(), std::string(1536, 'c'));
    EXPECT_EQ(session.dataSync(net::URLRequest(*foundation::URL::parse(url))).second.statusCode, 404);

    ASSERT_TRUE(stopManager());
    // The settings must go when the manager does, or later sessions would still be directed by
    // them.
    EXPECT_FALSE(fs::exists(net::NetworkSettings::file()));
}

} // namespace
