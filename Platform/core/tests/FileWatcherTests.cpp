/*
 * Checks that file system changes arrive as FileChange reports on the main executor. Each test
 * works in its own temporary folder, makes real changes there and then runs the main executor
 * until the wanted report turns up or a time limit passes. A change to the watched path itself
 * comes with an empty name, and a change inside a watched folder with the entry's name. Absence is
 * tested by running the executor a little longer and checking that nothing was added.
 */
#include "Platform/core/FileWatcher.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <vector>

using namespace platform::core;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class FileWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "core-watch-XXXXXX").string();
        // mkdtemp replaces the X characters in the string's own buffer, so afterwards pattern
        // holds the name of the folder it created.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // Reports still queued are run now, so they do not turn up in the next test, which shares
        // this executor.
        main.runUntilIdle();
        fs::remove_all(dir);
    }

    static void write(const fs::path& path, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the text has reached the
        // file before the caller goes on. A missing file is created.
        std::ofstream(path, std::ios::app) << text;
    }

    /// Waits until the changes seen include every one of `expected` (in any order).
    bool waitFor(const std::vector<FileChange>& seen, FileEvents events, const std::string& name = {}) {
        // One single change must match both the name and the events; they are not gathered from
        // several. The wait has to run the main executor, since that is where the callbacks add to
        // seen.
        return main.runUntil(
            [&] {
                for (auto& change : seen) {
                    if (change.name == name && has(change.events, events)) {
                        return true;
                    }
                }
                return false;
            },
            5s);
    }

    MainExecutor& main = MainExecutor::shared();
    fs::path dir;
};

TEST_F(FileWatcherTest, ReportsEachKindOfChangeToAWatchedFile) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        FileEvents expected;
    };
    const std::vector<Case> cases = {
        {"write", [](const fs::path& p) { write(p, "more"); }, FileEvents::write},
        {"chmod", [](const fs::path& p) { fs::permissions(p, fs::perms::owner_read); },
         FileEvents::attributes},
        {"rename", [this](const fs::path& p) { fs::rename(p, dir / "moved"); }, FileEvents::renamed},
        {"delete", [](const fs::path& p) { fs::remove(p); }, FileEvents::deleted},
    };
    for (const auto& c : cases) {
        auto file = dir / c.name;
        write(file, "start");
        std::vector<FileChange> seen;
        // Watching starts after the file's first write, so that write is not what gets reported.
        // The watcher is declared after seen and is therefore destroyed first, while its
        // callback's target still exists.
        FileWatcher watcher(file.string(), FileEvents::all, main, [&](const FileChange& change) {
            EXPECT_TRUE(MainExecutor::isMainThread());
            seen.push_back(change);
        });
        c.change(file);
        EXPECT_TRUE(waitFor(seen, c.expected)) << c.name;
        // Only the rename case leaves this file behind; for the others remove() finds nothing and
        // just returns false.
        fs::remove(dir / "moved");
    }
}

TEST_F(FileWatcherTest, FolderReportsEntryChangesWithTheEntryName) {
    std::vector<FileChange> seen;
    FileWatcher watcher(dir.string(), FileEvents::write, main,
                        [&](const FileChange& c) { seen.push_back(c); });
    write(dir / "a.json", "{}");
    EXPECT_TRUE(waitFor(seen, FileEvents::write, "a.json"));
    // A rename inside the folder is expected as a write to the folder under the new name, not as a
    // renamed event.
    fs::rename(dir / "a.json", dir / "b.json");
    EXPECT_TRUE(waitFor(seen, FileEvents::write, "b.json"));
    fs::remove(dir / "b.json");
    for (auto& change : seen) {
        EXPECT_EQ(change.events, FileEvents::write) << change.name;
    }
}

TEST_F(FileWatcherTest, OnlyTheAskedForEventsAreReportedAndBurstsAreMerged) {
    auto file = dir / "settings.plist";
    write(file, "x");
    std::vector<FileChange> seen;
    FileWatcher watcher(file.string(), FileEvents::deleted, main,
                        [&](const FileChange& c) { seen.push_back(c); });
    for (int i = 0; i < 50; ++i) {
        write(file, "y"); // writes are not of interest
    }
    fs::permissions(file, fs::perms::owner_all);
    fs::remove(file);
    ASSERT_TRUE(waitFor(seen, FileEvents::deleted));
    // The condition is never true, so this runs the executor for the full 20 ms and gives any
    // surplus report time to arrive before the count is checked.
    main.runUntil([] { return false; }, 20ms);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (FileChange{FileEvents::deleted, ""}));
}

TEST_F(FileWatcherTest, CancelledWatcherFallsSilent) {
    auto file = dir / "state";
    write(file, "1");
    int calls = 0;
    FileWatcher watcher(file.string(), FileEvents::all, main, [&](const FileChange&) { ++calls; });
    write(file, "2");
    // Waiting for a first call proves that the watcher works, so the silence after cancel() means
    // something.
    ASSERT_TRUE(main.runUntil([&] { return calls > 0; }, 5s));
    watcher.cancel();
    // The count is taken after cancel() and before the executor runs again, so even a report
    // already queued by then would make the test fail.
    int seen = calls;
    write(file, "3");
    fs::remove(file);
    main.runUntil([] { return false; }, 30ms);
    EXPECT_EQ(calls, seen);
    EXPECT_TRUE(watcher.isCancelled());
}

TEST_F(FileWatcherTest, AtomicReplaceIsSeenOnTheOldFileAndOnItsFolder) {
    auto file = dir / "group.plist";
    write(file, "old");
    std::vector<FileChange> onFile, onFolder;
    FileWatcher fileWatcher(file.string(), FileEvents::all, main,
                            [&](const FileChange& c) { onFile.push_back(c); });
    FileWatcher folderWatcher(dir.string(), FileEvents::write, main,
                              [&](const FileChange& c) { onFolder.push_back(c); });
    write(dir / "group.plist.tmp", "new");
    // The rename puts a new file under the old name. The first watcher stays with the old file,
    // which loses its last link and is reported as deleted, while the folder watcher sees the name
    // group.plist being written.
    fs::rename(dir / "group.plist.tmp", file);
    EXPECT_TRUE(waitFor(onFile, FileEvents::deleted));
    EXPECT_TRUE(waitFor(onFolder, FileEvents::write, "group.plist"));
}

TEST_F(FileWatcherTest, MissingPathIsAnError) {
    // The failure comes from the constructor itself, so no watcher exists afterwards and no
    // callback is needed.
    EXPECT_THROW(FileWatcher((dir / "absent").string(), FileEvents::all, main, [](const FileChange&) {}),
                 std::system_error);
}

} // namespace
