#include "DefaultsTestSupport.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/foundation/UserDefaultsEncoder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace platform::foundation {
namespace {

using testing::eventually;
using testing::Received;
namespace fs = std::filesystem;
using Change = UserDefaults::Change;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// What the file itself holds, read without the suite.
PropertyList::Dictionary onDisk(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto root = readPropertyList(Data::fromString(bytes));
    return root.dictionary() ? *root.dictionary() : PropertyList::Dictionary{};
}

class UserDefaultsTest : public ::testing::Test {
protected:
    TemporaryDirectory temporary{"defaults"};
    fs::path file = temporary / "Preferences" / "suite.plist";
    UserDefaults defaults{"suite", file};
};

TEST_F(UserDefaultsTest, TypedReadsConvertLikeTheStoredValueAllows) {
    struct Case {
        PropertyList stored;
        bool boolean;
        std::int64_t integer;
        double real;
        std::optional<std::string> string;
    };
    const std::vector<Case> cases = {
        {true, true, 1, 1.0, "1"},
        {false, false, 0, 0.0, "0"},
        {42, true, 42, 42.0, "42"},
        {0, false, 0, 0.0, "0"},
        {-2.75, true, -2, -2.75, "-2.75"},
        {0.1, true, 0, 0.1, "0.1"},
        {"YES", true, 0, 0.0, "YES"},
        {"true", true, 0, 0.0, "true"},
        {"12", true, 12, 12.0, "12"},
        {"3.9", true, 3, 3.9, "3.9"},
        {"0", false, 0, 0.0, "0"},
        {"no", false, 0, 0.0, "no"},
        {" 5", false, 0, 0.0, " 5"},
        {PropertyList::Array{PropertyList("a")}, false, 0, 0.0, std::nullopt},
        {Data::fromString("x"), false, 0, 0.0, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        defaults.set(c.stored, "k");
        EXPECT_EQ(defaults.boolean("k"), c.boolean) << "case " << i;
        EXPECT_EQ(defaults.integer("k"), c.integer) << "case " << i;
        EXPECT_DOUBLE_EQ(defaults.real("k"), c.real) << "case " << i;
        EXPECT_EQ(defaults.string("k"), c.string) << "case " << i;
    }
    // Absent keys read as nothing, false and zero.
    EXPECT_FALSE(defaults.object("absent"));
    EXPECT_FALSE(defaults.boolean("absent"));
    EXPECT_EQ(defaults.integer("absent"), 0);
    EXPECT_FALSE(defaults.string("absent"));
}

TEST_F(UserDefaultsTest, ContainerReadsNeedTheExactType) {
    defaults.set(PropertyList::Array{PropertyList("a"), PropertyList("b")}, "strings");
    defaults.set(PropertyList::Array{PropertyList("a"), PropertyList(1)}, "mixed");
    defaults.set(PropertyList::Dictionary{{"x", PropertyList(1)}}, "dictionary");
    defaults.set(Date(12.5), "date");
    defaults.set(Data{1, 2, 3}, "data");

    EXPECT_EQ(defaults.stringArray("strings"), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(defaults.stringArray("mixed")) << "one element that is not a string spoils the whole array";
    EXPECT_EQ(defaults.array("mixed")->size(), 2u);
    EXPECT_FALSE(defaults.array("dictionary"));
    EXPECT_EQ(defaults.dictionary("dictionary")->at("x"), PropertyList(1));
    EXPECT_FALSE(defaults.dictionary("strings"));
    EXPECT_EQ(defaults.date("date"), Date(12.5));
    EXPECT_EQ(defaults.data("data"), (Data{1, 2, 3}));
    EXPECT_FALSE(defaults.data("date"));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsBackReadsButAreNeverStored) {
    defaults.registerDefaults({{"shareUsageData", PropertyList(true)}, {"speed", PropertyList(1.5)}});
    EXPECT_TRUE(defaults.boolean("shareUsageData"));
    EXPECT_EQ(defaults.allKeys(), (std::vector<std::string>{"shareUsageData", "speed"}));

    defaults.set(false, "shareUsageData");
    defaults.set("x", "other");
    EXPECT_FALSE(defaults.boolean("shareUsageData"));
    EXPECT_EQ(defaults.allKeys(), (std::vector<std::string>{"other", "shareUsageData", "speed"}));
    EXPECT_EQ(onDisk(file), (PropertyList::Dictionary{{"other", PropertyList("x")},
                                                      {"shareUsageData", PropertyList(false)}}));

    defaults.removeObject("shareUsageData");
    EXPECT_TRUE(defaults.boolean("shareUsageData"))
        << "the default shows again once the stored value is gone";
    EXPECT_EQ(defaults.persistentDomain(), (PropertyList::Dictionary{{"other", PropertyList("x")}}));
}

TEST_F(UserDefaultsTest, FilesArePrivateAndReplacedWhole) {
    ::umask(022);
    defaults.set(1, "a");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file.string() + ".lock"), 0600u);
    const ino_t first = inodeOf(file);
    defaults.set(2, "a");
    EXPECT_NE(inodeOf(file), first) << "a write replaces the file, it never rewrites it in place";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"suite.plist", "suite.plist.lock"}))
        << "no temporary file stays behind";
}

// A large file a write replaces is kept under a second name for the rename and unlinked on another
// thread (freeing its blocks would cost the writer milliseconds); nothing of it stays behind, also
// when a process ended before it unlinked one: the next process's first write removes that.
TEST_F(UserDefaultsTest, ALargeReplacedFileIsUnlinkedOffTheWritersPath) {
    fs::create_directories(file.parent_path());
    fs::permissions(file.parent_path(), fs::perms::owner_all);
    const fs::path left = file.string() + ".1234.retired";
    std::ofstream(left) << "left by a process that ended";
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    UserDefaults writer{"suite", file};
    const std::string big(3 << 20, 'x');
    writer.set(big, "big");
    const ino_t replacedInode = inodeOf(file);
    writer.set(big + "y", "big");
    EXPECT_NE(inodeOf(file), replacedInode);
    const std::vector<std::string> expected{"suite.plist", "suite.plist.lock"};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (names() != expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(UserDefaults("suite", file).string("big"), big + "y");
}

// Readers may remember what they made of a value by its object: the suite hands out the object it
// holds, and keeps it while the key keeps its value, also when another writer replaced the file.
TEST_F(UserDefaultsTest, SharedValuesKeepTheirObjectWhileTheKeyKeepsItsValue) {
    PropertyList::Dictionary big;
    for (int i = 0; i < 100; ++i) {
        big.emplace("member " + std::to_string(i),
                    PropertyList::Array{PropertyList(i), PropertyList("text")});
    }
    defaults.set(big, "big");
    defaults.set(PropertyList(1), "small");
    const UserDefaultsValue first = defaults.sharedObject("big");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, PropertyList(big));
    EXPECT_TRUE(defaults.sharedObject("big").sameObject(first));

    defaults.set(PropertyList(2), "small");
    EXPECT_TRUE(defaults.sharedObject("big").sameObject(first)) << "a write of another key";

    // Another writer replaces the file: "big" is read again, equal, and keeps its object.
    PropertyList::Dictionary contents = onDisk(file);
    contents.insert_or_assign("small", PropertyList(3));
    writeFileAtomically(file, encodeSuiteFile(contents));
    EXPECT_EQ(defaults.object("small"), PropertyList(3));
    EXPECT_TRUE(defaults.sharedObject("big").sameObject(first)) << "a re-read of the file";

    // A changed value is a new object; the one handed out before is left as it was.
    big.insert_or_assign("member 0", PropertyList("changed"));
    contents.insert_or_assign("big", big);
    writeFileAtomically(file, encodeSuiteFile(contents));
    const UserDefaultsValue second = defaults.sharedObject("big");
    EXPECT_FALSE(second.sameObject(first));
    EXPECT_EQ(*second, PropertyList(big));
    EXPECT_EQ(*first->find("member 0"), (PropertyList::Array{PropertyList(0), PropertyList("text")}));
    defaults.removeObject("big");
    EXPECT_FALSE(defaults.sharedObject("big"));
}

// On the main thread of a running loop, the trees a write or a re-read replaced are freed on the
// loop's next turn, after the write returned and its observers heard; without a loop (or off the
// main thread) they are freed before the write returns, so nothing piles up.
TEST_F(UserDefaultsTest, ReplacedValuesAreFreedOnTheMainLoopsNextTurn) {
    auto& main = core::MainExecutor::shared();
    ASSERT_TRUE(core::MainExecutor::isMainThread());
    struct Loop {
        explicit Loop(core::MainExecutor& main) : main(main) {
            main.setWakeUpHandler([] {});
        }
        ~Loop() {
            main.runUntilIdle();
            main.setWakeUpHandler(nullptr);
        }
        core::MainExecutor& main;
    };
    auto tree = [](int n) {
        PropertyList::Array items;
        for (int i = 0; i < 200; ++i) {
            items.push_back(PropertyList::Dictionary{{"index", PropertyList(i)}, {"n", PropertyList(n)}});
        }
        return PropertyList(items);
    };
    auto held = [&] { return std::weak_ptr<const PropertyList>(defaults.sharedObject("big").pointer()); };

    defaults.set(tree(0), "big");
    auto before = held();
    defaults.set(tree(1), "big");
    EXPECT_TRUE(before.expired()) << "no loop: freed by the write";

    std::vector<std::string> heard;
    auto observation = defaults.observe({"big"}, [&](const Change& change) {
        heard.push_back(change.key);
        EXPECT_FALSE(before.expired()) << "observers hear before anything is freed";
    });
    std::optional<Loop> loop(std::in_place, main);
    before = held();
    defaults.set(tree(2), "big");
    EXPECT_EQ(heard, std::vector<std::string>{"big"});
    EXPECT_FALSE(before.expired()) << "freed within the write";
    EXPECT_EQ(*defaults.sharedObject("big"), tree(2));
    main.runPending();
    EXPECT_TRUE(before.expired()) << "kept past the next turn";

    // Another writer's file: the re-read's replaced tree goes the same way. (A suite nobody
    // observes, so that its folder watch cannot re-read the file on its own thread first.)
    const fs::path otherFile = temporary / "Preferences" / "other.plist";
    UserDefaults other("other", otherFile);
    other.set(tree(3), "big");
    auto otherBefore = std::weak_ptr<const PropertyList>(other.sharedObject("big").pointer());
    writeFileAtomically(otherFile, encodeSuiteFile(PropertyList::Dictionary{{"big", tree(4)}}));
    EXPECT_EQ(*other.sharedObject("big"), tree(4));
    EXPECT_FALSE(otherBefore.expired());
    main.runPending();
    EXPECT_TRUE(otherBefore.expired());

    // Off the main thread nothing is left to a loop that thread does not run.
    before = held();
    std::thread([&] { defaults.set(tree(5), "big"); }).join();
    EXPECT_TRUE(before.expired());
    loop.reset();
}

// Another writer's file is read value by value: what is the same bytes as before keeps its
// object, the rest is decoded. Whatever the edit, the suite then holds what the file holds.
TEST_F(UserDefaultsTest, ReReadsOfAnotherWritersFileHoldWhatTheFileHolds) {
    auto queue = [](int index, std::string title) {
        PropertyList::Array items;
        for (int i = 0; i < 50; ++i) {
            items.emplace_back(
                PropertyList::Dictionary{{"id", "item " + std::to_string(i)}, {"title", title}});
        }
        return PropertyList::Dictionary{{"index", index}, {"items", std::move(items)}};
    };
    PropertyList::Dictionary contents{
        {"a configuration", queue(1, "first")}, {"b playlists", queue(0, "list")}, {"c flag", true}};
    defaults.set(contents.at("a configuration"), "a configuration");
    defaults.set(contents.at("b playlists"), "b playlists");
    defaults.set(true, "c flag");
    const UserDefaultsValue playlists = defaults.sharedObject("b playlists");

    const std::vector<std::pair<std::string, std::function<void(PropertyList::Dictionary&)>>> edits = {
        {"an integer of the same width",
         [&](auto& c) { c.insert_or_assign("a configuration", queue(2, "first")); }},
        {"a text of the same length",
         [&](auto& c) { c.insert_or_assign("a configuration", queue(2, "fixed")); }},
        {"a boolean", [&](auto& c) { c.insert_or_assign("c flag", false); }},
        {"one more object before the rest",
         [&](auto& c) {
             auto changed = queue(2, "fixed");
             changed.insert_or_assign("extra", 1.5);
             c.insert_or_assign("a configuration", changed);
         }},
        {"a key gone", [&](auto& c) { c.erase("c flag"); }},
        {"a key added", [&](auto& c) { c.insert_or_assign("d new", "new"); }},
    };
    for (const auto& [what, edit] : edits) {
        edit(contents);
        writeFileAtomically(file, encodeSuiteFile(contents));
        EXPECT_EQ(defaults.persistentDomain(), contents) << what;
        EXPECT_EQ(defaults.persistentDomain(), onDisk(file)) << what;
    }
    EXPECT_TRUE(defaults.sharedObject("b playlists").sameObject(playlists))
        << "the playlists kept their object: the same bytes, or (renumbered) equal once decoded";
}

// Each write copies the values it did not change from the file it wrote before; the file must
// still be byte for byte the one writing every value gives, also after another writer's file
// (laid out as that writer chose) came in between.
TEST_F(UserDefaultsTest, WritesCopyingUnchangedValuesWriteTheWholeSuitesBytes) {
    auto queue = [](int count, const std::string& prefix) {
        PropertyList::Array items;
        for (int i = 0; i < count; ++i) {
            items.emplace_back(
                PropertyList::Dictionary{{"id", prefix + std::to_string(i)}, {"shared", "text"}});
        }
        return PropertyList(std::move(items));
    };
    const auto wholeSuite = [&] {
        const auto bytes = readFile(file);
        EXPECT_EQ(bytes, encodeSuiteFile(onDisk(file)));
    };
    defaults.setValues({{"a", queue(3, "a")}, {"b", queue(40, "b")}, {"c", queue(5, "a")}});
    wholeSuite();
    const std::vector<std::pair<std::string, std::vector<UserDefaultsSuite::Edit>>> writes = {
        {"the first key with the same strings", {{"a", queue(3, "a")}, {"a", queue(2, "a")}}},
        {"the first key without a string the others use", {{"a", PropertyList("no shared strings")}}},
        {"the first key with a string the next one numbered", {{"a", queue(1, "b")}}},
        {"a key between", {{"ab", queue(300, "ab")}}},
        {"the last key", {{"c", queue(6, "b")}}},
        {"a key removed", {{"ab", std::nullopt}}},
        // A text before the others that changes on every write, as a digest does.
        {"a digest between", {{"a2", PropertyList("digest 1")}}},
        {"the digest changed", {{"a2", PropertyList("digest 2")}}},
        {"the digest changed to a text a later value numbered", {{"a2", PropertyList("b7")}}},
        {"the digest changed from a text later values refer to", {{"a2", PropertyList("digest 3")}}},
    };
    for (const auto& [what, edits] : writes) {
        defaults.setValues(edits);
        SCOPED_TRACE(what);
        wholeSuite();
        if (what == "a key between") {
            // Another writer's file: the same values, laid out by the general writer.
            writeFileAtomically(file,
                                writePropertyList(PropertyList(onDisk(file)), PropertyListFormat::Binary));
            EXPECT_EQ(defaults.persistentDomain(), onDisk(file));
        }
    }
}

TEST_F(UserDefaultsTest, EqualWritesChangeNothingAndWakeNobody) {
    defaults.set(
        PropertyList::Dictionary{{"queue", PropertyList::Array{PropertyList(1), PropertyList("two")}}},
        "configuration");
    defaults.set(true, "flag");
    const ino_t before = inodeOf(file);
    std::vector<Change> seen;
    auto observation = defaults.observe({}, [&](const Change& change) { seen.push_back(change); });

    defaults.set(
        PropertyList::Dictionary{{"queue", PropertyList::Array{PropertyList(1), PropertyList("two")}}},
        "configuration");
    defaults.set(true, "flag");
    defaults.removeObject("never-stored");
    defaults.setValues({{"flag", PropertyList(true)}, {"never-stored", std::nullopt}});
    EXPECT_EQ(inodeOf(file), before);
    EXPECT_TRUE(seen.empty());

    // An integer is not a boolean: storing 1 over true is a change.
    defaults.set(1, "flag");
    EXPECT_EQ(seen, (std::vector<Change>{{"flag", PropertyList(1)}}));
}

TEST_F(UserDefaultsTest, RefusedWriteLeavesEveryKeyAsItWas) {
    defaults.set("kept", "a");
    defaults.set(1, "b");
    std::vector<Change> seen;
    auto observation = defaults.observe({}, [&](const Change& change) { seen.push_back(change); });
    // The second edit cannot be stored, so neither edit is.
    EXPECT_THROW(defaults.setValues({{"a", PropertyList("changed")},
                                     {"b", PropertyList(std::string("nul\0inside", 11))},
                                     {"c", PropertyList(3)}}),
                 PropertyListError);
    EXPECT_THROW(defaults.set(Date(1e12), "a"), PropertyListError);
    EXPECT_EQ(defaults.string("a"), std::optional<std::string>("kept"));
    EXPECT_EQ(defaults.integer("b"), 1);
    EXPECT_FALSE(defaults.object("c"));
    EXPECT_EQ(onDisk(file), (PropertyList::Dictionary{{"a", PropertyList("kept")}, {"b", PropertyList(1)}}));
    EXPECT_TRUE(seen.empty());
}

TEST_F(UserDefaultsTest, CorruptFileReadsAsEmptyAndTheNextWriteRecoversIt) {
    fs::create_directories(file.parent_path());
    const std::vector<std::pair<std::string, std::string>> unreadable = {
        {"garbage", "not a property list at all"},
        {"truncated binary", std::string("bplist00\xd1\x01\x02", 11)},
        {"empty file", ""},
        {"array at the top",
         writePropertyList(PropertyList::Array{PropertyList(1)}, PropertyListFormat::XML).toString()},
    };
    for (const auto& [what, bytes] : unreadable) {
        { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; }
        EXPECT_FALSE(defaults.object("a")) << what;
        EXPECT_TRUE(defaults.allKeys().empty()) << what;

        defaults.set(7, "a");
        EXPECT_EQ(defaults.integer("a"), 7) << what;
        EXPECT_EQ(onDisk(file), (PropertyList::Dictionary{{"a", PropertyList(7)}})) << what;
        std::ifstream kept(file.string() + ".corrupt", std::ios::binary);
        std::string keptBytes((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        EXPECT_EQ(keptBytes, bytes) << what << ": the unreadable file is kept aside for inspection";
    }
}

TEST_F(UserDefaultsTest, ObserversHearOwnWritesWithTheNewValues) {
    defaults.registerDefaults({{"b", PropertyList("default")}});
    std::vector<Change> onA;
    std::vector<Change> onB;
    UserDefaults second("suite", file); // another object on the same suite shares its state
    auto a = defaults.observe({"a"}, [&](const Change& change) { onA.push_back(change); });
    auto b = second.observe({"b"}, [&](const Change& change) { onB.push_back(change); });

    defaults.set(1, "a");
    defaults.set("x", "b");
    defaults.set(2, "c");
    second.removeObject("b");
    defaults.setValues({{"a", PropertyList(3)}, {"b", PropertyList("y")}});
    EXPECT_EQ(onA, (std::vector<Change>{{"a", PropertyList(1)}, {"a", PropertyList(3)}}));
    EXPECT_EQ(onB, (std::vector<Change>{
                       {"b", PropertyList("x")}, {"b", PropertyList("default")}, {"b", PropertyList("y")}}));

    a.cancel();
    defaults.set(4, "a");
    EXPECT_EQ(onA.size(), 2u);
}

TEST_F(UserDefaultsTest, PublishersStartWithTheCurrentValueWhenAskedAndEndWithTheirCancellable) {
    defaults.registerDefaults({{"speed", PropertyList(1.0)}});
    defaults.set(2.0, "speed");
    std::vector<std::optional<PropertyList>> speeds;
    std::vector<Change> both;
    auto speed = defaults.publisher("speed", true).sink([&](const std::optional<PropertyList>& v) {
        speeds.push_back(v);
    });
    auto later = defaults.changesPublisher({"speed", "absent"}, true).sink([&](const Change& c) {
        both.push_back(c);
    });
    std::vector<std::optional<PropertyList>> withoutInitial;
    auto plain = defaults.publisher("speed").sink(
        [&](const std::optional<PropertyList>& v) { withoutInitial.push_back(v); });

    defaults.set(3.0, "speed");
    defaults.removeObject("speed");
    speed.cancel();
    defaults.set(4.0, "speed");
    EXPECT_EQ(speeds, (std::vector<std::optional<PropertyList>>{PropertyList(2.0), PropertyList(3.0),
                                                                PropertyList(1.0)}));
    EXPECT_EQ(withoutInitial, (std::vector<std::optional<PropertyList>>{PropertyList(3.0), PropertyList(1.0),
                                                                        PropertyList(4.0)}));
    EXPECT_EQ(both, (std::vector<Change>{{"speed", PropertyList(2.0)},
                                         {"absent", std::nullopt},
                                         {"speed", PropertyList(3.0)},
                                         {"speed", PropertyList(1.0)},
                                         {"speed", PropertyList(4.0)}}));
}

// The callback may run on the suite's watch thread when it happens to be delivering at that moment;
// either way the nested write neither deadlocks nor runs inside the callback, and the outer write
// returns only once its own change was delivered.
TEST_F(UserDefaultsTest, ObserverThatWritesHasItsChangeDeliveredAfterItReturns) {
    Received<std::string> order;
    auto observation = defaults.observe({}, [&](const Change& change) {
        order.add("begin " + change.key);
        if (change.key == "first") {
            defaults.set(1, "second");
        }
        order.add("end " + change.key);
    });
    defaults.set(1, "first");
    EXPECT_GE(order.size(), 2u);
    ASSERT_TRUE(eventually([&] { return order.size() == 4; }));
    EXPECT_EQ(order.values(),
              (std::vector<std::string>{"begin first", "end first", "begin second", "end second"}));
}

// An observer's callback that waits for the thread writing (a hop to the main thread while the
// main thread writes, a lock it holds) keeps the delivering thread in that callback. The write
// does not wait for it the whole bound: it delivers its change to the other observers itself and
// returns; the waiting observer hears of the write once its callback returns, in order.
TEST_F(UserDefaultsTest, WriteWhileAnObserverWaitsForTheWriterReturnsWithoutStalling) {
    std::mutex mutex;
    std::condition_variable changed;
    bool callbackWaits = false;
    bool writeReturned = false;
    Received<std::string> waiting;
    auto blocking = defaults.observe({}, [&](const Change& change) {
        waiting.add("begin " + change.key);
        if (change.key == "first") {
            std::unique_lock lock(mutex);
            callbackWaits = true;
            changed.notify_all();
            // Waits for the writer to return (bounded, so that a stall ends the test instead of hanging it).
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return writeReturned; });
        }
        waiting.add("end " + change.key);
    });
    Received<Change> other;
    auto observation = defaults.observe({"second"}, [&](const Change& change) { other.add(change); });

    std::thread delivering([&] { defaults.set(1, "first"); }); // delivers its own change
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return callbackWaits; }));
    }
    const auto began = std::chrono::steady_clock::now();
    defaults.set(2, "second");
    const auto took = std::chrono::steady_clock::now() - began;
    // What the other observer heard when the write returned.
    const auto heardWhenReturned = other.values();
    {
        std::lock_guard lock(mutex);
        writeReturned = true;
        changed.notify_all();
    }
    delivering.join();

    EXPECT_LT(took, std::chrono::milliseconds(1000)) << "the write waited for the observer that waits for it";
    EXPECT_EQ(heardWhenReturned, (std::vector<Change>{{"second", PropertyList(2)}}));
    ASSERT_TRUE(eventually([&] { return waiting.size() == 4; }));
    EXPECT_EQ(waiting.values(),
              (std::vector<std::string>{"begin first", "end first", "begin second", "end second"}));
    EXPECT_EQ(other.size(), 1u);
}

TEST_F(UserDefaultsTest, RefusesUnsafeSuiteNames) {
    for (const std::string name : {"", "..", "a/b", "../escape", ".hidden", "with space"}) {
        EXPECT_THROW(UserDefaults::fileForSuite(name), UserDefaultsError) << name;
    }
}

TEST(UserDefaultsPlacesTest, SuitesLiveInTheirContainers) {
    TemporaryDirectory temporary{"defaults-places"};
    Paths::ScopedOverride paths(temporary.path());
    const std::string group(UserDefaults::appGroupIdentifier);
    EXPECT_EQ(UserDefaults::fileForSuite(group),
              Paths::groupContainer(group) / "Library" / "Preferences" / (group + ".plist"));
    EXPECT_EQ(UserDefaults::fileForSuite("group.com.example.shared"),
              Paths::groupContainer("group.com.example.shared") / "Library" / "Preferences" /
                  "group.com.example.shared.plist");
    EXPECT_EQ(UserDefaults::fileForSuite("com.pelwarn.Marivolt"),
              Paths::configuration() / "Marivolt" / "Preferences" / "com.pelwarn.Marivolt.plist");
    EXPECT_FALSE(UserDefaults::isApplicationGroup("h8mw3trv5n.group.x")) << "team identifiers are upper case";

    // The process-wide application-group suite (made in a child, since it lives as long as its
    // process) makes its folder on first use, and a suite opened by name elsewhere reaches its file.
    const fs::path dataHome = temporary / "data";
    ASSERT_EQ(testing::runHelper("defaults_writer", {"-", "appgroup", "activeWallpaperPath", "7"},
                                 {"XDG_DATA_HOME=" + dataHome.string()}),
              0);
    const fs::path childFile =
        dataHome / "Marivolt" / "GroupContainers" / group / "Library" / "Preferences" / (group + ".plist");
    EXPECT_EQ(modeOf(childFile.parent_path()), 0700u);
    EXPECT_EQ(UserDefaults(group, childFile).integer("activeWallpaperPath"), 7);
}

TEST(UserDefaultsPlacesTest, AnApplicationGroupFolderThatCannotBeMadeIsReportedToTheCaller) {
    // A data home below a plain file: no one, root included, can make a folder there. The suite's
    // caller gets the folder and the reason; the process is not ended.
    TemporaryDirectory temporary{"defaults-unmakeable"};
    { std::ofstream(temporary / "a-file") << "not a folder\n"; }
    const fs::path dataHome = temporary / "a-file" / "data";
    const fs::path report = temporary / "report.txt";
    ASSERT_EQ(testing::runHelper("defaults_writer", {report.string(), "appgroup", "activeWallpaperPath", "7"},
                                 {"XDG_DATA_HOME=" + dataHome.string()}),
              3);
    std::ifstream reported(report);
    std::string folder, reason;
    std::getline(reported, folder);
    std::getline(reported, reason);
    EXPECT_EQ(folder, dataHome.string()) << "the first folder that could not be made";
    EXPECT_EQ(reason, std::strerror(ENOTDIR));
}

// --- between processes --------------------------------------------------------------------------

TEST_F(UserDefaultsTest, ChildWritesReachObserversOfExactlyThoseKeys) {
    defaults.set(0, "playerSurfaces");
    Received<Change> observed;
    auto subscription =
        defaults.changesPublisher({"playerConfiguration2", "playerSurfaces"}).sink([&](const Change& change) {
            observed.add(change);
        });

    ASSERT_EQ(testing::runHelper("defaults_writer", {file.string(), "set", "playerConfiguration2", "8",
                                                     "unrelated", "1", "playerSurfaces", "2"}),
              0);
    // No read here: the folder watch alone must bring the child's writes in.
    ASSERT_TRUE(eventually([&] { return observed.size() >= 2; }));
    EXPECT_EQ(observed.values(), (std::vector<Change>{{"playerConfiguration2", PropertyList(8)},
                                                      {"playerSurfaces", PropertyList(2)}}));

    ASSERT_EQ(testing::runHelper("defaults_writer", {file.string(), "remove", "playerSurfaces"}), 0);
    ASSERT_TRUE(eventually([&] { return observed.size() == 3; }));
    EXPECT_EQ(observed.values().back(), (Change{"playerSurfaces", std::nullopt}));
    EXPECT_EQ(defaults.integer("unrelated"), 1);
}

// An observer hears of changes made after it came, never of what the suite already held, also when
// this process had not read the suite before or another process changed it since the last read.
TEST_F(UserDefaultsTest, ObservingStartsFromWhatTheSuiteHoldsNow) {
    ASSERT_EQ(testing::runHelper("defaults_writer", {file.string(), "set", "ping", "1", "pong", "1"}), 0);
    Received<Change> first;
    auto one = defaults.observe({}, [&](const Change& change) { first.add(change); });
    ASSERT_EQ(testing::runHelper("defaults_writer", {file.string(), "set", "ping", "2"}), 0);
    Received<Change> second;
    auto two = defaults.observe({}, [&](const Change& change) { second.add(change); });
    ASSERT_EQ(testing::runHelper("defaults_writer", {file.string(), "set", "pong", "3"}), 0);
    EXPECT_EQ(defaults.integer("pong"), 3); // brings the last write in
    EXPECT_EQ(first.values(), (std::vector<Change>{{"ping", PropertyList(2)}, {"pong", PropertyList(3)}}));
    EXPECT_EQ(second.values(), (std::vector<Change>{{"pong", PropertyList(3)}}));
}

TEST_F(UserDefaultsTest, ReadsSeeAnotherProcessesWriteAtOnce) {
    EXPECT_FALSE(defaults.object("k"));
    ASSERT_EQ(testing::runHelper("defaults_writer", {file.string(), "set", "k", "5"}), 0);
    EXPECT_EQ(defaults.integer("k"), 5) << "a read checks the file; it does not wait for the watch";
}

// A list that other processes append to and this one takes and empties in one update: every entry
// is either still in the list or was taken by exactly one drain, whatever the interleaving.
TEST_F(UserDefaultsTest, AtomicUpdatesOfOneKeyAcrossProcessesLoseNothing) {
    constexpr int perWriter = 150;
    const pid_t first = testing::spawnHelper(
        "defaults_writer", {file.string(), "append", "markers", "one.", std::to_string(perWriter)});
    const pid_t second = testing::spawnHelper(
        "defaults_writer", {file.string(), "append", "markers", "two.", std::to_string(perWriter)});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    std::vector<std::string> taken;
    auto drain = [&] {
        const auto given =
            defaults.update("markers", [](const UserDefaultsValue&) { return UserDefaultsValue(); });
        if (const auto* list = given ? given->array() : nullptr) {
            for (const auto& entry : *list) {
                taken.push_back(*entry.string());
            }
        }
    };
    int firstStatus = -2;
    int secondStatus = -2;
    while (firstStatus == -2 || secondStatus == -2) {
        drain();
        int status = 0;
        if (firstStatus == -2 && ::waitpid(first, &status, WNOHANG) == first) {
            firstStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (secondStatus == -2 && ::waitpid(second, &status, WNOHANG) == second) {
            secondStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    EXPECT_EQ(firstStatus, 0);
    EXPECT_EQ(secondStatus, 0);
    drain();
    EXPECT_FALSE(defaults.object("markers")) << "the last drain removed the key";

    std::multiset<std::string> seen(taken.begin(), taken.end());
    for (const std::string prefix : {"one.", "two."}) {
        for (int i = 0; i < perWriter; ++i) {
            EXPECT_EQ(seen.count(prefix + std::to_string(i)), 1u) << prefix << i;
        }
    }
    // Each writer's entries arrive in the order it appended them.
    for (const std::string prefix : {"one.", "two."}) {
        int expected = 0;
        for (const auto& entry : taken) {
            if (entry.rfind(prefix, 0) == 0) {
                EXPECT_EQ(entry, prefix + std::to_string(expected));
                ++expected;
            }
        }
    }
}

// The transform sees only the stored value, never a registered default, and a throwing transform
// writes nothing.
TEST_F(UserDefaultsTest, UpdateSeesTheStoredValueAndAFailedTransformWritesNothing) {
    defaults.registerDefaults({{"count", PropertyList(100)}});
    auto increment = [](const UserDefaultsValue& stored) {
        const auto now = stored ? stored->integer().value_or(0) : 0;
        return UserDefaultsValue(PropertyList(now + 1));
    };
    EXPECT_FALSE(defaults.update("count", increment));
    EXPECT_EQ(defaults.integer("count"), 1);
    EXPECT_EQ(defaults.update("count", increment)->integer(), 1);
    EXPECT_EQ(onDisk(file).at("count"), PropertyList(2));

    EXPECT_THROW(
        defaults.update(
            "count", [](const UserDefaultsValue&) -> UserDefaultsValue { throw std::runtime_error("no"); }),
        std::runtime_error);
    EXPECT_EQ(onDisk(file).at("count"), PropertyList(2));
    defaults.set(7, "other"); // the suite still writes after a failed update
    EXPECT_EQ(onDisk(file).at("other"), PropertyList(7));
}

TEST_F(UserDefaultsTest, ConcurrentWritersOfDifferentKeysLoseNothing) {
    constexpr int perWriter = 150;
    Received<Change> observed;
    auto observation = defaults.observe({}, [&](const Change& change) { observed.add(change); });
    const pid_t first =
        testing::spawnHelper("defaults_writer", {file.string(), "many", "one.", std::to_string(perWriter)});
    const pid_t second =
        testing::spawnHelper("defaults_writer", {file.string(), "many", "two.", std::to_string(perWriter)});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    std::thread local([&] {
        UserDefaults mine("suite", file);
        for (int i = 0; i < perWriter; ++i) {
            mine.set(i, "three." + std::to_string(i));
        }
    });
    local.join();
    EXPECT_EQ(testing::waitForExit(first), 0);
    EXPECT_EQ(testing::waitForExit(second), 0);

    const auto stored = onDisk(file);
    EXPECT_EQ(stored.size(), 3u * perWriter);
    for (const std::string prefix : {"one.", "two.", "three."}) {
        for (int i = 0; i < perWriter; ++i) {
            const auto it = stored.find(prefix + std::to_string(i));
            ASSERT_NE(it, stored.end()) << prefix << i << " was lost";
            EXPECT_EQ(it->second, PropertyList(i));
        }
    }
    // Every key's change reached this process's observer once.
    ASSERT_TRUE(eventually([&] { return observed.size() >= 3u * perWriter; }));
    std::set<std::string> keys;
    for (const auto& change : observed.values()) {
        EXPECT_TRUE(keys.insert(change.key).second) << change.key << " was delivered twice";
    }
    EXPECT_EQ(keys.size(), 3u * perWriter);
}

// Two processes answering each other in quick succession with values of one size: each sees the
// other's latest value, and every answer arrives once.
TEST_F(UserDefaultsTest, AlternatingWritersAlwaysSeeEachOthersLatestValue) {
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<std::int64_t> pongs;
    auto observation = defaults.observe({"pong"}, [&](const Change& change) {
        std::lock_guard lock(mutex);
        pongs.push_back(change.value && change.value->integer() ? *change.value->integer() : -100);
        answered.notify_all();
    });
    const pid_t echo = testing::spawnHelper("defaults_writer", {file.string(), "echo"});
    ASSERT_GT(echo, 0);
    auto waitFor = [&](std::int64_t value) {
        std::unique_lock lock(mutex);
        return answered.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return !pongs.empty() && pongs.back() == value; });
    };
    ASSERT_TRUE(waitFor(0)) << "the echo process did not start";
    constexpr int rounds = 100;
    for (int i = 1; i <= rounds; ++i) {
        defaults.set(i % 2 == 0 ? 10 + i % 10 : 20 + i % 10, "ping"); // always two digits
        ASSERT_TRUE(waitFor(i % 2 == 0 ? 10 + i % 10 : 20 + i % 10)) << "round " << i;
        EXPECT_EQ(defaults.integer("ping"), i % 2 == 0 ? 10 + i % 10 : 20 + i % 10) << "round " << i;
    }
    defaults.set(-1, "ping");
    EXPECT_EQ(testing::waitForExit(echo), 0);
    std::lock_guard lock(mutex);
    EXPECT_EQ(pongs.size(), static_cast<std::size_t>(rounds + 1)) << "each answer arrives once";
}

} // namespace
} // namespace platform::foundation
