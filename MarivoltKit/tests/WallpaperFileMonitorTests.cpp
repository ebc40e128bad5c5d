/*
 * Checks the file monitor against real files and real change events, but with its quiet interval
 * on a manual clock. A test changes files in a temporary folder, waits in real time until the
 * events have reached the monitor, and then advances the clock to make the callback due. That
 * order matters: a clock moved too early would pass before the events had started the interval.
 * Results are read from a callback counter, the list of watched paths and the log lines caught in
 * a memory sink.
 */
#include "MarivoltKit/SystemWallpaper/WallpaperFileMonitor.hpp"

#include "MarivoltKit/SystemWallpaper/SystemFileWriter.hpp"
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using marivolt::WallpaperFileMonitor;
using platform::foundation::LogType;
using platform::foundation::MemoryLogSink;
using platform::foundation::SystemLog;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Polls for something another thread does (inotify delivery, the monitor's queue); time-based
// behaviour itself runs on the manual clock.
template <class Predicate> bool eventually(Predicate predicate) {
    // Uses the real clock, as other threads do not follow the manual one. The limit of 5 s only
    // matters on failure; success returns within about 2 ms of the condition becoming true.
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < deadline;) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    // One last look, in case this thread was held up past the deadline while the condition became
    // true.
    return predicate();
}

class WallpaperFileMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousThreshold_ = SystemLog::threshold();
        // The summaries are read back from the log, so info messages must pass the threshold.
        // Threshold and sink are global, which is why the old values are kept and put back in
        // TearDown.
        SystemLog::setThreshold(LogType::info);
        previousSink_ = SystemLog::setSink(sink_);
        store_ = dir_.path() / "Store";
        index_ = store_ / "Index.plist";
        fs::create_directories(store_);
        // Written before the monitor exists, so it produces no event that a test would have to
        // discount.
        write(index_, "first");
        // The interval is 1.0 second, which the tests measure to the millisecond on clock_. The
        // callback runs on the callbacks_ queue, hence the atomic counter.
        monitor_ = WallpaperFileMonitor::make(
            callbacks_, 1.0, [this] { ++changes_; }, clock_);
    }
    void TearDown() override {
        // The monitor goes first, while the counter its callback uses and the log sink are still
        // in place.
        monitor_.reset();
        SystemLog::setSink(previousSink_);
        SystemLog::setThreshold(previousThreshold_);
    }

    static void write(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

    // Waits until the monitor has seen events since `before` and then none for a while.
    void settle(std::size_t before) {
        // A failed ASSERT leaves only this helper; the test itself goes on and reports its own
        // mismatches too.
        ASSERT_TRUE(eventually([&] { return monitor_->receivedEventCount() > before; }))
            << "no event arrived";
        // One write can give several events, so a first event is not enough. The count must stay
        // the same for 100 ms of real time before the burst is taken as over.
        for (std::size_t seen = monitor_->receivedEventCount();;) {
            std::this_thread::sleep_for(100ms);
            std::size_t now = monitor_->receivedEventCount();
            if (now == seen) {
                break;
            }
            seen = now;
        }
    }
    // Runs `change` and lets its events arrive.
    template <class Change> void act(Change change) {
        // Read before the change; read afterwards, it could already include the new events, and
        // settle would wait for more that never come.
        std::size_t before = monitor_->receivedEventCount();
        change();
        settle(before);
    }
    int changesAfterCallbacks() {
        // Timers that came due posted their work to the monitor's queue; a call that runs on that
        // queue comes after it, so onChange is on the callback queue by then, and a marker posted
        // there afterwards runs after it.
        monitor_->receivedEventCount();
        std::atomic<bool> drained{false};
        callbacks_->post([&] { drained = true; });
        EXPECT_TRUE(eventually([&] { return drained.load(); }));
        return changes_.load();
    }
    // Returns the text after the fixed prefix, one entry per summary line, in the order logged.
    std::vector<std::string> summaries() {
        std::vector<std::string> lines;
        const std::string prefix = "Wallpaper monitor observed changes: ";
        for (const auto& entry : sink_->entries()) {
            auto at = entry.message.find(prefix);
            if (at != std::string::npos) {
                lines.push_back(entry.message.substr(at + prefix.size()));
            }
        }
        return lines;
    }
    bool logged(const std::string& text) {
        for (const auto& entry : sink_->entries()) {
            if (entry.message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    platform::foundation::TemporaryDirectory dir_;
    fs::path store_;
    fs::path index_;
    platform::core::ManualClock clock_;
    // A serial queue runs its work in order, which is what the marker in changesAfterCallbacks
    // relies on.
    std::shared_ptr<platform::core::SerialExecutor> callbacks_ =
        platform::core::SerialExecutor::make("callbacks");
    std::atomic<int> changes_{0};
    std::shared_ptr<WallpaperFileMonitor> monitor_;
    std::shared_ptr<MemoryLogSink> sink_ = std::make_shared<MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink_;
    LogType previousThreshold_ = LogType::info;
};

} // namespace

TEST_F(WallpaperFileMonitorTest, WatchCandidatesFollowWhatExists) {
    fs::create_directories(dir_.path() / "Folder");
    struct Case {
        const char* name;
        std::vector<fs::path> request;
        // Order counts in the comparison: the folder stands before the file in it.
        std::vector<fs::path> watched;
    };
    const Case cases[] = {
        {"a file and its folder", {index_}, {store_, index_}},
        {"a folder alone", {dir_.path() / "Folder"}, {dir_.path() / "Folder"}},
        {"the same file twice, spelled two ways",
         {index_, store_ / ".." / "Store" / "./Index.plist"},
         {store_, index_}},
        {"a missing path under a missing folder: the nearest existing ancestor",
         {dir_.path() / "Missing" / "Deeper" / "Index.plist"},
         {dir_.path()}},
        {"a missing path right under the root is skipped", {"/marivolt-missing-for-a-test"}, {}},
        {"an empty list", {}, {}},
    };
    for (const auto& c : cases) {
        // The same monitor is used for all cases, so each call also shows that a new list replaces
        // the previous one.
        monitor_->watch(c.request);
        EXPECT_EQ(monitor_->watchedPaths(), c.watched) << c.name;
    }
    // The sink keeps the messages of every case above, so they can be checked together after the
    // loop.
    EXPECT_TRUE(logged(
        "Wallpaper monitor skipping missing path with no existing parent: /marivolt-missing-for-a-test"));
    EXPECT_TRUE(logged("Wallpaper monitor using existing parent for missing path " +
                       (dir_.path() / "Missing" / "Deeper" / "Index.plist").string() + ": " +
                       dir_.path().string()));
    EXPECT_TRUE(logged("Wallpaper monitor watching: " + index_.string()));
}

TEST_F(WallpaperFileMonitorTest, ABurstOfWritesGivesOneCallbackAfterTheQuietInterval) {
    monitor_->watch({index_});
    act([&] {
        for (int i = 0; i < 50; ++i) {
            write(index_, "write " + std::to_string(i));
        }
    });
    // The manual clock stood still during the burst, so all 50 writes share one moment and the
    // callback is due exactly 1000 ms later: not at 999, but at 1000.
    clock_.advance(999ms);
    EXPECT_EQ(changesAfterCallbacks(), 0);
    clock_.advance(1ms);
    EXPECT_EQ(changesAfterCallbacks(), 1);
    // No further event came, so more time brings no second callback.
    clock_.advance(10s);
    EXPECT_EQ(changesAfterCallbacks(), 1);
    // Fifty writes merge into one entry per watched path. The folder's watch sees the file's
    // writes as well, so Store is listed beside the file.
    EXPECT_EQ(summaries(), std::vector<std::string>{"Index.plist=write, Store=write"});

    // Events closer together than the interval keep pushing the callback back.
    act([&] { write(index_, "a"); });
    clock_.advance(600ms);
    act([&] { write(index_, "b"); });
    clock_.advance(600ms);
    // 1200 ms have passed since the first write but only 600 since the second, which restarted the
    // interval. The next 400 ms complete its 1000.
    EXPECT_EQ(changesAfterCallbacks(), 1);
    clock_.advance(400ms);
    EXPECT_EQ(changesAfterCallbacks(), 2);
}

TEST_F(WallpaperFileMonitorTest, AnAtomicReplacementIsReportedAndTheNewFileWatched) {
    monitor_->watch({index_});
    act([&] {
        marivolt::SystemFileWriter::replace(index_, platform::foundation::Data::fromString("replaced"));
    });
    clock_.advance(1s);
    EXPECT_EQ(changesAfterCallbacks(), 1);
    // ASSERT, because the next line reads element 0.
    ASSERT_EQ(summaries().size(), 1u);
    EXPECT_NE(summaries()[0].find("Index.plist="), std::string::npos) << summaries()[0];
    // The list looks as before, though the path now leads to another file; the next write shows
    // that the watch moved along.
    EXPECT_EQ(monitor_->watchedPaths(), (std::vector<fs::path>{store_, index_}));

    // The re-armed watch is on the new file: its own write shows under its name.
    act([&] { write(index_, "after"); });
    clock_.advance(1s);
    EXPECT_EQ(changesAfterCallbacks(), 2);
    EXPECT_EQ(summaries().back(), "Index.plist=write, Store=write");
}

TEST_F(WallpaperFileMonitorTest, ADeletedFileIsWatchedThroughItsFolderUntilItComesBack) {
    monitor_->watch({index_});
    act([&] { fs::remove(index_); });
    clock_.advance(1s);
    EXPECT_EQ(changesAfterCallbacks(), 1);
    EXPECT_NE(summaries().back().find("delete"), std::string::npos) << summaries().back();
    // The file's own watch is gone, and only the folder can report its return.
    EXPECT_EQ(monitor_->watchedPaths(), std::vector<fs::path>{store_});

    act([&] { write(index_, "recreated"); });
    clock_.advance(1s);
    EXPECT_EQ(changesAfterCallbacks(), 2);
    // Only the folder was watched when the file came back, so the file has no entry of its own. By
    // the time the callback has run it is watched again, and the next write names both.
    EXPECT_EQ(summaries().back(), "Store=write");
    EXPECT_EQ(monitor_->watchedPaths(), (std::vector<fs::path>{store_, index_}));

    act([&] { write(index_, "written"); });
    clock_.advance(1s);
    EXPECT_EQ(changesAfterCallbacks(), 3);
    EXPECT_EQ(summaries().back(), "Index.plist=write, Store=write");
}

TEST_F(WallpaperFileMonitorTest, StoppingOrAnEmptyListDropsPendingAndLaterEvents) {
    monitor_->watch({index_});
    act([&] { write(index_, "pending"); });
    // The write's events have arrived, but its interval has not run out; stopping must cancel that
    // callback too.
    monitor_->stop();
    clock_.advance(5s);
    EXPECT_EQ(changesAfterCallbacks(), 0);
    EXPECT_TRUE(monitor_->watchedPaths().empty());

    monitor_->watch({index_});
    act([&] { write(index_, "pending"); });
    monitor_->watch({});
    // A plain write and not act, since no event is expected and settle would fail waiting for one.
    write(index_, "unwatched");
    clock_.advance(5s);
    EXPECT_EQ(changesAfterCallbacks(), 0);
    // The pending timer is really removed, not just ignored when it fires.
    EXPECT_EQ(clock_.pendingTimerCount(), 0u);
    EXPECT_TRUE(summaries().empty());
}

TEST(WallpaperFileMonitorSummaryTest, SummaryListsNamesAndEventsInOrder) {
    EXPECT_EQ(WallpaperFileMonitor::summary({}), "none");
    // Names and events come out in alphabetical order, whatever the order given here: Index.plist
    // before Store, attrib before write. Events of one name are joined with a plus sign.
    EXPECT_EQ(WallpaperFileMonitor::summary({{"Store", {"write"}}, {"Index.plist", {"write", "attrib"}}}),
              "Index.plist=attrib+write, Store=write");
}
