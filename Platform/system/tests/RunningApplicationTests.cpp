#include "Platform/system/RunningApplication.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ipc/ProcessTable.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace platform::system;
namespace fs = std::filesystem;
using platform::core::MainExecutor;
using platform::foundation::TemporaryDirectory;

namespace {

const fs::path kHelpers = MARIVOLT_TEST_HELPER_DIR;

// An .app bundle in `root` whose main executable is a copy of `program`.
fs::path makeBundle(const fs::path& root, const std::string& folder, const std::string& executable,
                    const fs::path& program, const std::string& extraKeys) {
    const fs::path bundle = root / (folder + ".app");
    fs::create_directories(bundle / "Contents" / "MacOS");
    fs::copy_file(program, bundle / "Contents" / "MacOS" / executable);
    std::ofstream(bundle / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>CFBundleIdentifier</key><string>org.example." << folder << "</string>"
        << "<key>CFBundleExecutable</key><string>" << executable << "</string>" << extraKeys
        << "</dict></plist>\n";
    return bundle;
}

// A child process that is killed and reaped with the object.
class Child {
public:
    // `environment` adds variables to the child's (an empty value removes one).
    Child(const fs::path& program, std::vector<std::string> arguments, const fs::path& runtime,
          const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("MARIVOLT_RUNTIME_DIR", runtime.c_str(), 1);
            for (const auto& [name, value] : environment) {
                if (value.empty())
                    ::unsetenv(name.c_str());
                else
                    ::setenv(name.c_str(), value.c_str(), 1);
            }
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            std::vector<char*> argv;
            std::string path = program.string();
            argv.push_back(path.data());
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        // Returns once the child runs the program, so a listing never sees the forked copy.
        const fs::path exe = "/proc/" + std::to_string(pid_) + "/exe";
        for (int attempt = 0; attempt < 400; ++attempt) {
            std::error_code error;
            if (fs::read_symlink(exe, error) == fs::weakly_canonical(program))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap();
        }
    }
    pid_t pid() const { return pid_; }
    void reap() {
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

std::shared_ptr<RunningApplication> find(const Workspace::ApplicationList& list, pid_t pid) {
    for (const auto& application : list)
        if (application->processIdentifier() == pid)
            return application;
    return nullptr;
}

// Lists until `done` holds for the list, at most five seconds.
Workspace::ApplicationList listUntil(Workspace& workspace,
                                     const std::function<bool(const Workspace::ApplicationList&)>& done) {
    Workspace::ApplicationList list;
    for (int attempt = 0; attempt < 500; ++attempt) {
        list = workspace.runningApplications();
        if (done(list))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return list;
}

// The start time `ps` shows (whole seconds, local time).
std::optional<std::time_t> psStartTime(pid_t pid) {
    const std::string command = "LC_ALL=C ps -o lstart= -p " + std::to_string(pid);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::tm parts{};
    if (!read || !::strptime(line, "%a %b %d %H:%M:%S %Y", &parts))
        return std::nullopt;
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

class RunningApplicationTest : public ::testing::Test {
protected:
    TemporaryDirectory temporary{"running-apps"};
    fs::path runtime = temporary.path() / "run";
    fs::path records = runtime / "running-applications";
    fs::path plainBundle = makeBundle(temporary.path(), "Plain", "plain", "/bin/sleep",
                                      "<key>CFBundleDisplayName</key><string>Plain Shown</string>"
                                      "<key>CFBundleName</key><string>PlainName</string>"
                                      "<key>LSUIElement</key><true/>");
    fs::path uiBundle = makeBundle(temporary.path(), "Windowed", "windowed", kHelpers / "ui-app", "");
    Workspace workspace{Workspace::Options{nullptr, records, {}}};
};

TEST_F(RunningApplicationTest, ListsBundleProcessesWithTheirFields) {
    Child plain(plainBundle / "Contents/MacOS/plain", {"30"}, runtime);
    Child windowed(uiBundle / "Contents/MacOS/windowed", {}, runtime);
    Child outside("/bin/sleep", {"30"}, runtime);

    auto list = listUntil(workspace, [&](const auto& list) {
        auto app = find(list, windowed.pid());
        return find(list, plain.pid()) && app && app->isFinishedLaunching() &&
               app->activationPolicy() == ActivationPolicy::prohibited;
    });
    EXPECT_EQ(find(list, outside.pid()), nullptr);

    auto first = find(list, plain.pid());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->bundleIdentifier(), "org.example.Plain");
    EXPECT_EQ(first->bundleURL(), plainBundle);
    EXPECT_EQ(first->executableURL(), plainBundle / "Contents/MacOS/plain");
    EXPECT_EQ(first->localizedName(), "Plain Shown");
    EXPECT_EQ(first->activationPolicy(), ActivationPolicy::accessory); // from its Info.plist
    EXPECT_TRUE(first->isFinishedLaunching());
    EXPECT_EQ(first->executableArchitecture(), executableArchitecture("/proc/self/exe"));
    EXPECT_TRUE(first->executableArchitecture().has_value());
    EXPECT_FALSE(first->isTerminated());
    ASSERT_TRUE(first->launchDate().has_value());
    const auto ps = psStartTime(plain.pid());
    ASSERT_TRUE(ps.has_value());
    EXPECT_LE(std::abs(std::chrono::system_clock::to_time_t(*first->launchDate()) - *ps), 1);

    auto second = find(list, windowed.pid());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->localizedName(), "Windowed"); // no name keys: the folder's name
    EXPECT_EQ(second->activationPolicy(), ActivationPolicy::prohibited);
    EXPECT_TRUE(second->isFinishedLaunching());
    EXPECT_TRUE(fs::exists(records / (std::to_string(windowed.pid()) + ".plist")));
    EXPECT_EQ(fs::status(records / (std::to_string(windowed.pid()) + ".plist")).permissions() &
                  fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // SIGTERM's default action leaves the record behind; the next application's start sweeps it.
    const fs::path left = records / (std::to_string(windowed.pid()) + ".plist");
    EXPECT_TRUE(second->terminate());
    windowed.reap();
    EXPECT_TRUE(fs::exists(left));
    Child next(uiBundle / "Contents/MacOS/windowed", {}, runtime);
    listUntil(workspace, [&](const auto& list) {
        auto app = find(list, next.pid());
        return app && app->activationPolicy() == ActivationPolicy::prohibited; // its record is there
    });
    EXPECT_FALSE(fs::exists(left));
}

TEST_F(RunningApplicationTest, AnApplicationsFirstRecordCarriesItsInfoPlistPolicy) {
    // Observers may read the very first record: it must not say regular for an agent whose
    // Info.plist makes it an accessory, nor for a background-only one.
    const struct {
        const char* keys;
        ActivationPolicy expected;
    } cases[] = {
        {"<key>LSUIElement</key><true/>", ActivationPolicy::accessory},
        {"<key>LSBackgroundOnly</key><string>YES</string>", ActivationPolicy::prohibited},
        {"", ActivationPolicy::regular},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        const fs::path bundle = makeBundle(temporary.path(), "Policy" + std::to_string(index++), "policy",
                                           kHelpers / "ui-app", c.keys);
        EXPECT_EQ(infoActivationPolicy(bundle), c.expected);
        Child child(bundle / "Contents/MacOS/policy", {"--keep-policy"}, runtime);
        std::optional<ApplicationRecord> record;
        for (int attempt = 0; attempt < 500 && !record; ++attempt) {
            record = readApplicationRecord(child.pid(), records);
            if (!record)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->activationPolicy, c.expected);
    }
    EXPECT_EQ(infoActivationPolicy(temporary.path() / "Missing.app"), ActivationPolicy::regular);
}

TEST_F(RunningApplicationTest, RecordsOfOtherProcessesOrStartTimesAreIgnored) {
    Child plain(plainBundle / "Contents/MacOS/plain", {"30"}, runtime);
    ASSERT_TRUE(find(listUntil(workspace, [&](const auto& l) { return find(l, plain.pid()) != nullptr; }),
                     plain.pid()));
    const auto ticks = processStartTicks(plain.pid());
    ASSERT_TRUE(ticks);

    struct Case {
        const char* name;
        ApplicationRecord record;
        ActivationPolicy expected;
    };
    const Case cases[] = {
        {"another start time",
         {plain.pid(), *ticks + 1, plainBundle, ActivationPolicy::prohibited, false},
         ActivationPolicy::accessory},
        {"another bundle",
         {plain.pid(), *ticks, uiBundle, ActivationPolicy::prohibited, false},
         ActivationPolicy::accessory},
        {"its own",
         {plain.pid(), *ticks, plainBundle, ActivationPolicy::regular, false},
         ActivationPolicy::regular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publishApplicationRecord(c.record, records);
        auto app = find(workspace.runningApplications(), plain.pid());
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->activationPolicy(), c.expected);
        EXPECT_EQ(app->isFinishedLaunching(), c.expected != ActivationPolicy::regular);
    }

    // A dead process's record lists nothing.
    pid_t gonePid = 0;
    {
        Child gone(plainBundle / "Contents/MacOS/plain", {"30"}, runtime);
        gonePid = gone.pid();
    }
    publishApplicationRecord({gonePid, 1, plainBundle, ActivationPolicy::regular, true}, records);
    EXPECT_EQ(find(workspace.runningApplications(), gonePid), nullptr);
}

TEST_F(RunningApplicationTest, ProcessTableEntriesOfOtherUsersOrFilesAreLeftOut) {
    Child plain(plainBundle / "Contents/MacOS/plain", {"30"}, runtime);
    ASSERT_TRUE(find(listUntil(workspace, [&](const auto& l) { return find(l, plain.pid()) != nullptr; }),
                     plain.pid()));
    const fs::path executable = plainBundle / "Contents/MacOS/plain";
    struct Case {
        const char* name;
        uid_t uid;
        fs::path executable;
        bool listed;
    };
    const Case cases[] = {
        {"this user", ::getuid(), executable, true},
        {"another user", ::getuid() + 1, executable, false},
        {"another file than the process runs", ::getuid(), uiBundle / "Contents/MacOS/windowed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = std::make_shared<platform::ipc::FakeProcessTable>();
        table->add("plain", c.executable, c.uid, plain.pid());
        Workspace faked(Workspace::Options{table, records, {}});
        EXPECT_EQ(find(faked.runningApplications(), plain.pid()) != nullptr, c.listed);
    }
}

TEST_F(RunningApplicationTest, OnlyTheApplicationsOfOneSimulatedSystemAreListed) {
    // Two systems side by side, as two tests or a test beside the user's own run: each sees its own.
    const fs::path rootA = temporary.path() / "root-a";
    const fs::path data = temporary.path() / "data";
    const fs::path program = plainBundle / "Contents/MacOS/plain";
    Child inA(program, {"30"}, runtime, {{"MARIVOLT_SYSTEM_ROOT", rootA.string()}});
    Child inB(program, {"30"}, runtime, {{"MARIVOLT_SYSTEM_ROOT", (temporary.path() / "root-b").string()}});
    // Without the variable the root is the one below the data folder, as Paths resolves it.
    Child byData(program, {"30"}, runtime, {{"MARIVOLT_SYSTEM_ROOT", ""}, {"XDG_DATA_HOME", data.string()}});
    Child relative(program, {"30"}, runtime, {{"MARIVOLT_SYSTEM_ROOT", "root-a"}, {"XDG_DATA_HOME", data.string()}});
    struct Case {
        const char* name;
        fs::path root;
        std::vector<pid_t> listed;
    };
    const Case cases[] = {
        {"the first system", rootA / "." , {inA.pid()}},
        {"the data folder's system (a relative variable does not count)", data / "Marivolt/SystemRoot",
         {byData.pid(), relative.pid()}},
        {"a system nobody runs in", temporary.path() / "root-c", {}},
    };
    const std::vector<pid_t> all = {inA.pid(), inB.pid(), byData.pid(), relative.pid()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace scoped(Workspace::Options{nullptr, records, c.root});
        const auto list = listUntil(scoped, [&](const auto& l) {
            return std::all_of(c.listed.begin(), c.listed.end(), [&](pid_t pid) { return find(l, pid); });
        });
        for (pid_t pid : all) {
            const bool expected = std::find(c.listed.begin(), c.listed.end(), pid) != c.listed.end();
            EXPECT_EQ(find(list, pid) != nullptr, expected) << pid;
        }
    }
}

TEST_F(RunningApplicationTest, SignalsReachOnlyTheProcessTheObjectWasMadeFor) {
    Child plain(plainBundle / "Contents/MacOS/plain", {"30"}, runtime);
    auto app = find(listUntil(workspace, [&](const auto& l) { return find(l, plain.pid()) != nullptr; }),
                    plain.pid());
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->forceTerminate());
    plain.reap(); // the identifier is free for reuse from here on
    EXPECT_TRUE(app->isTerminated());
    // Whatever has the identifier now, the object's signals go nowhere.
    Child other(plainBundle / "Contents/MacOS/plain", {"30"}, runtime);
    EXPECT_FALSE(app->terminate());
    EXPECT_FALSE(app->forceTerminate());
    EXPECT_EQ(::kill(other.pid(), 0), 0);
    EXPECT_EQ(find(workspace.runningApplications(), app->processIdentifier()) != nullptr,
              app->processIdentifier() == other.pid());
}

TEST_F(RunningApplicationTest, InfoPlistIsReadAgainWhenItChanges) {
    Child plain(plainBundle / "Contents/MacOS/plain", {"30"}, runtime);
    auto app = find(listUntil(workspace, [&](const auto& l) { return find(l, plain.pid()) != nullptr; }),
                    plain.pid());
    ASSERT_NE(app, nullptr);
    const fs::path plist = plainBundle / "Contents/Info.plist";
    std::ofstream(plist) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                            "<key>CFBundleIdentifier</key><string>org.example.Renamed</string>"
                            "<key>CFBundleExecutable</key><string>plain</string>"
                            "<key>LSBackgroundOnly</key><true/></dict></plist>\n";
    fs::last_write_time(plist, fs::last_write_time(plist) + std::chrono::seconds(5));
    app = find(workspace.runningApplications(), plain.pid());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->bundleIdentifier(), "org.example.Renamed");
    EXPECT_EQ(app->localizedName(), "Plain"); // the folder's name
    EXPECT_EQ(app->activationPolicy(), ActivationPolicy::prohibited);
}

// Turns the main executor, with a pause between turns, until `done` holds or five seconds
// pass; whether it holds.
bool pumpMainUntil(const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 500 && !done(); ++attempt) {
        MainExecutor::shared().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// The system's process table, recording the threads that list it; a listing can be held after
// its processes were read (as a listing on a busy machine takes a while), bounded by five seconds.
class HeldProcessTable final : public platform::ipc::ProcessTable {
public:
    std::vector<platform::ipc::ProcessInfo> list() override {
        auto processes = platform::ipc::ProcessTable::system()->list();
        std::unique_lock lock(mutex_);
        threads_.push_back(std::this_thread::get_id());
        if (holdNext_) {
            holdNext_ = false;
            held_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(5), [&] { return !held_; });
            held_ = false;
        }
        return processes;
    }
    std::optional<platform::ipc::ProcessInfo> lookup(pid_t pid) override {
        return platform::ipc::ProcessTable::system()->lookup(pid);
    }
    bool signalIfExecutable(pid_t pid, const fs::path& executable, int signal) override {
        return platform::ipc::ProcessTable::system()->signalIfExecutable(pid, executable, signal);
    }

    void holdNext() {
        std::lock_guard lock(mutex_);
        holdNext_ = true;
    }
    bool isHolding() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holdNext_ = false;
    bool held_ = false;
    std::vector<std::thread::id> threads_;
};

// A subscription on the main executor: the process table is read on the thread pool (the main
// thread runs on meanwhile), and a list read before a change was announced is not sent, since
// it may not show the change: the next one is.
TEST_F(RunningApplicationTest, PushedListsAreReadOffTheExecutorAndNoneReadBeforeAChangeIsSent) {
    auto table = std::make_shared<HeldProcessTable>();
    Workspace observed{Workspace::Options{table, records, {}}};
    std::vector<Workspace::ApplicationList> lists;
    table->holdNext();
    auto subscription = observed.runningApplicationsPublisher(MainExecutor::shared())
                            .sink([&](const Workspace::ApplicationList& list) { lists.push_back(list); });
    // The main thread keeps turning while the first listing is held.
    ASSERT_TRUE(pumpMainUntil([&] { return table->isHolding(); }));

    // A process starts and announces itself while that listing, which read the table before
    // it, is held.
    Child plain(plainBundle / "Contents/MacOS/plain", {"30"}, runtime);
    const auto ticks = processStartTicks(plain.pid());
    ASSERT_TRUE(ticks);
    publishApplicationRecord({plain.pid(), *ticks, plainBundle, ActivationPolicy::regular, true}, records);
    const auto announced = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    pumpMainUntil([&] { return std::chrono::steady_clock::now() >= announced; });
    EXPECT_TRUE(lists.empty());
    table->release();

    ASSERT_TRUE(pumpMainUntil([&] { return !lists.empty(); }));
    for (std::size_t index = 0; index < lists.size(); ++index) {
        SCOPED_TRACE("list " + std::to_string(index));
        const auto application = find(lists[index], plain.pid());
        ASSERT_NE(application, nullptr) << "a list read before the process's record was sent";
        EXPECT_EQ(application->activationPolicy(), ActivationPolicy::regular);
    }
    const auto threads = table->threads();
    ASSERT_GE(threads.size(), 2u);
    for (const auto& thread : threads)
        EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(RunningApplicationTest, ListsArePushedWhenRecordsChangeAndProcessesEnd) {
    Child plain(plainBundle / "Contents/MacOS/plain", {"30"}, runtime);
    ASSERT_TRUE(find(listUntil(workspace, [&](const auto& l) { return find(l, plain.pid()) != nullptr; }),
                     plain.pid()));
    std::vector<Workspace::ApplicationList> lists;
    auto subscription = workspace.runningApplicationsPublisher(MainExecutor::shared())
                            .sink([&](const Workspace::ApplicationList& list) { lists.push_back(list); });
    ASSERT_TRUE(pumpMainUntil([&] { return !lists.empty(); }));
    ASSERT_NE(find(lists.back(), plain.pid()), nullptr);
    EXPECT_EQ(find(lists.back(), plain.pid())->activationPolicy(), ActivationPolicy::accessory);

    const auto ticks = processStartTicks(plain.pid());
    ASSERT_TRUE(ticks);
    publishApplicationRecord({plain.pid(), *ticks, plainBundle, ActivationPolicy::regular, true}, records);
    ASSERT_TRUE(pumpMainUntil([&] {
        auto app = find(lists.back(), plain.pid());
        return app && app->activationPolicy() == ActivationPolicy::regular;
    }));

    // The exit is pushed at once (the child is reaped after, so its pidfd turns readable first).
    const std::size_t before = lists.size();
    ::kill(plain.pid(), SIGKILL);
    ASSERT_TRUE(pumpMainUntil([&] { return lists.size() > before && !find(lists.back(), plain.pid()); }));
}

// A record of `pid` whose bundle path is not UTF-8 (bytes FF FE), in the record's XML form.
void writeGarbledRecord(const fs::path& records, pid_t pid, std::uint64_t ticks) {
    fs::create_directories(records);
    fs::permissions(records, fs::perms::owner_all);
    std::ofstream(records / (std::to_string(pid) + ".plist"))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>pid</key><integer>" << pid << "</integer>"
        << "<key>startTicks</key><integer>" << ticks << "</integer>"
        << "<key>bundlePath</key><string>/Applications/\xff\xfe.app</string>"
        << "<key>activationPolicy</key><integer>2</integer>"
        << "<key>finishedLaunching</key><false/></dict></plist>\n";
}

// Text that is not UTF-8 in an application's record and in another's Info.plist, read by the
// pushed listings on the thread pool: the record is skipped (the process keeps its Info.plist's
// policy), the other application is left out, each file is logged once however many listings
// read it, and nothing ends the process.
TEST_F(RunningApplicationTest, UnreadableRecordsAndInfoPlistsAreSkippedAndLoggedOnce) {
    auto sink = std::make_shared<platform::foundation::MemoryLogSink>();
    auto previous = platform::foundation::SystemLog::setSink(sink);
    struct Restore {
        std::shared_ptr<platform::foundation::LogSink> sink;
        ~Restore() { platform::foundation::SystemLog::setSink(sink); }
    } restore{previous};
    const fs::path garbledInfo = makeBundle(temporary.path(), "GarbledInfo", "garbled", "/bin/sleep",
                                            "<key>CFBundleName</key><string>\xc3\x28</string>");
    Child plain(plainBundle / "Contents/MacOS/plain", {"30"}, runtime);
    Child other(garbledInfo / "Contents/MacOS/garbled", {"30"}, runtime);
    const auto ticks = processStartTicks(plain.pid());
    ASSERT_TRUE(ticks);
    writeGarbledRecord(records, plain.pid(), *ticks);

    std::vector<Workspace::ApplicationList> lists;
    auto subscription = workspace.runningApplicationsPublisher(MainExecutor::shared())
                            .sink([&](const Workspace::ApplicationList& list) { lists.push_back(list); });
    auto waitFor = [&](const std::function<bool()>& done) {
        return MainExecutor::shared().runUntil(done, std::chrono::seconds(5));
    };
    ASSERT_TRUE(waitFor([&] { return !lists.empty() && find(lists.back(), plain.pid()); }));
    // Two more listings read the same files.
    for (int change = 0; change < 2; ++change) {
        const std::size_t before = lists.size();
        std::ofstream(records / "change") << change;
        ASSERT_TRUE(waitFor([&] { return lists.size() > before; }));
    }
    for (const auto& list : lists) {
        const auto application = find(list, plain.pid());
        ASSERT_NE(application, nullptr);
        EXPECT_EQ(application->activationPolicy(), ActivationPolicy::accessory); // its Info.plist's
        EXPECT_TRUE(application->isFinishedLaunching());
        EXPECT_EQ(find(list, other.pid()), nullptr);
    }
    const auto linesAbout = [&](const fs::path& file) {
        const auto entries = sink->entries();
        return std::count_if(entries.begin(), entries.end(), [&](const auto& entry) {
            return entry.message.find("Skipping " + file.string() + ": ") != std::string::npos &&
                   entry.message.find("UTF-8") != std::string::npos;
        });
    };
    EXPECT_EQ(linesAbout(records / (std::to_string(plain.pid()) + ".plist")), 1);
    EXPECT_EQ(linesAbout(garbledInfo / "Contents" / "Info.plist"), 1);
}

// The application quits while a listing of its process-wide workspace runs on the thread pool
// (the agent's record went away just before): the process's statics are destroyed under the
// listing. The listing reads nothing of the destroyed workspace (the pool's workers outlive
// main), so it ends with its list and the process exits normally; reading the destroyed
// workspace's Info.plist cache corrupted the heap, and the process died in its exit (an
// AddressSanitizer build reports the use after free).
TEST_F(RunningApplicationTest, AListingStillRunningWhenTheProcessExitsReadsNothingDestroyed) {
    Child plain(plainBundle / "Contents/MacOS/plain", {"30"}, runtime);
    const auto ticks = processStartTicks(plain.pid());
    ASSERT_TRUE(ticks);
    writeGarbledRecord(records, plain.pid(), *ticks);
    const std::string command = "'" + (kHelpers / "listing-at-exit").string() + "' '" + records.string() +
                                "' '" + platform::foundation::Paths::systemRoot().string() + "' 2>&1";
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << output;
        // The held listing read the application's files after the workspace was destroyed.
        EXPECT_NE(output.find("holding\n"), std::string::npos) << output;
        EXPECT_NE(output.find("listing ended\n"), std::string::npos) << output;
    }
}

} // namespace

namespace {

TEST_F(RunningApplicationTest, AProcessWhoseExecutableWasReplacedIsListedUnderItsPathAsReplaced) {
    // An update installs a new build over the running agent's file (written beside it, renamed
    // into place): the kernel then shows the old image as "<path> (deleted)".
    const fs::path agentBundle = makeBundle(temporary.path(), "Agent", "agent", "/bin/sleep", "");
    const fs::path executable = agentBundle / "Contents/MacOS/agent";
    Child old(executable, {"30"}, runtime);
    fs::copy_file("/bin/sleep", executable.string() + ".new");
    fs::rename(executable.string() + ".new", executable);
    Child current(executable, {"30"}, runtime);
    // A file whose own name ends as the kernel's mark does is no replaced one.
    const fs::path oddBundle = makeBundle(temporary.path(), "Odd", "odd (deleted)", "/bin/sleep", "");
    Child odd(oddBundle / "Contents/MacOS/odd (deleted)", {"30"}, runtime);

    const auto list = listUntil(workspace, [&](const auto& list) {
        return find(list, old.pid()) && find(list, current.pid()) && find(list, odd.pid());
    });
    struct Case {
        const char* name;
        pid_t pid;
        fs::path executable;
        bool replaced;
    } cases[] = {
        {"the old build", old.pid(), executable, true},
        {"the new build", current.pid(), executable, false},
        {"a name ending in (deleted)", odd.pid(), oddBundle / "Contents/MacOS/odd (deleted)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto application = find(list, c.pid);
        ASSERT_NE(application, nullptr);
        EXPECT_EQ(application->executableURL(), c.executable);
        EXPECT_EQ(application->isExecutableReplaced(), c.replaced);
        EXPECT_TRUE(application->executableArchitecture().has_value());
    }
    EXPECT_EQ(find(list, old.pid())->bundleURL(), agentBundle);
    EXPECT_EQ(find(list, old.pid())->bundleIdentifier(), "org.example.Agent");
    EXPECT_TRUE(find(list, old.pid())->terminate()) << "its pidfd reaches it";
}

TEST_F(RunningApplicationTest, ARecordFolderThatIsNotPrivateToTheUserIsRefused) {
    auto sink = std::make_shared<platform::foundation::MemoryLogSink>();
    auto previous = platform::foundation::SystemLog::setSink(sink);
    struct Restore {
        std::shared_ptr<platform::foundation::LogSink> sink;
        ~Restore() { platform::foundation::SystemLog::setSink(sink); }
    } restore{previous};
    Child plain(plainBundle / "Contents/MacOS/plain", {"30"}, runtime);
    const auto ticks = processStartTicks(plain.pid());
    ASSERT_TRUE(ticks);
    const ApplicationRecord record{plain.pid(), *ticks, plainBundle, ActivationPolicy::prohibited, false};
    const auto refusedLines = [&] {
        const auto entries = sink->entries();
        return std::count_if(entries.begin(), entries.end(), [](const auto& entry) {
            return entry.message.find("Refusing the running-application record folder") != std::string::npos;
        });
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        bool needsRoot;
    } cases[] = {
        {"pre-created by another user",
         [](const fs::path& folder) {
             fs::create_directories(folder);
             fs::permissions(folder, fs::perms(0700));
             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
         },
         true},
        {"writable by others",
         [](const fs::path& folder) {
             fs::create_directories(folder);
             fs::permissions(folder, fs::perms(0777));
         },
         false},
        {"a link to a folder of ours",
         [this](const fs::path& folder) {
             fs::create_directories(temporary.path() / "elsewhere");
             fs::permissions(temporary.path() / "elsewhere", fs::perms(0700));
             fs::create_directories(folder.parent_path());
             fs::create_directory_symlink(temporary.path() / "elsewhere", folder);
         },
         false},
    };
    publishApplicationRecord(record, records); // the private folder of the fixture takes it
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root can make a folder of another user
        const fs::path folder =
            temporary.path() / ("shared" + std::to_string(round++)) / "running-applications";
        c.prepare(folder);
        const auto before = refusedLines();
        EXPECT_THROW(publishApplicationRecord(record, folder), std::system_error);
        EXPECT_FALSE(fs::exists(folder / (std::to_string(plain.pid()) + ".plist")));
        EXPECT_GT(refusedLines(), before);

        // A record put there by the folder's owner is not believed: the Info.plist's policy stands.
        fs::copy_file(records / (std::to_string(plain.pid()) + ".plist"),
                      folder / (std::to_string(plain.pid()) + ".plist"));
        Workspace shared{Workspace::Options{nullptr, folder, {}}};
        const auto app = find(shared.runningApplications(), plain.pid());
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->activationPolicy(), ActivationPolicy::accessory);
    }
    const auto listed = find(workspace.runningApplications(), plain.pid());
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->activationPolicy(), ActivationPolicy::prohibited);
}

} // namespace
