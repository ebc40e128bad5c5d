// The media cache with a load function the test holds until it lets it go.
#include "MarivoltKit/Catalog/CatalogMediaCache.hpp"

#include "Platform/core/Cancellation.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/CocoaError.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

using namespace marivolt;
namespace core = platform::core;
namespace fd = platform::foundation;
namespace fs = std::filesystem;
using Path = CatalogMediaCache::Path;

namespace {

// Each call of the load function parks here until the test releases it with bytes or an error.
struct Gate {
    std::mutex mutex;
    // The position in this vector is the number of the load call. Entries stay in place after they
    // are resumed, so index 1 still means the second load once index 0 has been released.
    std::vector<core::Continuation<fd::Data>> pending;
    std::atomic<int> calls{0};

    void add(core::Continuation<fd::Data> continuation) {
        std::lock_guard lock(mutex);
        pending.push_back(std::move(continuation));
        // Counted only after the continuation is stored: a test that has seen the count reach 2
        // can release index 1 at once. The counter is atomic because waitForCalls reads it without
        // the mutex.
        ++calls;
    }
    // Polls once a millisecond for up to five seconds and accepts more calls than asked for. A
    // surplus load therefore passes here, and tests that care compare `calls` exactly afterwards.
    bool waitForCalls(int count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (calls.load() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return calls.load() >= count;
    }
    // The index must belong to a load that has already parked, or at() throws, so tests call
    // waitForCalls first. An empty string completes the load with no bytes, which one of the
    // failure cases uses.
    void release(int index, const std::string& bytes) {
        std::lock_guard lock(mutex);
        pending.at(static_cast<std::size_t>(index)).resume(fd::Data::fromString(bytes));
    }
    void fail(int index, std::exception_ptr error) {
        std::lock_guard lock(mutex);
        pending.at(static_cast<std::size_t>(index)).resumeThrowing(std::move(error));
    }
};

// The gate is taken by value, so the suspended coroutine's own frame keeps it alive for as long as
// the load is parked.
core::Task<fd::Data> gatedLoad(std::shared_ptr<Gate> gate) {
    auto park = [gate](core::Continuation<fd::Data> continuation) { gate->add(continuation); };
    co_return co_await core::withContinuation<fd::Data>(park);
}

CatalogMediaCache::Load loadThrough(const std::shared_ptr<Gate>& gate) {
    // This lambda is not a coroutine itself. It passes a copy of the gate to gatedLoad, so the
    // parked load does not depend on the lambda still existing.
    return [gate] { return gatedLoad(gate); };
}

// Everything is taken by value and lives in the coroutine frame. The shared pointer keeps the
// cache alive until the call ends, even if the task outlasts the test that started it.
core::Task<Path> ask(std::shared_ptr<CatalogMediaCache> cache, Path destination,
                     std::vector<Path> alternatives, CatalogMediaCache::Load load) {
    co_return co_await cache->file(std::move(destination), std::move(alternatives), std::move(load));
}

// A file that cannot be opened reads as an empty string, just like an empty file, so comparing
// with non-empty text also proves that the file is there.
std::string contents(const Path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary that closes at the end of its statement, so the text can be read back
// as soon as this returns.
void put(const Path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class CatalogMediaCacheTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the fixture lets go of its gate and cache before the
    // folder is removed.
    fd::TemporaryDirectory folder{"media-cache"};
    std::shared_ptr<CatalogMediaCache> cache = CatalogMediaCache::make();
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    // Returns as soon as the task is queued on the pool. Two calls in a row may reach the cache in
    // either order, so tests cannot assume which of the two began the download.
    core::TaskHandle<Path> start(const Path& destination, std::vector<Path> alternatives = {}) {
        return core::spawn(core::ThreadPool::shared(),
                           ask(cache, destination, std::move(alternatives), loadThrough(gate)));
    }
    // result() rethrows what the task threw, which is how tests use this inside EXPECT_THROW to
    // see a cancellation.
    static Path finish(const core::TaskHandle<Path>& handle) {
        EXPECT_TRUE(handle.wait(std::chrono::seconds(5)));
        return handle.result();
    }
    // Counts downloads that someone still waits for. An abandoned download leaves this count at
    // once, while runningSettlingOn goes on seeing it until its load returns.
    std::size_t inFlight() {
        auto handle = core::spawn(core::ThreadPool::shared(), cache->inFlightCount());
        EXPECT_TRUE(handle.wait(std::chrono::seconds(5)));
        return handle.result();
    }
    // The downloads still running once the count settles on `expected` (or the last count seen
    // after five seconds): a load let go ends its download on the pool a moment later.
    std::size_t runningSettlingOn(std::size_t expected) {
        std::size_t count = 0;
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
            auto handle = core::spawn(core::ThreadPool::shared(), cache->runningDownloadCount());
            EXPECT_TRUE(handle.wait(std::chrono::seconds(5)));
            // The count is stored before it is compared, so a time-out returns the last number
            // seen and the failed check in the test shows it.
            if ((count = handle.result()) == expected)
                break;
        }
        return count;
    }
};

TEST_F(CatalogMediaCacheTest, UsableFilesAndTheirLookalikes) {
    struct Case {
        const char* name;
        std::function<void(const Path&)> make; // makes the item at the path (nothing: absent)
        bool usable;
    };
    // A good file for the link case to point at. The link is still expected to be refused, so the
    // check has to look at the item itself and not at what it leads to.
    const Path target = folder / "target.bin";
    put(target, "bytes");
    const std::vector<Case> cases{
        {"absent", [](const Path&) {}, false},
        {"non-empty regular file", [](const Path& p) { put(p, "x"); }, true},
        {"empty regular file", [](const Path& p) { put(p, ""); }, false},
        {"folder", [](const Path& p) { fs::create_directories(p); }, false},
        {"link to a good file", [&](const Path& p) { fs::create_symlink(target, p); }, false},
        {"dangling link", [&](const Path& p) { fs::create_symlink(folder / "nowhere", p); }, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        // A fresh name for each case, item0, item1 and so on, keeps one case's item out of the way
        // of the next.
        const Path path = folder / ("item" + std::to_string(index++));
        c.make(path);
        EXPECT_EQ(CatalogMediaCache::isValidFile(path), c.usable) << c.name;
    }
}

TEST_F(CatalogMediaCacheTest, ExistingCandidatesAreAnsweredWithoutLoading) {
    const Path destination = folder / "a.jpg";
    const Path emptyDestination = folder / "b.jpg";
    const Path alternative = folder / "b-large.jpg";
    put(destination, "jpeg");
    put(emptyDestination, "");
    put(alternative, "jpeg");
    // Both files are usable here, and the destination is preferred to the alternative.
    EXPECT_EQ(finish(start(destination, {alternative})), destination);
    // The destination exists but is empty and the first alternative is absent, so the answer is
    // the second alternative. Its own path is returned, not the destination.
    EXPECT_EQ(finish(start(emptyDestination, {folder / "missing.jpg", alternative})), alternative);
    EXPECT_EQ(gate->calls.load(), 0);
}

TEST_F(CatalogMediaCacheTest, ConcurrentCallersShareOneDownloadIntoCreatedFolders) {
    const Path destination = folder / "deep" / "er" / "still.heic";
    auto first = start(destination);
    auto second = start(destination);
    ASSERT_TRUE(gate->waitForCalls(1));
    // The wait above proves only that one of the two callers arrived. A caller coming after the
    // release would find the finished file and pass without ever joining, so the pause is what
    // makes this a test of sharing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let the second caller join
    gate->release(0, "STILL");
    EXPECT_EQ(finish(first), destination);
    EXPECT_EQ(finish(second), destination);
    EXPECT_EQ(gate->calls.load(), 1);
    EXPECT_EQ(contents(destination), "STILL");
    EXPECT_EQ(inFlight(), 0u);
}

TEST_F(CatalogMediaCacheTest, OneCancelledWaiterLeavesTheOtherOneItsFile) {
    const Path destination = folder / "preview.mov";
    auto leaving = start(destination);
    auto staying = start(destination);
    ASSERT_TRUE(gate->waitForCalls(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    leaving.cancel();
    // The load is still parked at this point, so a cancelled caller gets its error without waiting
    // for the download to end.
    EXPECT_THROW(finish(leaving), core::CancellationError);
    EXPECT_FALSE(staying.isDone());
    // The count is of downloads, not callers: it stays at 1 because the other caller still needs
    // this one.
    EXPECT_EQ(inFlight(), 1u);
    gate->release(0, "MOVIE");
    EXPECT_EQ(finish(staying), destination);
    EXPECT_EQ(contents(destination), "MOVIE");
}

TEST_F(CatalogMediaCacheTest, AnAbandonedDownloadsLateCompletionChangesNothing) {
    const Path destination = folder / "thumb.png";
    auto only = start(destination);
    ASSERT_TRUE(gate->waitForCalls(1));
    only.cancel();
    EXPECT_THROW(finish(only), core::CancellationError);
    EXPECT_EQ(inFlight(), 0u);
    // No waiter is left, but its load has not returned: the download still runs.
    EXPECT_EQ(runningSettlingOn(1), 1u);

    auto fresh = start(destination);
    ASSERT_TRUE(gate->waitForCalls(2)); // a new download, not a join of the cancelled one
    EXPECT_EQ(runningSettlingOn(2), 2u);
    gate->release(0, "OLD");
    // Load 0 belongs to the abandoned download. Its bytes must neither answer the new caller nor
    // reach the destination, and the 100 ms give a wrong write time to show up.
    EXPECT_FALSE(fresh.wait(std::chrono::milliseconds(100)));
    // symlink_status does not follow links, so even a dangling link left at the destination would
    // count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
    EXPECT_EQ(inFlight(), 1u);
    EXPECT_EQ(runningSettlingOn(1), 1u); // the abandoned one has ended
    gate->release(1, "NEW");
    EXPECT_EQ(finish(fresh), destination);
    EXPECT_EQ(contents(destination), "NEW");
    EXPECT_EQ(runningSettlingOn(0), 0u);
}

TEST_F(CatalogMediaCacheTest, FailuresReachEveryWaiterAndAreNotRemembered) {
    struct Case {
        const char* name;
        std::function<void(Gate&, int)> end;
        std::function<void(const std::exception_ptr&)> check;
    };
    const std::vector<Case> cases{
        {"no bytes", [](Gate& g, int i) { g.release(i, ""); },
         [](const std::exception_ptr& e) {
             try {
                 // Only the expected type is caught below. An exception of another type leaves the
                 // check and fails the test.
                 std::rethrow_exception(e);
             } catch (const fd::CocoaError& error) {
                 EXPECT_EQ(error.code(), fd::CocoaError::fileReadCorruptFile);
                 EXPECT_EQ(static_cast<int>(error.code()), 259);
             }
         }},
        {"load throws",
         [](Gate& g, int i) { g.fail(i, std::make_exception_ptr(std::runtime_error("offline"))); },
         [](const std::exception_ptr& e) {
             try {
                 std::rethrow_exception(e);
             } catch (const std::runtime_error& error) {
                 EXPECT_STREQ(error.what(), "offline");
             }
         }},
    };
    // The number of the next load. Each case uses two, one that fails and one for the retry: the
    // first case takes loads 0 and 1, the second takes 2 and 3.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Path destination = folder / ("failing" + std::to_string(index));
        auto a = start(destination);
        auto b = start(destination);
        ASSERT_TRUE(gate->waitForCalls(index + 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.end(*gate, index);
        for (auto* handle : {&a, &b}) {
            ASSERT_TRUE(handle->wait(std::chrono::seconds(5)));
            std::exception_ptr error;
            try {
                handle->result();
            } catch (...) {
                error = std::current_exception();
            }
            ASSERT_TRUE(error);
            c.check(error);
        }
        // Both callers failed on the same load; neither set off another one by itself.
        EXPECT_EQ(gate->calls.load(), index + 1);
        EXPECT_FALSE(fs::exists(destination));
        ++index;
        // The same destination is asked for again. A remembered failure would answer without a
        // load, and the wait for one more call would time out.
        auto again = start(destination);
        ASSERT_TRUE(gate->waitForCalls(index + 1));
        gate->release(index, "ok");
        EXPECT_EQ(finish(again), destination);
        ++index;
    }
}

TEST_F(CatalogMediaCacheTest, AFolderThatCannotBeMadeFailsEveryWaiterOnce) {
    const Path blocker = folder / "media";
    put(blocker, "a file where the folder should be");
    // The path runs through a regular file, so the folders above t.png cannot be created. The load
    // is called all the same, and the callers see the failure as a CocoaError.
    const Path destination = blocker / "thumbs" / "t.png";
    auto a = start(destination);
    auto b = start(destination);
    ASSERT_TRUE(gate->waitForCalls(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate->release(0, "PNG");
    for (auto* handle : {&a, &b}) {
        ASSERT_TRUE(handle->wait(std::chrono::seconds(5)));
        EXPECT_THROW(handle->result(), fd::CocoaError);
    }
    EXPECT_EQ(inFlight(), 0u);
    // With the file gone the folders can be made, so the same request now succeeds through a
    // second load.
    fs::remove(blocker);
    auto again = start(destination);
    ASSERT_TRUE(gate->waitForCalls(2));
    gate->release(1, "PNG");
    EXPECT_EQ(finish(again), destination);
    EXPECT_EQ(contents(destination), "PNG");
}

TEST_F(CatalogMediaCacheTest, ALinkAtTheDestinationIsReplacedNeverWrittenThrough) {
    const Path victim = folder / "victim.txt";
    put(victim, "keep me");
    const Path destination = folder / "linked.jpg";
    // The link leads to a usable file, yet the cache does not take it as an answer: the load is
    // called, as the refused link in UsableFilesAndTheirLookalikes suggests.
    fs::create_symlink(victim, destination);
    auto handle = start(destination);
    ASSERT_TRUE(gate->waitForCalls(1));
    gate->release(0, "IMAGE");
    EXPECT_EQ(finish(handle), destination);
    EXPECT_FALSE(fs::is_symlink(destination));
    // Reading the contents follows links, so the right text alone would not prove the link was
    // replaced. This looks at the item itself, and the victim's text is compared as well.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(destination)));
    EXPECT_EQ(contents(destination), "IMAGE");
    EXPECT_EQ(contents(victim), "keep me");
}

TEST_F(CatalogMediaCacheTest, ACallerCancelledBeforeTheCallGetsNoDownload) {
    auto body = [this]() -> core::Task<Path> {
        // The pause gives the cancel below time to arrive before the cache is asked, so no load
        // may be counted.
        co_await core::sleepFor(std::chrono::milliseconds(50));
        co_return co_await cache->file(folder / "never", {}, loadThrough(gate));
    };
    auto handle = core::spawn(core::ThreadPool::shared(), std::move(body));
    handle.cancel();
    EXPECT_THROW(finish(handle), core::CancellationError);
    EXPECT_EQ(gate->calls.load(), 0);
}

} // namespace
