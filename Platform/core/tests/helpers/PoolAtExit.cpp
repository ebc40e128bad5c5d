// Leaves the process while the shared pool is busy and says, on standard output, what ran when.
//
//   PoolAtExit busy    every worker on a job that ends 300 ms after main returns, one more job
//                      queued behind them
//   PoolAtExit stuck   one job that would take a minute
//
// Each job says when it ends; a static made before the pool says when it is destroyed.
#include "Platform/core/ThreadPool.hpp"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
void say(const std::string& text) {
    const std::string line = text + "\n";
    (void)!::write(1, line.data(), line.size());
}

struct Static {
    ~Static() { say("statics destroyed"); }
};
Static destroyedAtExit;
} // namespace

int main(int argc, char** argv) {
    auto& pool = platform::core::ThreadPool::shared();
    if (argc == 2 && std::strcmp(argv[1], "stuck") == 0) {
        pool.post([] {
            std::this_thread::sleep_for(std::chrono::minutes(1));
            say("stuck job ended");
        });
        say("returning");
        return 0;
    }
    // Never destroyed: the jobs read them after main has returned.
    auto* started = new std::atomic<std::size_t>(0);
    auto* leaving = new std::atomic<bool>(false);
    const std::size_t workers = pool.threadCount();
    for (std::size_t i = 0; i < workers; ++i) {
        pool.post([started, leaving] {
            ++*started;
            while (!leaving->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            say("ended");
        });
    }
    while (started->load() < workers)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pool.post([] { say("queued ran"); });
    say("returning");
    leaving->store(true);
    return 0;
}
