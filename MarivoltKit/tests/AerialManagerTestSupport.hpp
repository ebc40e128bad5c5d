#pragma once

// Shared by the aerial manager's tests: a temporary system root and home, the manual clock, a fake
// process table whose lookup tool prints what it holds, and the manager's log lines.

#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/host/tests/SystemRootProcesses.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace marivolt::aerial_testing {

// Polls `predicate` every 20 ms until it holds, at most `limit`; for what other processes do.
template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // A steady clock, so that a change of the system time cannot shorten or stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Looks once more after the deadline, for a condition that came true during the last sleep. It
    // also means a limit of zero still checks once.
    return predicate();
}

// The log lines at info and above while it lives, messages only.
class AerialLogLines {
public:
    // The old threshold is read in the initializer list, before the body lowers it, and setSink()
    // hands back the sink it replaces. Both are needed to put the process-wide log back
    // afterwards.
    AerialLogLines()
        : sink_(std::make_shared<platform::foundation::MemoryLogSink>()),
          threshold_(platform::foundation::SystemLog::threshold()) {
        platform::foundation::SystemLog::setThreshold(platform::foundation::LogType::info);
        previous_ = platform::foundation::SystemLog::setSink(sink_);
    }
    ~AerialLogLines() {
        platform::foundation::SystemLog::setSink(previous_);
        platform::foundation::SystemLog::setThreshold(threshold_);
    }
    // A copy would restore the log a second time, possibly over a sink installed since.
    AerialLogLines(const AerialLogLines&) = delete;
    AerialLogLines& operator=(const AerialLogLines&) = delete;

    std::vector<std::string> messages() const {
        std::vector<std::string> lines;
        for (const auto& entry : sink_->entries()) {
            lines.push_back(entry.message);
        }
        return lines;
    }
    // The lines that contain `text`.
    std::vector<std::string> containing(const std::string& text) const {
        std::vector<std::string> lines;
        for (const auto& line : messages()) {
            if (line.find(text) != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    bool has(const std::string& text) const { return !containing(text).empty(); }
    void clear() { sink_->clear(); }

private:
    std::shared_ptr<platform::foundation::MemoryLogSink> sink_;
    std::shared_ptr<platform::foundation::LogSink> previous_;
    platform::foundation::LogType threshold_;
};

// The title, not the id, names the source files: the default gives /source/Title.mov and
// /source/Title.png. Nothing is created on disk.
inline CustomAerialDefinition definition(const std::string& marivoltId, const std::string& title = "Title") {
    return CustomAerialDefinition{title, platform::foundation::URL::fileURL("/source/" + title + ".mov"),
                                  platform::foundation::URL::fileURL("/source/" + title + ".png"), marivoltId,
                                  ""};
}

class AerialManagerFixture : public ::testing::Test {
protected:
    platform::foundation::TemporaryDirectory temporary;
    // Declared after the directory it points to and before the process guard, which asks for the
    // system root when it is built. Destruction runs the other way: processes end first, then the
    // override, then the directory.
    platform::foundation::Paths::ScopedOverride paths{temporary.path()};
    // What a test starts in its simulated system ends with it, also when the test fails.
    platform::host::testing::SystemRootProcessesGuard systemProcesses{
        platform::foundation::Paths::systemRoot()};
    platform::core::ManualClock clock;
    std::shared_ptr<platform::ipc::FakeProcessTable> table =
        std::make_shared<platform::ipc::FakeProcessTable>();
    AerialLogLines logs;
    std::mutex lookupsMutex;
    std::map<std::string, int> lookups; // lookup runs per name
    // Read at each lookup, so a test may switch it after the manager has been made.
    bool lookupToolMissing = false;
    std::optional<platform::system::OperatingSystemVersion::ScopedOverride> os;

    void setOS(std::int64_t major) {
        // Ends the earlier override before the next begins, so a test can change the version
        // several times.
        os.reset();
        os.emplace(platform::system::OperatingSystemVersion{major, 0, 0});
    }

    // Gives 0 for a name that was not looked up, since operator[] adds a missing entry with that
    // value.
    int lookupCount(const std::string& name) {
        std::lock_guard lock(lookupsMutex);
        return lookups[name];
    }

    AerialManager::Environment environment() {
        AerialManager::Environment environment;
        environment.clock = &clock;
        environment.processes = table;
        environment.pgrep = "/usr/bin/pgrep";
        environment.agentExecutable = "/sim/WallpaperAgent";
        environment.aerialsExtensionExecutable = "/sim/WallpaperAerialsExtension";
        environment.daemonClient = [] { return std::shared_ptr<DaemonClient>(); };
        // Answers like pgrep without starting a process. The name is the second argument and the
        // tool's path is ignored. Two matching processes 7 and 9 give the output "7\n9\n" and
        // status 0; no match gives empty output and status 1.
        environment.runTool = [this](const std::filesystem::path&,
                                     const std::vector<std::string>& arguments) {
            AerialManager::ToolResult result;
            // Returns before the run is marked as started and before it is counted, so a missing
            // tool leaves the lookup counts alone.
            if (lookupToolMissing) {
                result.error = "No such file or directory";
                return result;
            }
            result.started = true;
            {
                std::lock_guard lock(lookupsMutex);
                ++lookups[arguments.at(1)];
            }
            for (const auto& process : table->list()) {
                if (process.name == arguments.at(1)) {
                    result.output += std::to_string(process.pid) + "\n";
                }
            }
            result.status = result.output.empty() ? 1 : 0;
            return result;
        };
        return environment;
    }

    std::unique_ptr<AerialManager> makeManager(AerialSystemMode mode) {
        return std::make_unique<AerialManager>(mode, environment());
    }

    // Runs the task on the pool; whenever it waits on a timer of the manual clock, moves the clock
    // to that timer's deadline. Time moves only while the task sleeps, so poll counts are exact.
    template <class T>
    platform::core::TaskHandle<T> runOnClock(platform::core::Task<T> task, int maximumTimers = 5000) {
        auto handle = platform::core::spawn(platform::core::ThreadPool::shared(), std::move(task));
        for (int fired = 0; fired < maximumTimers && !handle.isDone();) {
            // Without a pending timer the task is computing or already done. This waits a moment
            // of real time and does not count towards `maximumTimers`.
            if (clock.pendingTimerCount() == 0) {
                handle.wait(std::chrono::milliseconds(1));
                continue;
            }
            // Jumps exactly to the next deadline, so timers fire one deadline at a time and none
            // is passed over.
            clock.advanceTo(clock.nextDeadline());
            ++fired;
        }
        EXPECT_TRUE(handle.wait(std::chrono::seconds(5)));
        return handle;
    }

    // For tasks that do not sleep on the manual clock: nothing moves it here, so such a task would
    // use up the 10 seconds and fail the expectation.
    template <class T> T await(platform::core::Task<T> task) {
        auto handle = platform::core::spawn(platform::core::ThreadPool::shared(), std::move(task));
        EXPECT_TRUE(handle.wait(std::chrono::seconds(10)));
        return handle.result();
    }

    // The text of what the task threw ("" when it did not).
    template <class T> static std::string failureText(const platform::core::TaskHandle<T>& handle) {
        try {
            (void)handle.result();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    static void writeText(const std::filesystem::path& path, std::string_view text) {
        std::filesystem::create_directories(path.parent_path());
        platform::foundation::writeFileAtomically(path, platform::foundation::Data::fromString(text));
    }
};

} // namespace marivolt::aerial_testing
