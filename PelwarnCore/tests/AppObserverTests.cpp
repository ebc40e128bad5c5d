#include "PelwarnCore/AppObserver/AppObserver.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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

const fs::path kAgentInfo = fs::path(MARIVOLT_BINARY_DIR) /
                            "Marivolt.app/Contents/Resources/MarivoltWallpaper.app/Contents/Info.plist";
const std::string kAgentIdentifier = "com.pelwarn.Marivolt.Wallpaper";

// A copy of the agent's bundle (its Info.plist) whose executable idles until it is killed.
fs::path makeAgentBundle(const fs::path& root, const std::string& name, const std::string& identifier) {
    const fs::path bundle = root / (name + ".app");
    fs::create_directories(bundle / "Contents/MacOS");
    std::ifstream in(kAgentInfo);
    std::string plist((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = plist.find(kAgentIdentifier);
    if (at != std::string::npos)
        plist.replace(at, kAgentIdentifier.size(), identifier);
    std::ofstream(bundle / "Contents/Info.plist") << plist;
    fs::copy_file("/bin/sleep", bundle / "Contents/MacOS/MarivoltWallpaper");
    return bundle;
}

class Child {
public:
    explicit Child(const fs::path& program) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(program.c_str(), program.c_str(), "30", nullptr);
            ::_exit(127);
        }
        // Returns once the child runs the program, so every listing sees it as what it is.
        const fs::path exe = "/proc/" + std::to_string(pid_) + "/exe";
        for (int attempt = 0; attempt < 400; ++attempt) {
            std::error_code error;
            if (fs::read_symlink(exe, error) == program)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~Child() { kill(); }
    pid_t pid() const { return pid_; }
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

class AppObserverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kAgentInfo));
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
    std::size_t count(const std::string& text) const {
        const auto all = lines();
        return std::count_if(all.begin(), all.end(),
                             [&](const auto& line) { return line.find(text) != std::string::npos; });
    }

    // Runs the main executor (real time passes for the pidfd and folder watches) until `done`.
    bool pumpUntil(const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 400; ++attempt) {
            MainExecutor::shared().runUntilIdle();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    void pumpFor(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            MainExecutor::shared().runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Makes `child` known to the workspace's pushes the way an application does: with its record.
    void announce(const Child& child, const fs::path& bundle) {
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
    Workspace workspace{Workspace::Options{nullptr, records}};
    ManualClock clock;
};

TEST_F(AppObserverTest, StartsTerminationsAndBurstsEachGiveOneTable) {
    auto observer = AppObserver::make(kAgentIdentifier, {&workspace, &clock, &MainExecutor::shared()});
    std::vector<AppObserver::Clients> tables;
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
    first.kill();
    ASSERT_TRUE(pumpUntil([&] { return logged(firstLine + " terminated"); }));
    EXPECT_TRUE(observer->clients().empty());
    EXPECT_EQ(tables.size(), before + 1);
    // The list that follows logs nothing more for it.
    clock.advance(AppObserver::throttleInterval);
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(count(firstLine), 2u);

    // A burst of three launches within one interval: one table holding all three.
    clock.advance(AppObserver::throttleInterval);
    Child trigger(agentExecutable); // a list goes out now, so the burst waits for the interval
    announce(trigger, agent);
    ASSERT_TRUE(pumpUntil([&] { return observer->clients().count(trigger.pid()) == 1; }));
    before = tables.size();
    Child a(agentExecutable), b(agentExecutable), c(agentExecutable);
    for (const Child* child : {&a, &b, &c}) {
        announce(*child, agent);
        clock.advance(std::chrono::milliseconds(100));
        pumpFor(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(tables.size(), before);
    clock.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(pumpUntil([&] { return observer->clients().size() == 4; }));
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(tables.size(), before + 1);
    for (const Child* child : {&a, &b, &c})
        EXPECT_EQ(count("Client (PID: " + std::to_string(child->pid()) + ", version 1.0 (1)) started"), 1u);
}

TEST_F(AppObserverTest, InstancesRunningAtTheStartAreDroppedWithTheListAsNoLongerRunning) {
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
    EXPECT_EQ(count(line + " no longer running"), 1u);
    EXPECT_EQ(count(line + " terminated"), 0u);
    EXPECT_EQ(count(" started"), 0u);
}

TEST_F(AppObserverTest, MatchingKeepsOnlyLiveInstancesOfTheExactIdentifier) {
    Child running(agentExecutable), gone(agentExecutable);
    const auto list = workspace.runningApplications();
    gone.kill();
    const auto matching = AppObserver::matchingApplications(list, kAgentIdentifier);
    EXPECT_EQ(matching.count(running.pid()), 1u);
    EXPECT_EQ(matching.count(gone.pid()), 0u); // terminated since the listing
    EXPECT_TRUE(AppObserver::matchingApplications(list, "COM.pelwarn.Marivolt.Wallpaper").empty());
}

} // namespace
