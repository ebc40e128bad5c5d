/*
 * Tests the list of recent wallpapers against a real plist in a temporary folder: its order and
 * limit, when it is written, how bad stored data is treated, and whether another process's list is
 * seen. Items go in through record(), and the outcome is compared in memory, through a second
 * RecentWallpapers on the same suite, or through Python, which judges the stored JSON
 * independently of the code that wrote it. Whether a write took place is told by the file's inode,
 * as a write replaces the file.
 */
#include "MarivoltWallpaper/MenuBar/RecentWallpapers.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace marivolt::wallpaper::testing {
namespace {

using platform::foundation::UserDefaults;

// Without a title the item gets one derived from its id, such as "Title a", which lets ids()
// recognise a changed one.
PlaylistItem recent(const std::string& id, const std::string& title = "") {
    PlaylistItem item;
    item.marivoltId = id;
    item.title = title.empty() ? "Title " + id : title;
    item.url = "file:///w/" + id + ".mov";
    item.thumbnailUrl = "file:///w/" + id + ".jpg";
    item.appVersion = "3.1";
    return item;
}

// An apostrophe marks a title that is not the default: id "a" titled "Renamed" comes out as "a'".
std::vector<std::string> ids(const std::vector<PlaylistItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.marivoltId + (item.title == "Title " + item.marivoltId ? "" : "'"));
    return out;
}

class RecentWallpapersTest : public ::testing::Test {
protected:
    platform::foundation::TemporaryDirectory folder{"recent-wallpapers"};
    UserDefaults suite{"test.recents", folder.path() / "test.recents.plist"};

    // A missing file gives 0, so a test should rule out 0 before it takes two equal results as
    // proof that nothing was written.
    ino_t inode() const {
        struct stat info {};
        return ::stat(suite.file().c_str(), &info) == 0 ? info.st_ino : 0;
    }
    // The stored value as Python's json module reads it: the ids, newest first.
    std::string readWithPython() const {
        auto data = suite.data(RecentWallpapers::key);
        if (!data)
            return "<none>";
        auto file = folder.path() / "stored.json";
        FILE* out = std::fopen(file.c_str(), "wb");
        std::fwrite(data->data(), 1, data->size(), out);
        // Closing flushes the bytes to the file before Python opens it.
        std::fclose(out);
        // If the value is not JSON or not a list, Python stops before printing, and the empty text
        // fails the comparison.
        std::string command =
            "/usr/bin/python3 -c 'import json,sys; v=json.load(open(sys.argv[1])); "
            "assert isinstance(v, list); print(\",\".join(i[\"marivoltId\"] for i in v), end=\"\")' " +
            file.string();
        std::string text;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        ::pclose(pipe);
        return text;
    }
};

TEST_F(RecentWallpapersTest, RecordingPutsTheGivenWallpapersFirst) {
    // Recorded items go to the front in the order given and the rest keep theirs: b, c, a with a,
    // b recorded becomes a, b, c. Within one call the first item of an id wins, but a later call
    // replaces the stored one.
    struct Case {
        const char* name;
        std::vector<PlaylistItem> before, recorded;
        std::vector<std::string> after;
    } cases[] = {
        {"empty list", {recent("a")}, {}, {"a"}},
        {"moved to the front",
         {recent("b"), recent("c"), recent("a")},
         {recent("a"), recent("b")},
         {"a", "b", "c"}},
        {"the first of a repeated id", {}, {recent("a"), recent("a", "Other")}, {"a"}},
        {"a changed title replaces", {recent("a"), recent("b")}, {recent("a", "Renamed")}, {"a'", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one suite, so each has to start without the list of the one before.
        suite.removeObject(RecentWallpapers::key);
        RecentWallpapers list(suite);
        list.record(c.before);
        list.record(c.recorded);
        EXPECT_EQ(ids(list.items.get()), c.after);
        EXPECT_EQ(ids(RecentWallpapers(suite).items.get()), c.after) << "stored as shown";
    }
    suite.removeObject(RecentWallpapers::key);
    RecentWallpapers list(suite);
    // Counting down leaves w1 newest and w12 oldest in a full list of 12, so recording "new"
    // pushes out w12.
    for (int n = 12; n >= 1; --n)
        list.record({recent("w" + std::to_string(n))});
    list.record({recent("new")});
    EXPECT_EQ(list.items.get().size(), 12u);
    EXPECT_EQ(list.items.get().front().marivoltId, "new");
    EXPECT_EQ(list.items.get().back().marivoltId, "w11") << "the oldest went";
    EXPECT_EQ(readWithPython(), "new,w1,w2,w3,w4,w5,w6,w7,w8,w9,w10,w11");
}

TEST_F(RecentWallpapersTest, TheSameListTwiceIsWrittenOnce) {
    RecentWallpapers list(suite);
    int published = 0;
    // The sink receives the current list on subscribing, so the count is already 1 before anything
    // is recorded.
    auto subscription = list.items.publisher().sink([&](const auto&) { ++published; });
    list.record({recent("a"), recent("b")});
    const auto written = inode();
    ASSERT_NE(written, 0u);
    list.record({recent("a"), recent("b")});
    EXPECT_EQ(inode(), written) << "the suite file was not replaced";
    EXPECT_EQ(published, 2) << "the initial value and one change";
}

TEST_F(RecentWallpapersTest, ABadStoredValueReadsEmptyAndStaysUntilTheListChanges) {
    using platform::foundation::Data;
    // An object instead of a list, a list of numbers, text that is not JSON, and a value one byte
    // over the size limit.
    const std::vector<Data> bad = {
        Data::fromString("{\"marivoltId\": \"a\"}"), Data::fromString("[1, 2]"), Data::fromString("not json"),
        Data(std::vector<std::uint8_t>(RecentWallpapers::maximumStoredBytes + 1, ' '))};
    for (const auto& value : bad) {
        suite.set(value, RecentWallpapers::key);
        const auto written = inode();
        RecentWallpapers list(suite);
        EXPECT_TRUE(list.items.get().empty());
        // Recording nothing leaves the empty list unchanged, so the bad bytes must stay as they
        // are. Only the real item below replaces them.
        list.record({});
        EXPECT_EQ(inode(), written);
        EXPECT_EQ(suite.data(RecentWallpapers::key), value);
        list.record({recent("a")});
        EXPECT_EQ(readWithPython(), "a");
    }
}

TEST_F(RecentWallpapersTest, AListWrittenByAnotherProcessIsSeenByTheNextReader) {
    const auto path = suite.file();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither goes on with the test run nor removes the
    // temporary folder. No destructors run either, so record() must have written the file by the
    // time it returns.
    if (child == 0) {
        UserDefaults other("test.recents", path);
        RecentWallpapers list(other);
        list.record({recent("from-child"), recent("second")});
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Opened only after the child has ended, so its first read already finds the child's file.
    UserDefaults fresh("test.recents", path);
    EXPECT_EQ(ids(RecentWallpapers(fresh).items.get()), (std::vector<std::string>{"from-child", "second"}));
}

} // namespace
} // namespace marivolt::wallpaper::testing
