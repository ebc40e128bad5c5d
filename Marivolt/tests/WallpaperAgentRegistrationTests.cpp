// The agent jobs' registration: the decision table over a recording service, the real job
// registry over the build's application bundle, the boot-out poll against tools of the test's own,
// and the running-build check against real processes.
#include "Marivolt/AgentControl/WallpaperAgentError.hpp"
#include "Marivolt/AgentControl/WallpaperAgentRegistration.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/services/JobRegistry.hpp"
#include "Platform/services/OnDemandLauncher.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace marivolt;
using platform::core::MainExecutor;
using platform::core::Task;

namespace {

// Stands in for the job registry. It notes each change asked of it in order, and its fields let a
// test choose the state it starts in, the state registering leaves behind and whether
// unregistering fails.
class RecordingService final : public WallpaperAgentServicing {
public:
    int status() const override { return currentStatus; }
    void registerService() override {
        calls.push_back("register");
        currentStatus = statusAfterRegister;
    }
    Task<void> unregister() override {
        // Recorded before the possible failure, so an attempt that throws still appears in the
        // list. A failed attempt also leaves currentStatus as it was.
        calls.push_back("unregister");
        if (unregisterFails)
            throw std::runtime_error("the registry is busy");
        currentStatus = 0;
        co_return;
    }
    // The values used below are 0 for not registered, 1 for enabled, 2 for requires approval and 3
    // for not found.
    int currentStatus = 0;
    int statusAfterRegister = 1;
    bool unregisterFails = false;
    std::vector<std::string> calls;
};

// Redirects the system log into memory for as long as the object lives, and puts the earlier sink
// back when it is destroyed. Nested captures must therefore end in reverse order, as they do when
// they are local variables.
struct LogCapture {
    std::shared_ptr<platform::foundation::MemoryLogSink> sink =
        std::make_shared<platform::foundation::MemoryLogSink>();
    // Must be declared after sink: members are initialised in declaration order, and this
    // initialiser already passes sink on.
    std::shared_ptr<platform::foundation::LogSink> previous = platform::foundation::SystemLog::setSink(sink);
    ~LogCapture() { platform::foundation::SystemLog::setSink(previous); }
    // Looks for the text anywhere within a single message, so a test may name just the part it
    // cares about.
    bool has(const std::string& text) const {
        for (const auto& entry : sink->entries())
            if (entry.message.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// Runs a task to its end on the main executor, advancing the manual clock while it waits.
template <class T> void finish(Task<T> task, platform::core::ManualClock* clock = nullptr) {
    auto handle = platform::core::spawn(MainExecutor::shared(), std::move(task));
    // Gives up after 2000 rounds of up to 5 ms, about 10 s of real time. Each round first lets the
    // task run until it waits and only then moves the manual clock by 250 ms, so 20 waits of a
    // quarter second would take about 20 rounds.
    for (int i = 0; i < 2000 && !handle.isDone(); ++i) {
        MainExecutor::shared().runUntil([&] { return handle.isDone(); }, std::chrono::milliseconds(5));
        if (clock)
            clock->advance(std::chrono::milliseconds(250));
    }
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(handle.isDone());
    // Reading the result rethrows an exception from the task, which the tests that expect an error
    // code rely on.
    handle.result();
}

// The label derived from this identity is the bundle identifier followed by ".agent", and the
// stored fingerprint's key adds ".registration" to that.
WallpaperAgentIdentity identityAt(const std::filesystem::path& app) {
    return WallpaperAgentIdentity{app, app / "Contents/Resources/MarivoltWallpaper.app",
                                  "com.pelwarn.Marivolt.Wallpaper", WallpaperAgentIdentity::Job::agent};
}

} // namespace

// Runs prepare() over status and stored fingerprint. Only an enabled job with a matching
// fingerprint is left alone. A stored fingerprint that differs makes it unregister first, and a
// job that is not enabled is registered even when its fingerprint matches.
TEST(WallpaperAgentRegistrationTest, PrepareRegistersOnlyWhenSomethingChanged) {
    struct Case {
        const char* name;
        int status;
        std::optional<std::string> stored;
        bool unregisterFails;
        std::vector<std::string> calls;
        bool bootedOut;
        const char* logged; // nullptr: nothing logged
    };
    const std::vector<Case> cases{
        {"enabled, same fingerprint", 1, "F", false, {}, false, nullptr},
        {"enabled, changed",
         1,
         "OLD",
         false,
         {"unregister", "register"},
         false,
         "Registering com.pelwarn.Marivolt.Wallpaper.agent: status enabled, registration changed"},
        {"not registered, nothing stored",
         0,
         std::nullopt,
         false,
         {"register"},
         false,
         "Registering com.pelwarn.Marivolt.Wallpaper.agent: status not registered, no earlier registration"},
        {"not registered, same stored", 0, "F", false, {"register"}, false, "same registration"},
        {"not found, changed, unregister fails",
         3,
         "OLD",
         true,
         {"unregister", "register"},
         true,
         "Could not unregister com.pelwarn.Marivolt.Wallpaper.agent: the registry is busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder and defaults, because prepare() stores a fingerprint that
        // would otherwise decide the next case.
        platform::foundation::TemporaryDirectory folder;
        platform::foundation::UserDefaults defaults("test", folder.path() / "defaults.plist");
        auto service = std::make_shared<RecordingService>();
        service->currentStatus = c.status;
        service->unregisterFails = c.unregisterFails;
        if (c.stored)
            defaults.set(platform::foundation::PropertyList(*c.stored),
                         "com.pelwarn.Marivolt.Wallpaper.agent.registration");
        std::vector<std::string> bootOuts;
        // The fingerprint is fixed at "F", so a stored "F" means unchanged and "OLD" means
        // changed.
        WallpaperAgentRegistration registration(
            identityAt(folder.path() / "Marivolt.app"), defaults, service, [] { return std::string("F"); },
            [&bootOuts](std::string label) -> Task<void> {
                bootOuts.push_back(label);
                co_return;
            });
        LogCapture log;
        finish(registration.prepare());
        EXPECT_EQ(service->calls, c.calls);
        // Booting out is the fallback for a failed unregister. Where unregistering succeeds, as in
        // the second case, it must not happen.
        EXPECT_EQ(!bootOuts.empty(), c.bootedOut);
        // Holds in every case, including the one where unregistering failed: once the job is
        // enabled, the current fingerprint is the stored one.
        EXPECT_EQ(defaults.string(registration.fingerprintKey()), std::optional<std::string>("F"));
        if (c.logged)
            EXPECT_TRUE(log.has(c.logged));
        else
            EXPECT_TRUE(log.sink->entries().empty());
    }
}

TEST(WallpaperAgentRegistrationTest, ApprovalAndFailedRegistrations) {
    platform::foundation::TemporaryDirectory folder;
    platform::foundation::UserDefaults defaults("test", folder.path() / "defaults.plist");
    auto service = std::make_shared<RecordingService>();
    // Counts the calls to the fingerprint function, to show that a missing approval is noticed
    // before that work is done.
    int fingerprints = 0;
    WallpaperAgentRegistration registration(
        identityAt(folder.path() / "Marivolt.app"), defaults, service,
        [&] { return ++fingerprints, std::string("F"); }, [](std::string) -> Task<void> { co_return; });
    // Turns the outcome into a value that can be compared: the code of a WallpaperAgentError, or
    // nothing when the call succeeds. Other exceptions pass through and fail the test.
    auto code = [](auto run) -> std::optional<WallpaperAgentError::Code> {
        try {
            run();
        } catch (const WallpaperAgentError& error) {
            return error.code();
        }
        return std::nullopt;
    };
    // Approval missing: nothing computed, nothing touched.
    service->currentStatus = 2;
    EXPECT_EQ(code([&] { finish(registration.prepare()); }), WallpaperAgentError::Code::approvalRequired);
    EXPECT_EQ(code([&] { finish(registration.repair()); }), WallpaperAgentError::Code::approvalRequired);
    EXPECT_EQ(fingerprints, 0);
    EXPECT_TRUE(service->calls.empty());
    // The file is created by the first write, so its absence shows that the defaults were not
    // changed.
    EXPECT_FALSE(std::filesystem::exists(defaults.file()));
    // Registering leaves the job waiting for approval, or in another state.
    LogCapture log;
    service->currentStatus = 0;
    // The registry accepts the call but leaves the job waiting for the user, so prepare() has to
    // read the status again after registering instead of trusting the call's return.
    service->statusAfterRegister = 2;
    EXPECT_EQ(code([&] { finish(registration.prepare()); }), WallpaperAgentError::Code::approvalRequired);
    EXPECT_TRUE(
        log.has("com.pelwarn.Marivolt.Wallpaper.agent not enabled after registering: requires approval"));
    service->currentStatus = 0;
    service->statusAfterRegister = 3;
    EXPECT_EQ(code([&] { finish(registration.prepare()); }), WallpaperAgentError::Code::unavailable);
    // Neither attempt ended with an enabled job, so no fingerprint may be stored. One left here
    // would claim a registration that never took effect.
    EXPECT_FALSE(defaults.string(registration.fingerprintKey()));
    // remove() of a job that is not enabled keeps a stored fingerprint; of an enabled one drops it.
    defaults.set(platform::foundation::PropertyList("F"), registration.fingerprintKey());
    // The service still has status 3 from the last prepare(), so the job counts as not enabled.
    finish(registration.remove());
    EXPECT_TRUE(defaults.string(registration.fingerprintKey()));
    service->currentStatus = 1;
    finish(registration.remove());
    EXPECT_FALSE(defaults.string(registration.fingerprintKey()));
    // A number without a known meaning is still described, so that the log can show what the
    // registry returned.
    EXPECT_EQ(WallpaperAgentRegistration::statusDescription(7), "status 7");
}

TEST(WallpaperAgentRegistrationTest, TheRealRegistryOverTheBuildsApplication) {
    platform::foundation::TemporaryDirectory folder;
    // A copy of the build's application: the real agent executable and the two job lists.
    const std::filesystem::path built = MARIVOLT_BINARY_DIR "/Marivolt.app";
    // Works on a copy because the property list is edited below, which must not alter the build
    // itself.
    const auto app = folder.path() / "Marivolt.app";
    std::filesystem::create_directories(app / "Contents/Resources");
    std::filesystem::copy(built / "Contents/Resources/MarivoltWallpaper.app",
                          app / "Contents/Resources/MarivoltWallpaper.app",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(built / "Contents/Library", app / "Contents/Library",
                          std::filesystem::copy_options::recursive);
    // A registry in the temporary folder keeps the test's jobs apart from those of the user
    // running it.
    auto registry = std::make_shared<platform::services::JobRegistry>(folder.path() / "registry");
    const auto identity = identityAt(app);
    platform::foundation::UserDefaults defaults("test", folder.path() / "defaults.plist");
    auto service = std::make_shared<AppServiceAgentServicing>(
        platform::services::AppService::agent(identity.label() + ".plist", app, registry));
    int bootOuts = 0;
    // The empty function in the fingerprint's place selects the default one, as the comparison
    // with defaultFingerprint() shows. The boot-out is replaced by a counter, so nothing outside
    // the test's folder is touched.
    WallpaperAgentRegistration registration(identity, defaults, service, {}, [&](std::string) -> Task<void> {
        ++bootOuts;
        co_return;
    });
    LogCapture log;
    finish(registration.prepare());
    EXPECT_EQ(registry->status(identity.label()), platform::services::ServiceStatus::enabled);
    const auto fingerprint = defaults.string(registration.fingerprintKey());
    ASSERT_TRUE(fingerprint);
    EXPECT_EQ(*fingerprint, WallpaperAgentRegistration::defaultFingerprint(identity));
    // The fingerprint starts with the resolved path of the application, so the same build moved
    // elsewhere counts as changed. The path is made canonical here too, because the temporary
    // folder may be reached through a link.
    EXPECT_EQ(fingerprint->rfind(std::filesystem::canonical(app).string() + ":", 0), 0u);
    const auto job = registry->job(identity.label());
    ASSERT_TRUE(job);
    EXPECT_EQ(job->machServices, std::vector<std::string>{"com.pelwarn.Marivolt.Wallpaper.agent"});

    // Nothing changed: nothing happens. An edited property list is a changed registration.
    log.sink->clear();
    finish(registration.prepare());
    EXPECT_TRUE(log.sink->entries().empty());
    // An added newline leaves the meaning of the list as it was but changes its bytes, and that is
    // enough to change the fingerprint. The temporary stream closes at the end of the statement,
    // before prepare() reads the file.
    std::ofstream(identity.launchAgentPlistURL(), std::ios::app) << "\n";
    finish(registration.prepare());
    EXPECT_TRUE(log.has("status enabled, registration changed"));
    // The real registry unregistered the job without an error, so the fallback was not needed.
    EXPECT_EQ(bootOuts, 0);
    EXPECT_NE(defaults.string(registration.fingerprintKey()), fingerprint);

    // The renderer job runs the same program in renderer mode and serves the renderer's name.
    auto renderer = identity;
    renderer.job = WallpaperAgentIdentity::Job::renderer;
    // Describing the job is enough to compare its arguments and names; this test does not register
    // it.
    const auto rendererJob =
        platform::services::AppService::agent(renderer.label() + ".plist", app, registry).describe();
    EXPECT_EQ(rendererJob.programArguments.back(), "--wallpaper-renderer");
    EXPECT_EQ(rendererJob.machServices,
              std::vector<std::string>{"H8MW3TRV5N.group.com.pelwarn.Marivolt.renderer"});
}

TEST(WallpaperAgentRegistrationTest, BootOutPollsUntilTheJobIsGone) {
    platform::foundation::TemporaryDirectory folder;
    // Writes a shell script that appends its arguments as one line to its own log and then runs
    // the given body, whose exit code becomes the tool's answer. The stream is closed before the
    // mode is set, so the script is complete when it is first run.
    auto tool = [&](const std::string& name, const std::string& body) {
        const auto path = folder.path() / name;
        std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> " << (folder.path() / (name + ".log")).string()
                            << "\n"
                            << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    };
    // Returns one entry for each run of the tool, in order, so the list shows both what was asked
    // and how often.
    auto lines = [&](const std::string& name) {
        std::ifstream in(folder.path() / (name + ".log"));
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    };
    // The service target names the user's graphical session by user id, then the job's label.
    const std::string target = "gui/" + std::to_string(::getuid()) + "/com.example.job";
    struct Case {
        const char* name;
        const char* body;
        // The number of "print" calls expected after the single "bootout".
        std::size_t prints;
        bool stillLoaded;
    };
    // In the first case bootout exits with 3, yet polling still goes ahead, and the first print,
    // with exit code 113, reports the job gone after one call. In the second, print keeps
    // succeeding, so the poll gives up after 20 calls and logs that the job is still loaded.
    const std::vector<Case> cases{
        {"unknown-job", "[ \"$1\" = print ] && exit 113; exit 3", 1, false},
        {"stays-loaded", "exit 0", 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("MARIVOLT_LAUNCHCTL", tool(c.name, c.body).c_str(), 1);
        platform::core::ManualClock clock;
        LogCapture log;
        // The same clock goes to both sides: the poll waits on it and finish() advances it.
        // Without the second argument nothing would move it, and a wait between polls would not
        // end.
        finish(WallpaperAgentRegistration::bootOutOfLaunchd("com.example.job", clock), &clock);
        const auto calls = lines(c.name);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "bootout " + target);
        // The first line is the bootout, checked above, so it is left out of the count.
        EXPECT_EQ(calls.size() - 1, c.prints);
        EXPECT_EQ(log.has("com.example.job still loaded after bootout"), c.stillLoaded);
        EXPECT_TRUE(log.has("launchctl bootout com.example.job: exit"));
    }
    ::setenv("MARIVOLT_LAUNCHCTL", (folder.path() / "missing-tool").c_str(), 1);
    LogCapture log;
    // A tool that cannot be started is logged but not thrown; finish() would pass an exception on
    // and fail the test.
    finish(WallpaperAgentRegistration::bootOutOfLaunchd("com.example.job"));
    EXPECT_TRUE(log.has("launchctl bootout com.example.job: exit did not run"));
    ::unsetenv("MARIVOLT_LAUNCHCTL");
}

// Compares a live process with the helper on disk. Path and contents must both agree, since a
// rebuild replaces the file while the old process runs on.
TEST(WallpaperAgentRegistrationTest, ARunningProcessIsTheHelperBuildOnlyWhileItsBytesMatch) {
    platform::foundation::TemporaryDirectory folder;
    const auto app = folder.path() / "Marivolt.app";
    const auto helper = app / "Contents/Resources/MarivoltWallpaper.app";
    // Only what the check needs is made: an Info.plist with the identifier and the executable's
    // name, and that executable.
    std::filesystem::create_directories(helper / "Contents/MacOS");
    std::ofstream(helper / "Contents/Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>CFBundleIdentifier</key>)"
           R"(<string>com.pelwarn.Marivolt.Wallpaper</string><key>CFBundleExecutable</key><string>sleeper</string></dict></plist>)";
    const auto executable = helper / "Contents/MacOS/sleeper";
    std::filesystem::copy_file("/bin/sleep", executable);
    const auto identity = identityAt(app);
    // The program sleeps for 30 s, long enough for the checks, and ends by itself if the test
    // stops early.
    auto start = [](const std::filesystem::path& program) {
        platform::foundation::Process::Configuration run;
        run.executable = program;
        run.arguments = {"30"};
        return platform::foundation::Process::start(run);
    };
    auto running = start(executable);
    const auto machine = executableArchitecture(executable);
    ASSERT_TRUE(machine);
    EXPECT_TRUE(isRunningHelperBuild(identity, running.pid(), machine));
    // The architecture may be left out; the answer must be the same as with the right one given.
    EXPECT_TRUE(isRunningHelperBuild(identity, running.pid()));
    // Another architecture number; another executable.
    const std::int64_t other = *machine == 0x01000007 ? 0x0100000C : 0x01000007;
    EXPECT_FALSE(isRunningHelperBuild(identity, running.pid(), other));
    // Asking for the hash of an architecture the executable does not contain is an error, whereas
    // the running check above just answers no.
    EXPECT_THROW(helperCodeHash(identity, other), WallpaperAgentError);
    auto stranger = start("/bin/sleep");
    // Removing the file first is necessary: copy_file refuses an existing target by default, and
    // the running process keeps the old contents open under the deleted name.
    std::filesystem::remove(executable);
    std::filesystem::copy_file("/bin/true", executable); // a rebuild at the same path, new bytes
    EXPECT_FALSE(isRunningHelperBuild(identity, running.pid()));
    EXPECT_FALSE(isRunningHelperBuild(identity, stranger.pid()));
    running.kill();
    // Waiting collects the ended process, so its number no longer names a live one when the last
    // check asks about it.
    running.wait();
    stranger.kill();
    stranger.wait();
    EXPECT_FALSE(isRunningHelperBuild(identity, running.pid()));
}

// Takes repair() through the actual steps: a registered job is launched, the control tool ends its
// process, and the job is registered again. Registry, launcher and tool must all look at the same
// folder for this to work.
TEST(WallpaperAgentRegistrationTest, RepairEndsTheRunningJobThroughTheServiceControlTool) {
    platform::foundation::TemporaryDirectory folder;
    // Comes before the registry is made, because defaultFolder() is resolved against these paths
    // and must land in the temporary folder.
    platform::foundation::Paths::ScopedOverride paths(folder.path());
    auto registry =
        std::make_shared<platform::services::JobRegistry>(platform::services::JobRegistry::defaultFolder());
    // A job of a test bundle whose program sleeps until it is told to end.
    const auto app = folder.path() / "Marivolt.app";
    const WallpaperAgentIdentity identity{app, app / "Contents/Resources/Helper.app", "com.test.helper",
                                          WallpaperAgentIdentity::Job::agent};
    std::filesystem::create_directories(app / "Contents/MacOS");
    std::filesystem::create_directories(identity.launchAgentPlistURL().parent_path());
    // The sleeping program gives the job a process that does not end on its own during the test,
    // so its disappearance has to come from repair().
    std::filesystem::copy_file("/bin/sleep", app / "Contents/MacOS/Agent");
    const platform::foundation::PropertyList::Dictionary job{
        {"Label", identity.label()},
        {"BundleProgram", "Contents/MacOS/Agent"},
        {"ProgramArguments", platform::foundation::PropertyList::Array{"Contents/MacOS/Agent", "30"}},
        {"MachServices", platform::foundation::PropertyList::Dictionary{{identity.label(), true}}}};
    // The list has to be on disk before registerService() below, which registers the job it
    // describes.
    std::ofstream(identity.launchAgentPlistURL())
        << platform::foundation::writePropertyList(job, platform::foundation::PropertyListFormat::XML).view();
    auto appService = platform::services::AppService::agent(identity.label() + ".plist", app, registry);
    appService.registerService();
    platform::services::OnDemandLauncher launcher(registry);
    ASSERT_TRUE(launcher.launch(identity.label(), platform::ipc::ServiceScope::user));
    const auto pid = launcher.runningPid(identity.label());
    ASSERT_TRUE(pid);

    ::setenv("MARIVOLT_LAUNCHCTL", MARIVOLT_BINARY_DIR "/host-tools/launchctl", 1);
    ::setenv("MARIVOLT_SYSTEM_ROOT", platform::foundation::Paths::systemRoot().c_str(), 1);
    // Set up after the environment variables above, which are needed because the tool is a
    // separate process and cannot see the path override made in this one.
    platform::foundation::UserDefaults defaults("test", folder.path() / "defaults.plist");
    defaults.set(platform::foundation::PropertyList("OLD"), "com.test.helper.agent.registration");
    // No boot-out function is given, so the built-in one runs the tool, as the logged exit code
    // below confirms.
    WallpaperAgentRegistration registration(identity, defaults,
                                            std::make_shared<AppServiceAgentServicing>(appService),
                                            [] { return std::string("NEW"); });
    LogCapture log;
    // No manual clock is passed, so waits between polls take real time; finish() allows about 10 s
    // for all of it.
    finish(registration.repair());
    ::unsetenv("MARIVOLT_LAUNCHCTL");
    ::unsetenv("MARIVOLT_SYSTEM_ROOT");
    EXPECT_TRUE(log.has("Re-registering com.test.helper.agent after it failed to start (status enabled)"));
    EXPECT_TRUE(log.has("launchctl bootout com.test.helper.agent: exit 0"));
    EXPECT_FALSE(log.has("still loaded after bootout"));
    // The process was ended by the tool, and the job is registered again with the new fingerprint.
    EXPECT_FALSE(launcher.runningPid(identity.label()));
    // Ending the process is not enough: the job must be enabled again, or it could not be started
    // on demand afterwards.
    EXPECT_EQ(registry->status(identity.label()), platform::services::ServiceStatus::enabled);
    EXPECT_EQ(defaults.string(registration.fingerprintKey()), std::optional<std::string>("NEW"));
}
