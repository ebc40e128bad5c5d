// The cache copies of videos and playing library wallpapers through a real player manager over
// a suite in the temporary folder, with a recording analytics client behind the facade.
#include "LibraryFixtures.hpp"

#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "MarivoltKit/Analytics/MarivoltAnalyticsSetup.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/CocoaError.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <atomic>
#include <mutex>
#include <thread>

namespace marivolt::testing {
namespace {

using platform::analytics::TrackedEvent;
using platform::foundation::CocoaError;
using platform::foundation::Json;
using platform::foundation::UUID;
using platform::system::OperatingSystemVersion;

// Stands in for the real analytics client: the facade calls track, the tests read back through
// named. Both take the mutex, so an event may arrive from another thread while a test is
// searching. The identity calls do nothing, and the device id is a constant.
class RecordingClient final : public platform::analytics::AnalyticsClient {
public:
    void track(TrackedEvent event) override {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    void identify(Json) override {}
    void setUserId(std::optional<std::string>) override {}
    std::optional<std::string> userId() const override { return std::nullopt; }
    std::optional<std::string> deviceId() const override { return "device"; }
    // Returns copies in the order of arrival, so the caller can inspect them after the lock is
    // released. The list keeps growing during a test: a second matching event is found at index 1,
    // not 0.
    std::vector<TrackedEvent> named(const std::string& name) {
        std::lock_guard lock(mutex);
        std::vector<TrackedEvent> found;
        for (const auto& event : events)
            if (event.eventType == name)
                found.push_back(event);
        return found;
    }
    std::mutex mutex;
    std::vector<TrackedEvent> events;
};

// n must be a single digit. Seven zeros plus "1" give the eight digits of the first group,
// 00000001-0000-4000-8000-000000000000; a two-digit n would make nine, and the parsed result is
// dereferenced without a check.
UUID display(int n) {
    return *UUID::fromString("0000000" + std::to_string(n) + "-0000-4000-8000-000000000000");
}

// Joins the library folder fixture to a player manager with two displays, a file-backed playback
// store and the recording client. The manager goes through references and a callback into this
// fixture, so it is made last and released first.
class LibraryPlaybackTest : public LibraryFolderTest {
protected:
    LibraryPlaybackTest() {
        // Registered ahead of setup, so that the recording client is the one the facade gets. The
        // lambda captures this, which is why the destructor resets the analytics state before the
        // fixture is gone.
        pelwarn::Analytics::setClientFactory(
            [this](std::shared_ptr<platform::analytics::AnalyticsConfiguration>) { return client_; });
        pelwarn::Analytics::setup(std::make_shared<platform::analytics::AnalyticsConfiguration>("key"));
        // Discards anything recorded during setup, so the event counts in the tests cover their
        // own calls only.
        client_->events.clear();
        MarivoltAnalyticsSetup::setIsEnabled(true);
        library_->setAnalyticsDefaults(&defaults_);
        // Two displays side by side, each 100 by 100: the first starts at x = 0, the second at x =
        // 100. Their ids match display(1) and display(2), which the tests pass to play.
        for (int n = 1; n <= 2; ++n) {
            auto screen = std::make_shared<DisplayScreen>();
            screen->uuid = display(n);
            screen->localizedName = "Screen " + std::to_string(n);
            screen->x = 100.0 * (n - 1);
            screen->width = 100;
            screen->height = 100;
            screens_.push_back(screen);
        }
        // The callback reads screens_ whenever the manager asks, instead of handing over a list
        // fixed at this point.
        manager_ = PlayerManager::make(store_playback_, false, [this] { return screens_; });
    }
    ~LibraryPlaybackTest() override {
        // The manager goes first, then work still queued on the main executor runs while the other
        // members exist. Leaving the queue undrained could let a task reach into a destroyed
        // fixture or into the next test.
        manager_.reset();
        platform::core::MainExecutor::shared().runUntilIdle();
        pelwarn::Analytics::resetForTesting();
        MarivoltAnalyticsSetup::resetForTesting();
    }

    // The configuration as another process reads it from the suite file.
    std::string readBack() {
        platform::foundation::Process::Configuration configuration;
        // The two literals are joined at compile time, so the macro has to expand to a string
        // literal.
        configuration.executable = MARIVOLT_TEST_HELPER_DIR "/read_surfaces";
        configuration.arguments = {suite_.file().string()};
        auto result = platform::foundation::Process::run(configuration);
        // A failed helper marks the test as failed but does not end it; the output is still
        // returned for the comparison that follows.
        EXPECT_TRUE(result.termination.succeeded()) << result.error;
        return result.output;
    }

    // Adds the library entry and writes its movie as <id>.mov in the assets folder. Calling add
    // alone gives an entry without a file, which the missing-source test relies on.
    std::shared_ptr<Marivolt> video(const std::string& id, const std::string& bytes = "movie") {
        auto m = add(id);
        write(assets() / (id + ".mov"), bytes);
        return m;
    }

    std::shared_ptr<RecordingClient> client_ = std::make_shared<RecordingClient>();
    platform::foundation::UserDefaults defaults_{"test.standard", temporary_ / "standard.plist"};
    // Declared before the store that is built on it, as members are constructed in the order of
    // declaration and destroyed in reverse. The same file is what readBack hands to the helper
    // process.
    platform::foundation::UserDefaults suite_{"test.players", temporary_ / "test.players.plist"};
    PlaybackStore store_playback_{suite_};
    std::vector<ScreenRef> screens_;
    std::shared_ptr<PlayerManager> manager_;
};

TEST_F(LibraryPlaybackTest, PreparingCopiesTheVideoOnceAndLeavesNoTemporaryFile) {
    auto m = video("v1", std::string(200'000, 'x'));
    m->setType(std::nullopt); // no type works as a video
    library_->prepare(*m);
    // Comparing the whole folder listing, and not just looking for v1.mov, is what shows that no
    // temporary file stayed behind.
    EXPECT_EQ(names(cache()), std::vector<std::string>{"v1.mov"});
    EXPECT_EQ(read(cache() / "v1.mov"), std::string(200'000, 'x'));
    EXPECT_EQ(linesContaining("Copying legacy marivolt v1 to cache"), 1u);

    // A copy there is used as it is: the source is not read again (even when it has gone).
    fs::remove(assets() / "v1.mov");
    // The first run has logged its copying line; without clearing the sink the count of 0 below
    // would find that line.
    sink_->clear();
    library_->prepare(*m);
    EXPECT_EQ(linesContaining("Marivolt v1 already prepared in cache"), 1u);
    EXPECT_EQ(linesContaining("Copying legacy marivolt"), 0u);
    EXPECT_EQ(names(assets()), std::vector<std::string>{});
    EXPECT_EQ(read(cache() / "v1.mov"), std::string(200'000, 'x'));
}

TEST_F(LibraryPlaybackTest, PreparingRefusesScenesAndReportsAMissingSource) {
    auto rive = add("r1", "rive");
    // Caught by hand, as EXPECT_THROW could not look at the kind, the text and the absent
    // suggestion. FAIL leaves the test if nothing is thrown.
    try {
        library_->prepare(*rive);
        FAIL() << "a scene was prepared";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.kind(), LibraryError::Case::cacheOperationFailed);
        EXPECT_STREQ(error.what(), "Failed to perform cache operation");
        EXPECT_EQ(error.recoverySuggestion(), std::nullopt);
    }
    // An entry with no movie written for it. The file system's own error reaches the caller here,
    // not a LibraryError as for the scene.
    auto gone = add("gone");
    try {
        library_->prepare(*gone);
        FAIL() << "a missing video was prepared";
    } catch (const CocoaError& error) {
        EXPECT_EQ(error.code(), CocoaError::fileNoSuchFile);
        EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
    }
    auto folder = add("folder");
    // A directory carrying the movie's name: something exists at the path, yet it can't be
    // prepared as a video.
    fs::create_directories(assets() / "folder.mov");
    EXPECT_THROW(library_->prepare(*folder), CocoaError);
    // Checked after all three refusals, so none of them may leave a partial copy or a temporary
    // file.
    EXPECT_EQ(names(cache()), std::vector<std::string>{});
}

// Two preparations of one wallpaper at once both succeed, each leaving nothing of its own; when
// both got past the check, the later move finds the copy and skips.
TEST_F(LibraryPlaybackTest, RacingPreparationsBothSucceed) {
    // 4 << 20 is 4,194,304 bytes, large enough for the copying to take some time and give the two
    // threads a chance to overlap.
    const std::string bytes(4 << 20, 'r');
    bool sawSkip = false;
    // Overlap depends on scheduling, so up to 20 rounds are tried and the loop ends at the first
    // one that shows a skipped move. Each round uses a new id, because a copy from an earlier
    // round would let both threads return at the check.
    for (int round = 0; round < 20 && !sawSkip; ++round) {
        const std::string id = "race" + std::to_string(round);
        auto first = video(id, bytes);
        // A second entity with the same id, so the threads share the file paths but not the
        // object. The movie is already on disk from the line above.
        auto second = add(id);
        sink_->clear();
        std::atomic<int> ready{0};
        std::atomic<int> failures{0};
        auto run = [&](Marivolt* m) {
            // A spinning barrier: each thread counts itself in and waits for the count to reach 2,
            // so neither starts preparing while the other is still being created.
            ++ready;
            while (ready.load() < 2) {
            }
            try {
                library_->prepare(*m);
            } catch (...) {
                // An exception leaving a thread function would terminate the whole process, so it
                // is counted here and asserted on after both joins.
                ++failures;
            }
        };
        std::thread a(run, first.get());
        std::thread b(run, second.get());
        a.join();
        b.join();
        ASSERT_EQ(failures.load(), 0);
        EXPECT_EQ(read(cache() / (id + ".mov")), bytes);
        for (const auto& name : names(cache()))
            EXPECT_EQ(name.find("_temp_"), std::string::npos) << name;
        const auto skips = linesContaining("Cache file already exists, skipping move");
        // The two preparations together log exactly one of these lines. Either the later one found
        // the finished copy at its check (0 + 1), or both copied and the later one found it at the
        // move (1 + 0).
        EXPECT_EQ(skips + linesContaining("already prepared in cache"), 1u);
        sawSkip = skips == 1;
    }
    // Had every round run one after the other, the skipped move would never have been exercised,
    // so the test fails instead of passing without having seen it.
    EXPECT_TRUE(sawSkip) << "no round had both preparations copying at once";
}

// Every row asks for analytics and for display 1, so the checks after the loop prove that a
// refusal happens before the stored configuration, the event or the counter is touched.
TEST_F(LibraryPlaybackTest, RefusalsSayWhyAndPlayNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> type;
        std::optional<std::string> recordID;
        OperatingSystemVersion system;
        std::string description;
        // Compared in full, not as a prefix. No value means that the error must offer no
        // suggestion at all.
        std::optional<std::string> suggestionStart;
    };
    // The two video rows differ only in the record id: with one the suggestion is to download,
    // without one it is to restore or import. The scene rows differ in the system: 25 is told to
    // upgrade, while 26.1 hears that the app can't play that kind yet.
    const std::vector<Case> cases = {
        {"downloadable video",
         std::nullopt,
         "abc",
         {26, 0, 0},
         "The full wallpaper file for \"Title w\" is missing or unreadable.",
         "Choose Download in the Library inspector or on this marivolt's page, then play it again."},
        {"missing video",
         std::nullopt,
         std::nullopt,
         {26, 0, 0},
         "The full wallpaper file for \"Title w\" is missing or unreadable.",
         "Restore the original wallpaper file from a backup, or import the original video again."},
        {"scene on 25",
         "shader",
         std::nullopt,
         {25, 0, 0},
         "\"Title w\" is a scene, which needs macOS 26 or later.",
         std::nullopt},
        {"scene without runtime on 26",
         "threejs",
         std::nullopt,
         {26, 1, 0},
         "\"Title w\" is a scene, which this version of Marivolt can't play yet.",
         std::nullopt},
    };
    const std::string before = readBack();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = add("w", c.type);
        m->setRecordID(c.recordID);
        // The movie exists but is empty, so the video rows show that the presence of a file alone
        // is not enough to play it.
        write(assets() / "w.mov", ""); // zero bytes
        write(scenes() / "w" / "0" / "manifest.json", "{}");
        // Lives until the end of the loop body, so each row sees its own system version and the
        // next starts from the real setting.
        OperatingSystemVersion::ScopedOverride system(c.system);
        try {
            library_->play(*m, display(1), SurfaceTarget::desktop, std::nullopt, manager_, true);
            ADD_FAILURE() << "played";
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.localizedDescription(), c.description);
            EXPECT_EQ(std::string(error.what()), c.description);
            EXPECT_EQ(error.recoverySuggestion(), c.suggestionStart);
        }
        // The next row adds an entry under the same id "w", so this one has to go first.
        store_->context()->deleteObject(m);
    }
    EXPECT_EQ(readBack(), before);
    EXPECT_TRUE(client_->named("marivolt_applied").empty());
    EXPECT_EQ(defaults_.integer("analyticsAppliesTotal"), 0);
}

TEST_F(LibraryPlaybackTest, TheSceneTextFollowsTheSystemWhenRead) {
    // Made outside both overrides and then read under each. The same object gives two texts, which
    // shows that the version is looked up on reading and not stored when the error is created.
    const auto error = LibraryError::sceneUnsupported("Aurora");
    {
        OperatingSystemVersion::ScopedOverride system({15, 4, 0});
        EXPECT_EQ(error.localizedDescription(), "\"Aurora\" is a scene, which needs macOS 26 or later.");
    }
    OperatingSystemVersion::ScopedOverride system({26, 0, 0});
    EXPECT_EQ(error.localizedDescription(),
              "\"Aurora\" is a scene, which this version of Marivolt can't play yet.");
}

TEST_F(LibraryPlaybackTest, ASurfaceGetsTheItemAloneWhateverDisplayAndTargetSay) {
    auto m = video("v1");
    // Display 2 and the desktop target contradict the lock screen surface on purpose. The surface
    // wins: the desktops line stays "-" and only lockScreens names v1.
    library_->play(*m, display(2), SurfaceTarget::desktop, SurfaceID::lockScreens(), manager_, false);
    EXPECT_EQ(readBack(), "desktops -\nlockScreens v1\nstate playing\n");

    // Without a surface the display and target choose.
    auto other = video("v2");
    library_->play(*other, std::nullopt, SurfaceTarget::desktop, std::nullopt, manager_, false);
    const std::string after = readBack();
    // rfind with position 0 tests for a prefix. Only the desktops line is pinned down; the lines
    // after it may hold anything.
    EXPECT_EQ(after.rfind("desktops v2\n", 0), 0u) << after;
}

TEST_F(LibraryPlaybackTest, AnAppliedWallpaperIsCountedAndSentOnlyWhenAsked) {
    auto m = video("v1");
    m->setCategoryIdentifier(std::string("nature"));
    // The last argument turns reporting off: the wallpaper plays, but neither the event nor the
    // running total may change.
    library_->play(*m, std::nullopt, std::nullopt, SurfaceID::desktop(display(1)), manager_, false);
    EXPECT_TRUE(client_->named("marivolt_applied").empty());
    EXPECT_EQ(defaults_.integer("analyticsAppliesTotal"), 0);

    library_->setRouteProvider([] { return LibraryRouteInfo{"library", true}; });
    library_->play(*m, std::nullopt, std::nullopt, SurfaceID::desktop(display(1)), manager_, true);
    EXPECT_EQ(defaults_.integer("analyticsAppliesTotal"), 1);
    auto applied = client_->named("marivolt_applied");
    // Has to stop the test on failure, since the lines below index into the vector and dereference
    // the optional.
    ASSERT_EQ(applied.size(), 1u);
    ASSERT_TRUE(applied[0].eventProperties.has_value());
    const Json& p = *applied[0].eventProperties;
    // The fallbacks in these reads differ from the expected values, so a missing key fails as
    // surely as a wrong one.
    EXPECT_EQ(p.value("marivolt_id", ""), "v1");
    EXPECT_EQ(p.value("category", ""), "nature");
    EXPECT_EQ(p.value("content_type", ""), "video");
    EXPECT_EQ(p.value("source", ""), "library");
    EXPECT_EQ(p.value("in_subpage", false), true);
    EXPECT_EQ(p.value("surface", ""), "desktop");
    // Counts both screens of the fixture, although only display 1 received the item.
    EXPECT_EQ(p.value("display_count", -1), 2);
    std::size_t own = 0;
    const auto globals = pelwarn::Analytics::globalProperties();
    // The facade's global properties are left out of the count. What remains must be exactly the
    // seven keys checked above, so a property added to the event makes this fail until it is
    // listed here.
    for (const auto& [key, value] : p.items())
        own += globals.count(key) ? 0 : 1;
    EXPECT_EQ(own, 7u) << p.dump();

    // No route known yet, no category, a scene, a target without surface.
    library_->setRouteProvider({});
    auto scene = add("s1", "shader");
    write(scenes() / "s1" / "0" / "manifest.json", "{}");
    library_->play(*scene, std::nullopt, SurfaceTarget::desktopAndLockScreen, std::nullopt, manager_, true);
    // Replaces the vector that p refers into, so p must not be read from here on.
    applied = client_->named("marivolt_applied");
    ASSERT_EQ(applied.size(), 2u);
    const Json& q = *applied[1].eventProperties;
    EXPECT_EQ(q.value("category", ""), "unknown");
    EXPECT_EQ(q.value("content_type", ""), "shader");
    EXPECT_EQ(q.value("source", ""), "unknown");
    // The fallback is true, the opposite of what is expected, so an absent key can't pass for
    // false.
    EXPECT_EQ(q.value("in_subpage", true), false);
    EXPECT_EQ(q.value("surface", ""), "desktop_and_lock_screen");
    EXPECT_EQ(defaults_.integer("analyticsAppliesTotal"), 2);
}

TEST_F(LibraryPlaybackTest, PlayingAnUnknownIdentifierThrows) {
    try {
        // The overload that takes an identifier has to find the entry itself; an unknown one ends
        // in an error that names the identifier.
        library_->play("nobody");
        FAIL() << "played";
    } catch (const pelwarn::SimpleError& error) {
        EXPECT_EQ(error.message(), "Unable to get Marivolt with id nobody");
    }
}

} // namespace
} // namespace marivolt::testing

namespace marivolt::testing {
namespace {

// The texts are looked up in the application's strings table by their English text.
TEST_F(LibraryFolderTest, RefusalTextsComeFromTheStringsTable) {
    const fs::path table = temporary_ / "Marivolt.app" / "Contents" / "Resources" / "en.lproj";
    fs::create_directories(table);
    // The stream is a temporary, closed at the end of this statement, so the table is complete on
    // disk before the first text is looked up. The quotes around %@ are escaped twice, once for
    // C++ and once for the strings file.
    std::ofstream(table / "Localizable.strings")
        << "\"The full wallpaper file for \\\"%@\\\" is missing or unreadable.\" = \"No file for %@.\";\n"
           "\"Failed to perform cache operation\" = \"The cache failed.\";\n";
    EXPECT_EQ(LibraryError::unavailableAsset("Dunes", false).localizedDescription(), "No file for Dunes.");
    EXPECT_STREQ(LibraryError::cacheOperationFailed().what(), "The cache failed.");
    // The table has no entry for this suggestion, so the English text itself comes back.
    EXPECT_EQ(LibraryError::unavailableAsset("Dunes", false).recoverySuggestion(),
              "Restore the original wallpaper file from a backup, or import the original video again.");
}

} // namespace
} // namespace marivolt::testing
