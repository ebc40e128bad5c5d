// Ends the process while a workspace listing runs on the thread pool, as the application does
// when it quits just as the agent's record goes away: the workspace is a static (as a
// process-wide one is), so it is destroyed by the exit while the pool's listing still reads.
//
//   listing-at-exit RECORD_FOLDER SYSTEM_ROOT
//
// Once a first list shows an application, the process table holds the next listing until the
// workspace has been destroyed; the sentinel, destroyed after the workspace, lets it go on and
// waits (at most five seconds) for its list to be posted, then prints "listing ended" (or
// "listing unfinished"). Exit status 0 unless something failed on the way.
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ipc/ProcessTable.hpp"
#include "Platform/system/RunningApplication.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using platform::core::MainExecutor;
using platform::system::Workspace;

namespace {

// The system's table; the listing after `holdNext` waits in it until `release`.
class HeldTable final : public platform::ipc::ProcessTable {
public:
    std::vector<platform::ipc::ProcessInfo> list() override {
        auto processes = platform::ipc::ProcessTable::system()->list();
        std::unique_lock lock(mutex_);
        if (holdNext_) {
            holdNext_ = false;
            held_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(5), [&] { return released_; });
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
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holdNext_ = false;
    bool held_ = false;
    bool released_ = false;
};

// Never destroyed, as the lists' counter and the sink's state (the sink outlives main too).
HeldTable* table = new HeldTable();
std::atomic<int>* lists = new std::atomic<int>(0);
std::atomic<bool>* posted = new std::atomic<bool>(false);

// Made before the workspace, so destroyed after it. The main executor no longer runs then (as in
// a process returning from main), so the held listing's end is seen by its list being posted.
struct Sentinel {
    ~Sentinel() {
        MainExecutor::shared().setWakeUpHandler([] { posted->store(true); });
        table->release();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!posted->load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::printf(posted->load() ? "listing ended\n" : "listing unfinished\n");
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: listing-at-exit RECORD_FOLDER SYSTEM_ROOT\n");
        return 2;
    }
    static Sentinel sentinel;
    static Workspace workspace(Workspace::Options{std::shared_ptr<platform::ipc::ProcessTable>(
                                                      table, [](platform::ipc::ProcessTable*) {}),
                                                  argv[1], argv[2]});
    // Kept for the life of the process, as the application keeps its observers.
    static auto* subscription = new platform::reactive::AnyCancellable(
        workspace.runningApplicationsPublisher(MainExecutor::shared())
            .sink([](const Workspace::ApplicationList& list) {
                if (!list.empty())
                    ++*lists;
            }));
    (void)subscription;
    auto& executor = MainExecutor::shared();
    if (!executor.runUntil([] { return lists->load() >= 1; }, std::chrono::seconds(5))) {
        std::fprintf(stderr, "no first list\n");
        return 1;
    }
    // A change in the record folder starts the next listing, which the table holds.
    table->holdNext();
    std::ofstream(fs::path(argv[1]) / "change") << "1";
    if (!executor.runUntil([] { return table->isHolding(); }, std::chrono::seconds(5))) {
        std::fprintf(stderr, "no second listing\n");
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    return 0;
}
