/*
 * Starts real processes from copied app bundles and checks what an AppObserver makes of them: its
 * table of clients by pid, the tables it publishes and the lines it logs. The fixture collects the
 * log in memory, narrows the process table to its own temporary folder and hands the observer a
 * manual clock. A test advances that clock by the throttle interval, launches a child, publishes
 * its record and pumps the main executor until the expected state shows. Throttling follows the
 * manual clock, while process exits, folder watches and pool threads need real time, which is why
 * the pumping helpers sleep.
 */
#include "PelwarnCore/AppObserver/AppObserver.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace pelwarn;
namespace fs = std::filesystem;
using platform::core::MainExecutor;
using platform::core::ManualClock;
using platform::foundation::LogType;
using platform::foundation::MemoryLogSink;
using platform::foundation::SystemLog;
using platform::system::ActivationPolicy;
using platform::system::Workspace;

namespace {

// The plist of the built agent. RealAgent also finds the built executable from this path, through
// its parent folder.
const fs::path kAgentInfo = fs::path(MARIVOLT_BINARY_DIR) /
                            "Marivolt.app/Contents/Resources/MarivoltWallpaper.app/Contents/Info.plist";
// Has to equal the identifier in the built plist to the letter: makeAgentBundle searches the file
// for this text, and the observer matches case exactly.
const std::string kAgentIdentifier = "com.pelwarn.Marivolt.Wallpaper";

// A copy of the agent's bundle (its Info.plist) whose executable idles until it is killed.
fs::path makeAgentBundle(const fs::path& root, const std::string& name, const std::string& identifier) {
    // The name sets the bundle's folder only; the executable inside is called the same in every
    // copy. A second bundle of the same name under one root would make copy_file throw, because
    // its target would exist.
    const fs::path bundle = root / (name + ".app");
    fs::create_directories(bundle / "Contents/MacOS");
    std::ifstream in(kAgentInfo);
    std::string plist((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first occurrence is replaced. When the wanted identifier is the agent's own, the
    // replacement leaves the text as it was.
    const auto at = plist.find(kAgentIdentifier);
    if (at != std::string::npos)
        plist.replace(at, kAgentIdentifier.size(), identifier);
    // The unnamed stream is destroyed at the end of the statement, so the plist is flushed and
    // closed before anything reads it.
    std::ofstream(bundle / "Contents/Info.plist") << plist;
    // A real copy, not a link: /proc/<pid>/exe shows the resolved file, so a linked executable
    // would appear outside the test's folder and be filtered out by ProcessesUnder.
    fs::copy_file("/bin/sleep", bundle / "Contents/MacOS/MarivoltWallpaper");
    return bundle;
}

// One running copy of the idle program, tied to the object's lifetime: construction returns after
// the exec has been seen or the wait has run out, and destruction kills and reaps it.
class Child {
public:
    explicit Child(const fs::path& program) {
        // The test process may have pool threads, and fork copies just the calling one. The child
        // therefore goes straight to exec, without touching a lock another thread might have held.
        pid_ = ::fork();
        // The argument makes the program sleep 30 seconds, so a child left behind by a crashed
        // test still ends by itself. _exit keeps a failed exec from running the test's exit
        // handlers and flushing its buffers twice.
        if (pid_ == 0) {
            ::execl(program.c_str(), program.c_str(), "30", nullptr);
            ::_exit(127);
        }
        // Returns once the child runs the program, so every listing sees it as what it is.
        const fs::path exe = "/proc/" + std::to_string(pid_) + "/exe";
        // Before the exec the link still names the test's own binary. The wait is bounded at 400
        // times 5 ms, about 2 seconds, and running out is not reported here.
        for (int attempt = 0; attempt < 400; ++attempt) {
            // With an error code an unreadable link gives an empty path instead of an exception,
            // which compares unequal and leads to another attempt.
            std::error_code error;
            if (fs::read_symlink(exe, error) == program)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~Child() { kill(); }
    pid_t pid() const { return pid_; }
    // Returns after the process has been reaped, so its pid is gone from the process table by
    // then. Calling it again, as the destructor does after an explicit kill, does nothing.
    void kill() {
        // Also covers a failed fork: its -1 passed to kill would signal every process the user may
        // signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        // The number may be given to another process once reaped, so it is forgotten. pid() gives
        // -1 from here on, and tests that need it in a log text build the text before the kill.
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The built agent, started in a private home and runtime folder (offscreen, log lines on stderr
// into a file), killed and reaped with the object.
class RealAgent {
public:
    // Unlike Child, this does not wait for the exec; the test waits for the observer's started
    // line instead.
    explicit RealAgent(const fs::path& root) {
        for (auto folder : {"home", "data", "cache", "config", "run", "root"})
            fs::create_directories(root / folder);
        // Replaces the mode with 0700, whatever the umask left.
        fs::permissions(root / "run", fs::perms::owner_all);
        // The same nesting as in the build, under the test's root, so that ProcessesUnder lets the
        // process through.
        const fs::path bundle = root / "Marivolt.app/Contents/Resources/MarivoltWallpaper.app";
        fs::create_directories(bundle / "Contents/MacOS");
        fs::copy_file(kAgentInfo, bundle / "Contents/Info.plist");
        const fs::path program = bundle / "Contents/MacOS/MarivoltWallpaper";
        fs::copy_file(kAgentInfo.parent_path() / "MacOS/MarivoltWallpaper", program);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Set after the fork, so the test process keeps its own environment.
            const std::pair<const char*, fs::path> settings[] = {
                {"HOME", root / "home"},
                {"XDG_DATA_HOME", root / "data"},
                {"XDG_CACHE_HOME", root / "cache"},
                {"XDG_CONFIG_HOME", root / "config"},
                {"MARIVOLT_RUNTIME_DIR", root / "run"},
                {"MARIVOLT_SYSTEM_ROOT", root / "root"},
                {"MARIVOLT_JOURNAL_SOCKET", root / "no-journal"},
                {"MARIVOLT_URL_OPENER", "/bin/true"},
                {"QT_QPA_PLATFORM", "offscreen"}};
            for (const auto& [name, value] : settings)
                ::setenv(name, value.c_str(), 1);
            ::unsetenv("MARIVOLT_OS_VERSION");
            // Both descriptors share one open file and so one write position: output on stdout and
            // stderr is appended in turn and does not overwrite itself.
            const int log = ::open((root / "agent.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(log, 1);
            ::dup2(log, 2);
            ::execl(program.c_str(), program.c_str(), nullptr);
            ::_exit(127);
        }
    }
    ~RealAgent() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Blocks until the agent has ended, so call it after the termination. It clears the pid, which
    // keeps the destructor from signalling a number that may be in use again.
    void reap() {
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The machine's processes whose executable lies under `root`: other sessions on this machine may
// run the agent too, and the test must see its own instances only.
class ProcessesUnder final : public platform::ipc::ProcessTable {
public:
    explicit ProcessesUnder(fs::path root) : root_(std::move(root)) {}
    // Called from whichever thread the workspace lists on, hence the lock around the record of
    // threads.
    std::vector<platform::ipc::ProcessInfo> list() override {
        {
            // The inner scope releases the lock before the slow read of the system's table.
            std::lock_guard lock(mutex_);
            listingThreads_.push_back(std::this_thread::get_id());
        }
        auto all = platform::ipc::ProcessTable::system()->list();
        std::erase_if(all, [&](const auto& process) { return !inside(process.executable); });
        return all;
    }
    // A process outside the root gets the same answer as one that does not exist.
    std::optional<platform::ipc::ProcessInfo> lookup(pid_t pid) override {
        auto process = platform::ipc::ProcessTable::system()->lookup(pid);
        return process && inside(process->executable) ? process : std::nullopt;
    }
    // The path is checked first, so a process outside the root is never signalled through this
    // table.
    bool signalIfExecutable(pid_t pid, const fs::path& executable, int signal) override {
        return inside(executable) &&
               platform::ipc::ProcessTable::system()->signalIfExecutable(pid, executable, signal);
    }

    // The threads that read the whole table, one entry a listing.
    std::vector<std::thread::id> listingThreads() const {
        // Returns a copy made under the lock; the caller can walk it while other listings add
        // entries.
        std::lock_guard lock(mutex_);
        return listingThreads_;
    }

private:
    // Compares path text without touching the disk. With root /tmp/t, /tmp/t/a.app/x becomes
    // a.app/x and is inside, while /tmp/t2/x becomes ../t2/x and is outside. An empty executable
    // path has no relative form to an absolute root and counts as outside.
    bool inside(const fs::path& path) const {
        const auto relative = path.lexically_relative(root_);
        return !relative.empty() && *relative.begin() != "..";
    }
    fs::path root_;
    mutable std::mutex mutex_; // guards listingThreads_
    std::vector<std::thread::id> listingThreads_;
};

// Member order matters: the temporary folder comes before the paths, bundle, process table and
// workspace built from it, and is destroyed after them. The bundle is made during construction,
// before SetUp runs.
class AppObserverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kAgentInfo));
        // Threshold and sink are shared by the whole process, so the earlier values are kept for
        // TearDown to put back. The debug threshold lets the lowest-level lines reach the memory
        // sink too.
        previousThreshold_ = SystemLog::threshold();
        SystemLog::setThreshold(LogType::debug);
        previousSink_ = SystemLog::setSink(sink_);
    }
    void TearDown() override {
        SystemLog::setSink(previousSink_);
        SystemLog::setThreshold(previousThreshold_);
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        for (const auto& entry : sink_->entries())
            result.push_back(entry.message);
        return result;
    }
    bool logged(const std::string& text) const {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Counts lines, not occurrences: a line holding the text twice counts once.
    std::size_t count(const std::string& text) const {
        const auto all = lines();
        return std::count_if(all.begin(), all.end(),
                             [&](const auto& line) { return line.find(text) != std::string::npos; });
    }

    // Runs the main executor (real time passes for the pidfd and folder watches) until `done`.
    bool pumpUntil(const std::function<bool()>& done) {
        // At least 4 seconds of real time before giving up. The condition is read after the
        // executor has drained, so it sees the effects of work just run.
        for (int attempt = 0; attempt < 400; ++attempt) {
            MainExecutor::shared().runUntilIdle();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    // For checking that nothing more arrives: it runs its full span with no early end. It measures
    // real time because the manual clock stands still meanwhile.
    void pumpFor(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            MainExecutor::shared().runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Makes `child` known to the workspace's pushes the way an application does: with its record.
    void announce(const Child& child, const fs::path& bundle) {
        // The start ticks tell this process from a later one with the same pid. A failed assertion
        // here leaves this helper, not the calling test.
        auto ticks = platform::system::processStartTicks(child.pid());
        ASSERT_TRUE(ticks);
        platform::system::publishApplicationRecord(
            {child.pid(), *ticks, bundle, ActivationPolicy::accessory, true}, records);
    }

    std::shared_ptr<MemoryLogSink> sink_ = std::make_shared<MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink_;
    LogType previousThreshold_ = LogType::default_;
    platform::foundation::TemporaryDirectory temporary{"app-observer"};
    fs::path records = temporary.path() / "records";
    fs::path agent = makeAgentBundle(temporary.path(), "MarivoltWallpaper", kAgentIdentifier);
    fs::path agentExecutable = agent / "Contents/MacOS/MarivoltWallpaper";
    std::shared_ptr<ProcessesUnder> processes = std::make_shared<ProcessesUnder>(temporary.path());
    Workspace workspace{Workspace::Options{processes, records, {}}};
    ManualClock clock;
};

TEST_F(AppObserverTest, StartsTerminationsAndBurstsEachGiveOneTable) {
    auto observer = AppObserver::make(kAgentIdentifier, {&workspace, &clock, &MainExecutor::shared()});
    std::vector<AppObserver::Clients> tables;
    // Declared after the vector its callback fills, so the subscription is destroyed first.
    auto subscription =
        observer->clientsPublisher().sink([&](const AppObserver::Clients& t) { tables.push_back(t); });
    ASSERT_TRUE(pumpUntil([&] { return logged("Initial client scan complete: Found 0 clients."); }));
    EXPECT_TRUE(logged("Starting AppObserver for " + kAgentIdentifier + "."));
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(observer->clients().empty());

    // One start: one table, one started line with the bundle's version.
    clock.advance(AppObserver::throttleInterval);
    Child first(agentExecutable);
    announce(first, agent);
    // Read before the executor is pumped, so the table for this launch counts as new.
    std::size_t before = tables.size();
    ASSERT_TRUE(pumpUntil([&] { return observer->clients().count(first.pid()) == 1; }));
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(tables.size(), before + 1);
    const std::string firstLine = "Client (PID: " + std::to_string(first.pid()) + ", version 1.0 (1))";
    EXPECT_EQ(count(firstLine + " started"), 1u);
    ASSERT_TRUE(observer->clients().at(first.pid()).info);
    EXPECT_EQ(observer->clients().at(first.pid()).info->id, kAgentIdentifier);

    // Its end comes through its own exit at once, without waiting for the throttled list.
    before = tables.size();
    // The manual clock is not advanced between the start and this kill, so the terminated line
    // cannot depend on the throttle interval running out.
    first.kill();
    ASSERT_TRUE(pumpUntil([&] { return logged(firstLine + " terminated"); }));
    EXPECT_TRUE(observer->clients().empty());
    EXPECT_EQ(tables.size(), before + 1);
    // The list that follows logs nothing more for it.
    clock.advance(AppObserver::throttleInterval);
    pumpFor(std::chrono::milliseconds(50));
    // One started line and one terminated line; a third would come from the list reporting the
    // same end again.
    EXPECT_EQ(count(firstLine), 2u);

    // A burst of three launches within one interval: one table holding all three.
    clock.advance(AppObserver::throttleInterval);
    Child trigger(agentExecutable); // a list goes out now, so the burst waits for the interval
    announce(trigger, agent);
    ASSERT_TRUE(pumpUntil([&] { return observer->clients().count(trigger.pid()) == 1; }));
    before = tables.size();
    // The three launches take 300 ms of manual time with no table expected. The 200 ms added
    // afterwards make 500, by which the interval must have run out.
    Child a(agentExecutable), b(agentExecutable), c(agentExecutable);
    for (const Child* child : {&a, &b, &c}) {
        announce(*child, agent);
        clock.advance(std::chrono::milliseconds(100));
        pumpFor(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(tables.size(), before);
    clock.advance(std::chrono::milliseconds(200));
    // The three of the burst and the trigger, which is still running.
    ASSERT_TRUE(pumpUntil([&] { return observer->clients().size() == 4; }));
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(tables.size(), before + 1);
    for (const Child* child : {&a, &b, &c})
        EXPECT_EQ(count("Client (PID: " + std::to_string(child->pid()) + ", version 1.0 (1)) started"), 1u);
}

// The process table is read whole for every list (tens of milliseconds on a busy machine): the
// initial scan and the pushed lists read it on the thread pool, never on the executor's thread,
// which here is the test's own.
TEST_F(AppObserverTest, TheTableIsNeverReadOnTheExecutorsThread) {
    // Started before the observer and without a record: the initial scan finds it in the process
    // table itself.
    Child running(agentExecutable);
    auto observer = AppObserver::make(kAgentIdentifier, {&workspace, &clock, &MainExecutor::shared()});
    ASSERT_TRUE(pumpUntil([&] { return logged("Initial client scan complete: Found 1 clients."); }));
    EXPECT_EQ(observer->clients().count(running.pid()), 1u);
    clock.advance(AppObserver::throttleInterval);
    Child started(agentExecutable);
    announce(started, agent);
    ASSERT_TRUE(pumpUntil([&] { return observer->clients().count(started.pid()) == 1; }));

    const auto threads = processes->listingThreads();
    // Without this check the loop below would pass on an empty list.
    ASSERT_GE(threads.size(), 2u) << "the initial scan and at least one pushed list";
    for (const auto& thread : threads)
        EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(AppObserverTest, SeesTheRealAgentStartThroughItsRecordAndEnd) {
    const fs::path root = temporary.path() / "agent";
    // The records folder and system root match what RealAgent passes to the agent as runtime
    // folder and root; otherwise the record would land where this workspace does not look.
    Workspace agentWorkspace{Workspace::Options{std::make_shared<ProcessesUnder>(temporary.path()),
                                                root / "run/running-applications", root / "root"}};
    auto observer = AppObserver::make(kAgentIdentifier, {&agentWorkspace, &clock, &MainExecutor::shared()});
    std::vector<AppObserver::Clients> tables;
    auto subscription =
        observer->clientsPublisher().sink([&](const AppObserver::Clients& t) { tables.push_back(t); });
    ASSERT_TRUE(pumpUntil([&] { return logged("Initial client scan complete: Found 0 clients."); }));
    pumpFor(std::chrono::milliseconds(30));
    clock.advance(AppObserver::throttleInterval);

    const std::size_t before = tables.size();
    RealAgent agentProcess(root);
    // The agent's Application publishes its record: that alone brings the new list.
    const std::string line = "Client (PID: " + std::to_string(agentProcess.pid()) + ", version 1.0 (1))";
    ASSERT_TRUE(pumpUntil([&] { return logged(line + " started"); }));
    ASSERT_EQ(observer->clients().count(agentProcess.pid()), 1u);
    EXPECT_EQ(tables.size(), before + 1);
    EXPECT_EQ(tables.back().size(), 1u);
    // A copy, because the client's entry leaves the table when the agent ends and the handle is
    // used after that.
    const auto application = observer->clients().at(agentProcess.pid()).application;
    EXPECT_EQ(application->activationPolicy(), ActivationPolicy::accessory);

    // The ended agent stays a zombie, its pid still taken, until reap below. The observer has to
    // notice the exit itself, not the pid's disappearance.
    EXPECT_TRUE(application->forceTerminate());
    ASSERT_TRUE(pumpUntil([&] { return logged(line + " terminated"); }));
    EXPECT_TRUE(observer->clients().empty());
    EXPECT_TRUE(tables.back().empty());
    agentProcess.reap();
    EXPECT_FALSE(application->terminate());
}

TEST_F(AppObserverTest, InstancesRunningAtTheStartAreDroppedWithTheListAsNoLongerRunning) {
    // Differs from the watched identifier in letter case alone.
    const fs::path other = makeAgentBundle(temporary.path(), "Lettercase", "com.pelwarn.marivolt.wallpaper");
    Child running(agentExecutable), second(agentExecutable),
        lettercase(other / "Contents/MacOS/MarivoltWallpaper");
    // Both instances listed under their own identifiers; the identifier differing in case is not watched.
    auto observer = AppObserver::make(kAgentIdentifier, {&workspace, &clock, &MainExecutor::shared()});
    ASSERT_TRUE(pumpUntil([&] { return logged("Initial client scan complete: Found 2 clients."); }));
    EXPECT_EQ(observer->clients().count(running.pid()), 1u);
    EXPECT_EQ(observer->clients().count(second.pid()), 1u);
    EXPECT_EQ(observer->clients().count(lettercase.pid()), 0u);

    // No termination watch for them: the next list drops it, logged as no longer running.
    clock.advance(AppObserver::throttleInterval);
    pumpFor(std::chrono::milliseconds(30));
    const std::string line = "Client (PID: " + std::to_string(running.pid()) + ", version 1.0 (1))";
    running.kill();
    ASSERT_TRUE(pumpUntil([&] { return observer->clients().size() == 1; }));
    // The three counts tell the paths apart: dropped by a list, ended under a watch, or started
    // after the initial scan.
    EXPECT_EQ(count(line + " no longer running"), 1u);
    EXPECT_EQ(count(line + " terminated"), 0u);
    EXPECT_EQ(count(" started"), 0u);
}

TEST_F(AppObserverTest, MatchingKeepsOnlyLiveInstancesOfTheExactIdentifier) {
    Child running(agentExecutable), gone(agentExecutable);
    // Taken while both run, so after the kill it holds a stale entry that the matching has to
    // leave out.
    const auto list = workspace.runningApplications();
    gone.kill();
    const auto matching = AppObserver::matchingApplications(list, kAgentIdentifier);
    EXPECT_EQ(matching.count(running.pid()), 1u);
    EXPECT_EQ(matching.count(gone.pid()), 0u); // terminated since the listing
    EXPECT_TRUE(AppObserver::matchingApplications(list, "COM.pelwarn.Marivolt.Wallpaper").empty());
}

} // namespace
