/*
 * Checks how a scene's values are normalised, stored, rate-limited and pruned, using a real
 * defaults suite in a temporary folder and a clock the tests move by hand. The first tests feed
 * messages straight to SceneMemoryStore::normalized; the others go through a fixture whose
 * memories share one store. A test usually binds a memory to a scene, digest, display and package,
 * sends it messages with update(), moves the clock, and then reads the suite directly, so that the
 * memory's own view is not taken as proof of a save. Binding has to come before update() for
 * anything to be stored, because the binding supplies the key.
 */
#include "MarivoltKit/Scenes/SceneMemory.hpp"
#include "MarivoltKit/Scenes/SceneMemoryStore.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace marivolt;
namespace core = platform::core;
namespace fd = platform::foundation;
using namespace std::chrono_literals;
using Dictionary = fd::PropertyList::Dictionary;

namespace {

constexpr double kDay = 86400;

// Members are initialised in declaration order and each builds on earlier ones: the suite file and
// the package folder lie under temp, and the store writes to defaults. Moving temp or defaults
// further down would make the later initialisers read an object that does not exist yet.
class SceneMemoryTest : public testing::Test {
protected:
    fd::TemporaryDirectory temp;
    fd::UserDefaults defaults{"test.scenes", temp.path() / "suite.plist"};
    // Time stands still until advance() is called, so the 30 s and one-day rules can be tested
    // exactly and without waiting.
    core::ManualClock clock;
    std::shared_ptr<SceneMemoryStore> store = std::make_shared<SceneMemoryStore>(defaults, "helper");
    std::filesystem::path packageFolder = temp.path() / "scenes/com.example.aurora/3";
    fd::URL package = fd::URL::fileURL(packageFolder, true);

    void SetUp() override {
        // The folder must really exist: binding prunes entries whose package folder is missing,
        // which would empty the memory under test.
        std::filesystem::create_directories(packageFolder);
        // The executor is shared by the whole process, so work already queued is run before the
        // test body starts.
        core::MainExecutor::shared().runUntilIdle();
    }
    // Queued work runs while the fixture's members still exist, since TearDown comes before their
    // destruction.
    void TearDown() override { core::MainExecutor::shared().runUntilIdle(); }

    fd::Date now() const {
        return fd::Date::fromUnixTime(
            std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count());
    }
    // The time callback captures the fixture, so a memory made here must not outlive the test.
    // Wall time and timers both come from the one manual clock and therefore move together.
    std::shared_ptr<SceneMemory> makeMemory(std::shared_ptr<SceneMemoryStore> s) {
        return SceneMemory::make(
            std::move(s), [this] { return now(); }, clock);
    }
    std::shared_ptr<SceneMemory> makeMemory() { return makeMemory(store); }

    // The default digest has 20 characters, of which the key holds 16, so keyFor() and
    // keyFor("0123456789abcdef") name the same entry.
    std::string keyFor(const std::string& digest = "0123456789abcdef0123",
                       const std::string& display = "D1") const {
        return store->key("com.example.aurora", digest, display);
    }
    /// The stored entry's values and used time, read straight from the suite.
    std::optional<std::string> storedValues(const std::string& key) const {
        // A missing entry and an entry without "values" both give nullopt; a "values" that is
        // present is expected to be a string.
        auto entry = defaults.dictionary(key);
        if (!entry || !entry->count("values")) {
            return std::nullopt;
        }
        return *entry->at("values").string();
    }
    // Needs an existing entry with a real "used"; unlike storedValues(), it has no answer for a
    // missing one.
    double storedUsed(const std::string& key) const { return *defaults.dictionary(key)->at("used").real(); }

    void advance(double seconds) {
        clock.advance(
            std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(seconds)));
    }
};

} // namespace

TEST(SceneMemoryStore, NormalisingKeepsTheValuesObjectWithSortedKeys) {
    struct Case {
        std::string message;
        std::optional<std::string> values;
    };
    // The result is the "values" object alone, with keys sorted at each depth, slashes escaped and
    // sibling keys such as "other" dropped. An empty object is a valid result, "{}", while an
    // array, a string or null in its place gives nullopt. So do a root that is not an object, a
    // missing closing brace and a byte that is not valid UTF-8.
    const Case cases[] = {
        {R"({"values": {"b": 1, "a": 2}})", R"({"a":2,"b":1})"},
        {R"({"values": {"path": "a/b", "z": {"y": [true, null], "x": 0.5}}, "other": 1})",
         R"({"path":"a\/b","z":{"x":0.5,"y":[true,null]}})"},
        {R"({"values": {}})", "{}"},
        {R"({"values": [1, 2]})", std::nullopt},
        {R"({"values": "text"})", std::nullopt},
        {R"({"values": null})", std::nullopt},
        {R"({"other": {}})", std::nullopt},
        {R"([{"values": {}}])", std::nullopt},
        {R"("values")", std::nullopt},
        {R"({"values": {"a": 1})", std::nullopt},
        {"", std::nullopt},
        {"{\"values\": {\"a\": \"\xff\"}}", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SceneMemoryStore::normalized(c.message), c.values) << c.message;
    }
}

TEST(SceneMemoryStore, NormalisingCapsTheValuesAndRefusesLargeMessagesUnread) {
    // {"k":"…"} is 8 bytes around the text.
    auto message = [](std::size_t textLength) {
        return R"({"values": {"k": ")" + std::string(textLength, 'x') + "\"}}";
    };
    // 4088 characters plus the 8 bytes around them make exactly 4096, the largest size accepted;
    // one more character is refused.
    ASSERT_TRUE(SceneMemoryStore::normalized(message(4088)));
    EXPECT_EQ(SceneMemoryStore::normalized(message(4088))->size(), 4096u);
    EXPECT_EQ(SceneMemoryStore::normalized(message(4089)), std::nullopt);
    // An escaped slash counts as two bytes of the serialised form.
    EXPECT_EQ(SceneMemoryStore::normalized(R"({"values": {"k": ")" + std::string(2044, '/') + "\"}}")->size(),
              4096u);
    // 2044 slashes take 4088 bytes once escaped and just fit; 2045 take 4090, which with the 8
    // bytes around them makes 4098.
    EXPECT_EQ(SceneMemoryStore::normalized(R"({"values": {"k": ")" + std::string(2045, '/') + "\"}}"),
              std::nullopt);

    // The 4096-byte rule applies to the rewritten values: spaces in the message do not count...
    std::string spaced = R"({"values": {"a":)" + std::string(10000, ' ') + "1}}";
    EXPECT_EQ(SceneMemoryStore::normalized(spaced), R"({"a":1})");
    // ...but a message over 64 KiB is refused whatever it holds.
    std::string head = R"({"values": {"a": 1}, "pad": ")";
    // The 2 subtracted is the closing quote and brace, so the whole message is exactly
    // maxMessageBytes long. The padding sits outside "values", which leaves the message size as
    // the only limit in play.
    std::string atLimit =
        head + std::string(SceneMemoryStore::maxMessageBytes - head.size() - 2, 'p') + "\"}";
    ASSERT_EQ(atLimit.size(), SceneMemoryStore::maxMessageBytes);
    EXPECT_EQ(SceneMemoryStore::normalized(atLimit), R"({"a":1})");
    std::string overLimit =
        head + std::string(SceneMemoryStore::maxMessageBytes - head.size() - 1, 'p') + "\"}";
    EXPECT_EQ(SceneMemoryStore::normalized(overLimit), std::nullopt);
}

TEST_F(SceneMemoryTest, KeysSeparateHostsScenesPackageVersionsAndDisplays) {
    SceneMemoryStore renderer(defaults, "renderer");
    // The digest is cut to its first 16 characters, dropping the trailing "0123"; the display goes
    // in whole.
    EXPECT_EQ(store->key("com.example.aurora", "0123456789abcdef0123", "6F1C-22"),
              "sceneMemory.helper.com.example.aurora.0123456789abcdef.6F1C-22");
    EXPECT_EQ(renderer.key("com.example.aurora", "0123456789abcdef0123", "6F1C-22"),
              "sceneMemory.renderer.com.example.aurora.0123456789abcdef.6F1C-22");
    // A digest shorter than 16 characters is used as it is, without padding.
    EXPECT_EQ(store->key("s", "abc", "d"), "sceneMemory.helper.s.abc.d");
    // Characters, not bytes: a multi-byte character is never cut in half.
    EXPECT_EQ(store->key("s",
                         "\xc3\xa9"
                         "123456789012345678",
                         "d"),
              "sceneMemory.helper.s.\xc3\xa9"
              "123456789012345.d");

    // Two hosts keep their own entries for one scene and display.
    auto helperMemory = makeMemory();
    auto rendererMemory = makeMemory(std::make_shared<SceneMemoryStore>(defaults, "renderer"));
    helperMemory->bind("com.example.aurora", "0123456789abcdef", "D1", package);
    rendererMemory->bind("com.example.aurora", "0123456789abcdef", "D1", package);
    helperMemory->update(R"({"score":1})");
    rendererMemory->update(R"({"score":2})");
    // D2 has no entry, so the result is empty even though this memory held a score for D1 a moment
    // before.
    EXPECT_EQ(helperMemory->bind("com.example.aurora", "0123456789abcdef", "D2", package), std::nullopt);
    // New memories are used for reading back, so the values must come from the suite and not from
    // the object that wrote them.
    auto again = makeMemory(std::make_shared<SceneMemoryStore>(defaults, "renderer"));
    EXPECT_EQ(again->bind("com.example.aurora", "0123456789abcdef", "D1", package), R"({"score":2})");
    auto helperAgain = makeMemory();
    EXPECT_EQ(helperAgain->bind("com.example.aurora", "0123456789abcdef", "D1", package), R"({"score":1})");
    // A new package version starts with empty memory.
    EXPECT_EQ(helperAgain->bind("com.example.aurora", "fedcba9876543210", "D1", package), std::nullopt);
}

TEST_F(SceneMemoryTest, SavesAtOnceThenAtMostOnceEvery30Seconds) {
    auto memory = makeMemory();
    const std::string key = keyFor();
    EXPECT_EQ(memory->bind("com.example.aurora", "0123456789abcdef0123", "D1", package), std::nullopt);
    double start = now().timeIntervalSince1970();

    // The last save lies in the distant past: the first change is written at once.
    memory->update(R"({"n":1})");
    EXPECT_EQ(storedValues(key), R"({"n":1})");
    EXPECT_DOUBLE_EQ(storedUsed(key), start);
    EXPECT_EQ(fd::URL::fileURL(*defaults.dictionary(key)->at("package").string(), true), package);
    EXPECT_FALSE(memory->isUnsaved());
    // A save made at once leaves no timer behind.
    EXPECT_EQ(clock.pendingTimerCount(), 0u);

    // The same text again changes nothing.
    memory->update(R"({"n":1})");
    EXPECT_EQ(clock.pendingTimerCount(), 0u);

    // 10 s later: saved 20 s after that, once, with the latest values.
    advance(10);
    memory->update(R"({"n":2})");
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
    advance(5);
    // The second change joins the timer already running: it neither starts another nor moves the
    // save time. The timer was set at 10 s for 30 s after the first save, and it writes whatever
    // values are current when it fires.
    memory->update(R"({"n":3})");
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
    // 10 + 5 + 14.9 = 29.9 s after the first save, just short of the limit; the next 0.1 s reaches
    // it.
    advance(14.9);
    EXPECT_EQ(storedValues(key), R"({"n":1})");
    advance(0.1);
    EXPECT_EQ(storedValues(key), R"({"n":3})");
    EXPECT_DOUBLE_EQ(storedUsed(key), start + 30);
    EXPECT_FALSE(memory->hasPendingSave());

    // A change right after that save waits for the next 30 s; flush() writes it at once.
    advance(1);
    // At 31 s the last save is 1 s old, so this change would otherwise wait until 60 s. flush()
    // also removes the timer, which would have written the same values again.
    memory->update(R"({"n":4})");
    EXPECT_TRUE(memory->hasPendingSave());
    memory->flush();
    EXPECT_EQ(storedValues(key), R"({"n":4})");
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

TEST_F(SceneMemoryTest, BindingSavesPendingValuesUnderTheOldKeyAndLoadsTheNewOne) {
    auto memory = makeMemory();
    memory->bind("com.example.aurora", "0123456789abcdef", "D1", package);
    memory->update(R"({"n":1})");
    advance(5);
    memory->update(R"({"n":2})");
    ASSERT_TRUE(memory->hasPendingSave());

    // The same key and package again: nothing happens.
    EXPECT_EQ(memory->bind("com.example.aurora", "0123456789abcdef", "D1", package), R"({"n":2})");
    EXPECT_TRUE(memory->hasPendingSave());

    // An absent display: no key; the pending values are saved first, then nothing more is.
    EXPECT_EQ(memory->bind("com.example.aurora", "0123456789abcdef", std::nullopt, package), R"({"n":2})");
    EXPECT_EQ(storedValues(keyFor("0123456789abcdef")), R"({"n":2})");
    EXPECT_EQ(memory->key(), std::nullopt);
    // A minute is well past the 30 s limit, so only the absent key keeps the next change, and the
    // flush after it, from being written.
    advance(60);
    memory->update(R"({"n":3})");
    memory->flush();
    EXPECT_TRUE(memory->isUnsaved());
    EXPECT_EQ(storedValues(keyFor("0123456789abcdef")), R"({"n":2})");

    // Binding back loads the stored values in place of the unsaved ones.
    EXPECT_EQ(memory->bind("com.example.aurora", "0123456789abcdef", "D1", package), R"({"n":2})");

    // Without a package folder values stay unsaved (and are replaced by the next load).
    EXPECT_EQ(memory->bind("com.example.aurora", "0123456789abcdef", "D2", std::nullopt), std::nullopt);
    memory->update(R"({"n":9})");
    EXPECT_TRUE(memory->isUnsaved());
    EXPECT_EQ(defaults.object(keyFor("0123456789abcdef", "D2")), std::nullopt);

    // Without a store nothing is ever bound or stored.
    auto loose = makeMemory(nullptr);
    // With a null store, update() still keeps values in memory, but the entry written earlier for
    // the same scene and display stays as it was.
    EXPECT_EQ(loose->bind("com.example.aurora", "0123456789abcdef", "D1", package), std::nullopt);
    loose->update(R"({"n":5})");
    EXPECT_EQ(loose->values(), R"({"n":5})");
    EXPECT_EQ(storedValues(keyFor("0123456789abcdef")), R"({"n":2})");
}

TEST_F(SceneMemoryTest, AReleasedMemoryIsNotSavedByItsDeferredSave) {
    auto memory = makeMemory();
    memory->bind("com.example.aurora", "0123456789abcdef", "D1", package);
    memory->update(R"({"n":1})");
    advance(1);
    memory->update(R"({"n":2})");
    ASSERT_EQ(clock.pendingTimerCount(), 1u);
    // The timer set for 30 s is still pending when the last owner lets go. Neither destroying the
    // memory nor passing that time may write 2, so the stored value stays 1.
    memory.reset();
    advance(60);
    EXPECT_EQ(storedValues(keyFor("0123456789abcdef")), R"({"n":1})");
}

TEST_F(SceneMemoryTest, ReadingRefreshesTheUsedTimeAtMostOnceADay) {
    double t = now().timeIntervalSince1970();
    struct Case {
        const char* key;
        std::optional<double> used;
        double expected;
    };
    // A used time two days old is moved to now and one two hours old is left alone, which spares a
    // write on each read. An entry without a used time gets one, as pruning would otherwise remove
    // it.
    const Case cases[] = {
        {"sceneMemory.helper.s.d.twoDays", t - 2 * kDay, t},
        {"sceneMemory.helper.s.d.twoHours", t - 7200, t - 7200},
        {"sceneMemory.helper.s.d.noUsed", std::nullopt, t},
    };
    for (const Case& c : cases) {
        Dictionary entry{{"values", R"({"a":1})"}, {"package", packageFolder.string()}};
        if (c.used) {
            entry["used"] = *c.used;
        }
        defaults.set(entry, c.key);
        EXPECT_EQ(store->values(c.key, now()), R"({"a":1})") << c.key;
        EXPECT_DOUBLE_EQ(storedUsed(c.key), c.expected) << c.key;
        // Refreshing the time must keep the rest of the entry; without its package path the next
        // pruning would drop it.
        EXPECT_EQ(*defaults.dictionary(c.key)->at("package").string(), packageFolder.string());
    }
    // Entries of the wrong shape read as absent instead of failing: a number as values, text in
    // place of the dictionary, or no entry at all.
    defaults.set(Dictionary{{"values", 3}}, "sceneMemory.helper.s.d.badValues");
    EXPECT_EQ(store->values("sceneMemory.helper.s.d.badValues", now()), std::nullopt);
    defaults.set("text", "sceneMemory.helper.s.d.notDictionary");
    EXPECT_EQ(store->values("sceneMemory.helper.s.d.notDictionary", now()), std::nullopt);
    EXPECT_EQ(store->values("sceneMemory.helper.s.d.missing", now()), std::nullopt);
}

TEST_F(SceneMemoryTest, PruningRemovesStaleAndBrokenEntriesOnly) {
    double t = now().timeIntervalSince1970();
    std::string gone = (temp.path() / "scenes/removed/1").string();
    std::string here = packageFolder.string();
    auto entry = [](std::string package, double used) {
        return Dictionary{{"values", "{}"}, {"package", std::move(package)}, {"used", used}};
    };
    struct Case {
        std::string key;
        fd::PropertyList value;
        bool kept;
    };
    // An entry stays if its used time is less than the retention old and its package folder
    // exists. The limit itself is already too old, while a time in the future is accepted. Missing
    // or mistyped fields cost the entry its place. The last two keys lack the "sceneMemory."
    // prefix, dot included, and must survive whatever they hold.
    const Case cases[] = {
        {"sceneMemory.helper.fresh", entry(here, t - kDay), true},
        {"sceneMemory.helper.future", entry(here, t + 10 * kDay), true},
        {"sceneMemory.helper.179days", entry(here, t - 179 * kDay), true},
        {"sceneMemory.helper.180days", entry(here, t - SceneMemoryStore::retention), false},
        {"sceneMemory.helper.packageGone", entry(gone, t), false},
        {"sceneMemory.helper.notDictionary", fd::PropertyList("{}"), false},
        {"sceneMemory.helper.noPackage", Dictionary{{"values", "{}"}, {"used", t}}, false},
        {"sceneMemory.helper.noUsed", Dictionary{{"values", "{}"}, {"package", here}}, false},
        {"sceneMemory.helper.usedText", Dictionary{{"values", "{}"}, {"package", here}, {"used", "now"}},
         false},
        {"sceneMemoryOther", fd::PropertyList("{}"), true},
        {"playbackSpeeds", entry(gone, 0), true},
    };
    // The whole set is stored before the single prune, so the entries to be kept lie among those
    // to be removed.
    for (const Case& c : cases) {
        defaults.set(c.value, c.key);
    }
    store->prune(now());
    for (const Case& c : cases) {
        EXPECT_EQ(defaults.object(c.key).has_value(), c.kept) << c.key;
    }

    // Binding prunes with the file system's test: a removed package folder loses its memory.
    auto memory = makeMemory();
    memory->bind("com.example.aurora", "0123456789abcdef", "D1", package);
    memory->update(R"({"n":1})");
    std::filesystem::remove_all(packageFolder);
    auto later = makeMemory();
    // Pruning has to run before the values are loaded; the other way round this bind would return
    // the values of a package that is gone.
    EXPECT_EQ(later->bind("com.example.aurora", "0123456789abcdef", "D1", package), std::nullopt);
    EXPECT_EQ(defaults.object(keyFor("0123456789abcdef")), std::nullopt);

    // The caller's test is used as given.
    defaults.set(entry("/nowhere", t), "sceneMemory.helper.custom");
    // The callback returns true for a path that counts as existing, so an entry survives although
    // its folder is not on disk.
    store->prune(now(), [](const std::string& path) { return path == "/nowhere"; });
    EXPECT_TRUE(defaults.object("sceneMemory.helper.custom"));
    EXPECT_FALSE(defaults.object("sceneMemory.helper.fresh"));
}
