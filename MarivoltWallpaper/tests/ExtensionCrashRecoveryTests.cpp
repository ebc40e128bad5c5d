// The extension crash recovery on the manual clock, with fakes for the screens, the session, the
// system events, the WallpaperAgent restart and the running applications, over a real store index
// and a real application-group suite in a temporary folder.
#include "Marivolt/AgentControl/ExtensionHealthRecords.hpp"
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"
#include "MarivoltWallpaper/ExtensionBridge/ExtensionCrashRecovery.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace marivolt::wallpaper::testing {
namespace {

namespace fs = std::filesystem;
using platform::core::MainExecutor;
using platform::core::ManualClock;
using platform::foundation::PropertyList;
using platform::foundation::UserDefaults;
using platform::system::SystemEvent;
using namespace std::chrono_literals;

// Written both into the extension's Info.plist and into the store; the extension counts as
// selected when the two agree.
constexpr const char* kProvider = "com.test.extension";
constexpr const char* kScreen = "0F3C5A62-0000-4000-8000-00000000000A";

// Replaces an Info.plist that is already there, which lets a test drop or change keys of a bundle
// made in SetUp.
void writeInfo(const fs::path& bundle, PropertyList::Dictionary info) {
    fs::create_directories(bundle / "Contents");
    platform::foundation::writeFileAtomically(
        bundle / "Contents" / "Info.plist",
        platform::foundation::writePropertyList(PropertyList(std::move(info)),
                                                platform::foundation::PropertyListFormat::XML));
}

class ExtensionCrashRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The earlier sink is kept so that TearDown can put it back; until then the tests read the
        // log lines from `log`.
        previousSink = platform::foundation::SystemLog::setSink(log);
        writeInfo(app, {{"CFBundleIdentifier", PropertyList("com.test.app")},
                        {"CFBundleExecutable", PropertyList("Marivolt")}});
        writeInfo(extension, {{"CFBundleIdentifier", PropertyList(kProvider)},
                              {"CFBundleExecutable", PropertyList("Extension")}});
        selectExtension(true);
    }
    void TearDown() override {
        // The recovery goes first, and the work it left queued runs while the fakes its callbacks
        // point to still exist. The log sink is put back last.
        recovery.reset();
        MainExecutor::shared().runUntilIdle();
        platform::foundation::SystemLog::setSink(previousSink);
    }

    // The store names the extension for every display, or the default choice.
    void selectExtension(bool selected) {
        // The same index file is rewritten on each call, so a test can change the selection in the
        // middle of an episode.
        auto store = ExtensionWallpaperSelection::selecting(
            selected ? kProvider : "default", ExtensionWallpaperSelection::defaultConfiguration(), {},
            platform::foundation::Date());
        fs::create_directories(storeURL.parent_path());
        ExtensionWallpaperSelection::writeIndex(store, storeURL);
    }

    // Builds a recovery on the fixture's fakes. The callbacks read the fixture's fields when they
    // are called, so a test can change `locked`, `clients` or `displayAsleep` after this and the
    // next check sees it.
    std::shared_ptr<ExtensionCrashRecovery> make(const fs::path& extensionBundle) {
        ExtensionCrashRecovery::Environment env;
        env.clock = &clock;
        env.systemEvents = events;
        env.screenUUIDs = [] { return std::vector<std::string>{"", kScreen}; };
        env.isMainDisplayAsleep = [this] { return displayAsleep; };
        env.appGroup = suite;
        env.storeURL = storeURL;
        // Stands in for the WallpaperAgent restart: it records the executable it was given, or
        // "none". Setting `clients` plays the extension connecting again, which lets the episode
        // settle right after the restart; with `reconnectOnRestart` off the recovery has to wait
        // for its deadline.
        env.restartAgent = [this](std::optional<std::string> executable) -> platform::core::Task<void> {
            restartedWith.push_back(executable.value_or("none"));
            if (reconnectOnRestart)
                clients = true;
            co_return;
        };
        // Each question is recorded, so tests can tell "not running" from "never asked".
        env.isApplicationRunning = [this](const std::string& identifier) {
            asked.push_back(identifier);
            return applicationRunning;
        };
        env.openApplication = [this](const fs::path& application, const std::vector<std::string>& arguments) {
            opened.emplace_back(application, arguments);
        };
        auto made = ExtensionCrashRecovery::make(app, extensionBundle, env);
        // These two are set on the finished object and not through the environment, so every
        // recovery made for a test needs them again.
        made->hasClients = [this] { return clients; };
        made->onSettled = [this] { ++settled; };
        return made;
    }

    // The last session closed: the first check 5 s later.
    void sessionClosed() { recovery->schedule(5s); }
    // Moves the manual clock and then runs the queued work on this thread, so the effects can be
    // checked as soon as this returns. Work due exactly at the new time is included, which the
    // 4999 ms and 1 ms pairs in the tests rely on.
    void advance(ManualClock::Duration by) {
        clock.advance(by);
        MainExecutor::shared().runUntilIdle();
    }
    void send(SystemEvent event) {
        events->send(event);
        MainExecutor::shared().runUntilIdle();
    }
    // Counts the log entries containing `text`. Tests compare with 1, so a message logged twice
    // fails as well as a missing one.
    std::size_t lines(const std::string& text) const {
        std::size_t count = 0;
        for (const auto& entry : log->entries())
            count += entry.message.find(text) != std::string::npos;
        return count;
    }
    // Read from the suite on each call; it stays empty until the recovery has given up in some
    // login.
    std::optional<std::string> crashedLogin() { return suite.string(ExtensionHealthKeys::crashedLogin); }

    // Members are initialised in this order and destroyed in reverse. The paths, the store and the
    // suite below are built from `temp`, so it has to come first, and its folder outlives them.
    platform::foundation::TemporaryDirectory temp{"crash-recovery"};
    platform::foundation::Paths::ScopedOverride paths{temp.path()};
    fs::path app = temp / "Marivolt.app";
    fs::path extension = app / "Contents/Extensions/MarivoltWallpaperExtension.appex";
    fs::path storeURL = temp / "store" / "Index.plist";
    UserDefaults suite{"test.group", temp / "group.plist"};
    ManualClock clock;
    std::shared_ptr<platform::system::FakeSystemEvents> events =
        std::make_shared<platform::system::FakeSystemEvents>();
    std::shared_ptr<platform::foundation::MemoryLogSink> log =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink;

    // The login session, as the window server's session dictionary tells it.
    std::string login = "login-1";
    bool onConsole = true;
    bool locked = false;
    // Builds a new dictionary from the three fields above each time it is asked, so assigning
    // `locked` or `login` takes effect at the next question. No event is sent by that; tests call
    // send() for it.
    platform::system::ScopedSessionDictionarySource session{[this] {
        return std::optional<platform::system::SessionDictionary>(
            platform::system::SessionDictionary{{"CGSSessionUniqueSessionUUID", PropertyList(login)},
                                                {"kCGSSessionOnConsoleKey", PropertyList(onConsole)},
                                                {"CGSSessionScreenIsLocked", PropertyList(locked)}});
    }};
    bool displayAsleep = false;
    bool clients = false;
    bool reconnectOnRestart = true;
    bool applicationRunning = false;
    // How often onSettled was called: once for an episode that ran to its end, not at all for a
    // cancelled one.
    int settled = 0;
    std::vector<std::string> restartedWith;
    std::vector<std::string> asked;
    std::vector<std::pair<fs::path, std::vector<std::string>>> opened;
    std::shared_ptr<ExtensionCrashRecovery> recovery;
};

TEST_F(ExtensionCrashRecoveryTest, RestartsWallpaperAgentOnceTheLastSessionClosedAndSettlesWhenItIsBack) {
    recovery = make(extension);
    EXPECT_EQ(recovery->provider(), kProvider);
    EXPECT_EQ(recovery->extensionExecutable(), (extension / "Contents/MacOS/Extension").string());
    sessionClosed();
    EXPECT_TRUE(recovery->isPending());
    // One millisecond short of the 5 s check; the next step lands exactly on it.
    advance(4999ms);
    EXPECT_TRUE(restartedWith.empty());
    advance(1ms);
    EXPECT_EQ(restartedWith, (std::vector<std::string>{(extension / "Contents/MacOS/Extension").string()}));
    EXPECT_EQ(lines("The wallpaper extension ended while Marivolt is the selected wallpaper; restarting "
                    "WallpaperAgent to relaunch it"),
              1u);
    // The manual clock starts at 1767225600, and the restart came 5 s later.
    EXPECT_EQ(suite.real(ExtensionHealthKeys::agentRestartedAt), 1767225605.0);
    EXPECT_EQ(suite.array(ExtensionHealthKeys::crashRestarts)->size(), 1u);
    // The fake restart brought the client back, so no verification is left to wait for.
    EXPECT_FALSE(recovery->isPending());
    EXPECT_EQ(settled, 1);
    EXPECT_FALSE(crashedLogin());
}

// What ends an episode without a restart: another session still open at the check, a session
// opening within the first 5 s (without onSettled), the extension no longer selected, no store.
TEST_F(ExtensionCrashRecoveryTest, EpisodesThatEndWithoutARestart) {
    // `during` runs between the closing of the session and the check; `settled` is the expected
    // number of onSettled calls.
    struct Case {
        const char* name;
        std::function<void()> during;
        int settled;
    } cases[] = {
        {"another session is open", [this] { clients = true; }, 1},
        {"a session opened within 5 s",
         [this] {
             advance(3s);
             clients = true;
             recovery->cancel();
         },
         0},
        {"no longer selected", [this] { selectExtension(false); }, 1},
        {"no store", [this] { fs::remove(storeURL); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settled = 0;
        clients = false;
        // The cases before may have deselected the extension or removed the store, so both are put
        // back for each case.
        selectExtension(true);
        log->clear();
        recovery = make(extension);
        sessionClosed();
        c.during();
        // Far past the 5 s check, the 20 s deadline and the 30 s spacing, so a restart that was
        // merely delayed would show up too.
        advance(10min);
        EXPECT_TRUE(restartedWith.empty());
        EXPECT_FALSE(recovery->isPending());
        EXPECT_EQ(settled, c.settled);
        // The message is evaluated only when the expectation fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(log->entries().empty()) << log->entries().front().message;
    }
}

TEST_F(ExtensionCrashRecoveryTest, ALockedScreenWaitsAndTheUnlockChecksTwoSecondsLater) {
    recovery = make(extension);
    locked = true;
    sessionClosed();
    // The check comes due after 5 s but finds the screen locked: it logs once and leaves the
    // episode open.
    advance(5s);
    EXPECT_TRUE(restartedWith.empty());
    EXPECT_TRUE(recovery->desktopWasHidden());
    EXPECT_EQ(
        lines(
            "The wallpaper extension is gone while Marivolt is selected; recovering once the desktop shows"),
        1u);
    advance(30s);
    locked = false;
    // The unlock sets a new check 2 s ahead. Counted from the closing, the restart comes at 5 + 30
    // + 2 = 37 s.
    send(SystemEvent::screenUnlocked);
    advance(1999ms);
    EXPECT_TRUE(restartedWith.empty());
    advance(1ms);
    EXPECT_EQ(restartedWith.size(), 1u);

    // Not on console, or the display asleep, hides the desktop too; the screens waking brings the
    // check forward, as does the session becoming active. Screens going to sleep do not.
    for (auto [hide, show] : std::vector<std::pair<std::function<void()>, SystemEvent>>{
             {[this] { onConsole = false; }, SystemEvent::sessionDidBecomeActive},
             {[this] { displayAsleep = true; }, SystemEvent::screensDidWake}}) {
        clock.advance(1h); // past the spacing and out of the hour
        // The restart of the previous round set this to true; left so, the check would find a
        // client and end without restarting.
        clients = false;
        restartedWith.clear();
        hide();
        sessionClosed();
        advance(5s);
        // This event must not bring the check forward. The 10 s after it would be ample for the 2
        // s check that a waking screen sets.
        send(SystemEvent::screensDidSleep);
        advance(10s);
        EXPECT_TRUE(restartedWith.empty());
        // Both are reset whichever of them this round had changed, and the event then tells the
        // recovery to look again.
        onConsole = true;
        displayAsleep = false;
        send(show);
        advance(2s);
        EXPECT_EQ(restartedWith.size(), 1u);
    }
}

TEST_F(ExtensionCrashRecoveryTest, ARestartTenSecondsEarlierDelaysTheNextUntilThirtySecondsAfterIt) {
    // The earlier restart lies 5 s before the clock's start. The check at +5 s finds it 10 s old,
    // so the restart is put off by the 20 s missing to 30 and comes at +25 s.
    suite.set(PropertyList(1767225600.0 - 5),
              ExtensionHealthKeys::agentRestartedAt); // at the check: 10 s ago
    recovery = make(extension);
    sessionClosed();
    advance(5s);
    EXPECT_TRUE(restartedWith.empty());
    EXPECT_TRUE(recovery->isPending());
    advance(19999ms);
    EXPECT_TRUE(restartedWith.empty());
    advance(1ms);
    EXPECT_EQ(restartedWith.size(), 1u);
}

TEST_F(ExtensionCrashRecoveryTest,
       TheFourthRestartOfAnHourGivesUpAndOpensTheApplicationAndANewLoginStartsAfresh) {
    recovery = make(extension);
    // Each round closes the session anew and takes 60 s. The restarts fall at 5, 65 and 125 s,
    // more than 30 s apart and all within one hour.
    for (int i = 0; i < 3; ++i) {
        clients = false;
        sessionClosed();
        advance(60s);
        ASSERT_EQ(restartedWith.size(), std::size_t(i + 1));
    }
    clients = false;
    sessionClosed();
    // The check at 185 s finds three restarts within the hour, so it gives up at once without
    // another restart.
    advance(60s);
    EXPECT_EQ(restartedWith.size(), 3u);
    EXPECT_EQ(
        lines("The wallpaper extension crashed and 3 restarts this hour; falling back to the classic path "
              "until the next login"),
        1u);
    EXPECT_EQ(crashedLogin(), "login-1");
    // The recovery asks about the application under the identifier in its Info.plist before it
    // opens it.
    EXPECT_EQ(asked, (std::vector<std::string>{"com.test.app"}));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, app);
    EXPECT_EQ(opened[0].second, (std::vector<std::string>{"--wallpaper-path-recovery"}));
    EXPECT_FALSE(recovery->isPending());
    // Three episodes settled by a restart and one by giving up.
    EXPECT_EQ(settled, 4);

    // The three restarts are less than an hour old, yet they don't count against the new login,
    // and the crash recorded for "login-1" doesn't hold it back.
    login = "login-2";
    sessionClosed();
    advance(60s);
    EXPECT_EQ(restartedWith.size(), 4u) << "a new login has a budget of its own";
}

TEST_F(ExtensionCrashRecoveryTest, AnExtensionThatDoesNotComeBackGivesUpAtTheDeadline) {
    // The fake restart now leaves `clients` false, as if the extension had not come back.
    reconnectOnRestart = false;
    recovery = make(extension);
    sessionClosed();
    advance(5s);
    ASSERT_EQ(restartedWith.size(), 1u);
    EXPECT_TRUE(recovery->isPending());
    // The clock stands exactly at the restart here, so the deadline is 20 s after it, 25 s after
    // the session closed.
    EXPECT_EQ(recovery->verifyDeadline(), clock.now() + 20s);
    advance(19999ms);
    EXPECT_TRUE(opened.empty());
    advance(1ms);
    EXPECT_EQ(
        lines("The wallpaper extension crashed and a WallpaperAgent restart didn't bring it back; falling "
              "back to the classic path until the next login"),
        1u);
    // Giving up replaces a second restart; the agent isn't restarted again for the same episode.
    EXPECT_EQ(restartedWith.size(), 1u);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(crashedLogin(), "login-1");
    EXPECT_FALSE(recovery->isPending());
}

TEST_F(ExtensionCrashRecoveryTest, ALockDuringVerificationKeepsTheDeadlineTwentySecondsAfterTheDesktopShows) {
    // In seconds from the closing: restart at 5 with the deadline at 25, hidden at that check,
    // unlocked at 35, which moves the deadline to 55. The check at 37 sees the desktop and moves
    // it to 57, where the recovery gives up.
    reconnectOnRestart = false;
    recovery = make(extension);
    sessionClosed();
    advance(5s); // restarted; deadline at +20
    locked = true;
    advance(20s); // the check at the deadline finds the desktop hidden
    // Time spent behind the lock isn't held against the extension, so a deadline passing there
    // doesn't count as a failure.
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(recovery->desktopWasHidden());
    advance(10s);
    locked = false;
    send(SystemEvent::screenUnlocked); // deadline now + 20; check in 2 s
    advance(2s);                       // visible: the deadline at least 20 s from now
    EXPECT_EQ(recovery->verifyDeadline(), clock.now() + 20s);
    advance(19999ms);
    EXPECT_TRUE(opened.empty());
    advance(1ms);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(restartedWith.size(), 1u);
}

TEST_F(ExtensionCrashRecoveryTest, GivingUpWhileTheApplicationRunsOpensNothing) {
    reconnectOnRestart = false;
    applicationRunning = true;
    recovery = make(extension);
    sessionClosed();
    // Spans the check at 5 s and the deadline at 25 s in one step.
    advance(30s);
    // The failure is recorded for this login even when the application already runs; just the
    // opening is left out.
    EXPECT_EQ(crashedLogin(), "login-1");
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(opened.empty());
}

TEST_F(ExtensionCrashRecoveryTest, BundlesWithoutIdentifiersUseTheDefaultProviderAndOpenNothing) {
    const auto bare = temp / "Bare.appex";
    // Both property lists have to be in place before make(), since the provider and the executable
    // are asked for right after it.
    writeInfo(bare, {});
    writeInfo(app, {{"CFBundleExecutable", PropertyList("Marivolt")}});
    // The store has to name the provider the recovery falls back to. With the fixture's
    // `kProvider` in it, the episode would end as no longer selected and nothing would be
    // restarted.
    auto store = ExtensionWallpaperSelection::selecting(ExtensionCrashRecovery::defaultProvider,
                                                        ExtensionWallpaperSelection::defaultConfiguration(),
                                                        {}, platform::foundation::Date());
    ExtensionWallpaperSelection::writeIndex(store, storeURL);
    reconnectOnRestart = false;
    recovery = make(bare);
    EXPECT_EQ(recovery->provider(), "com.pelwarn.Marivolt.WallpaperExtension");
    EXPECT_FALSE(recovery->extensionExecutable());
    sessionClosed();
    advance(5s);
    // Without an executable name the restart is still made, and the callback receives an empty
    // optional.
    EXPECT_EQ(restartedWith, (std::vector<std::string>{"none"})) << "selected under the default provider";
    advance(20s);
    EXPECT_EQ(crashedLogin(), "login-1");
    // With no application identifier there is nothing to ask about, and nothing is opened either,
    // though the crashed login is recorded.
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(opened.empty());
}

// The application's own start: its main executable with the one argument, no shell, detached.
TEST_F(ExtensionCrashRecoveryTest, StartsTheStandInApplicationWithTheRecoveryArgument) {
    const auto executable = app / "Contents/MacOS/Marivolt";
    const auto out = temp / "arguments.txt";
    fs::create_directories(executable.parent_path());
    // The script writes to a second name and then renames it, so the loop below never finds a
    // half-written file. The temporary stream is closed at the end of the statement; a file still
    // open for writing could not be executed.
    std::ofstream(executable) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << out.string() << ".part'\nmv '"
                              << out.string() << ".part' '" << out.string() << "'\n";
    fs::permissions(executable, fs::perms::owner_all);
    ExtensionCrashRecovery::startApplication(app, {"--wallpaper-path-recovery"});
    // Real time, not the manual clock: the started script is a separate process.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(out));
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The script puts a bar after each argument, so this proves exactly one; a second would read
    // "a|b|".
    EXPECT_EQ(text, "--wallpaper-path-recovery|");

    // The executable name leads out of Contents/MacOS, and the start is refused with an exception.
    // So is a name with no file behind it.
    writeInfo(app, {{"CFBundleIdentifier", PropertyList("com.test.app")},
                    {"CFBundleExecutable", PropertyList("../../bin/sh")}});
    EXPECT_THROW(ExtensionCrashRecovery::startApplication(app, {}), std::runtime_error);
    writeInfo(app, {{"CFBundleExecutable", PropertyList("Missing")}});
    EXPECT_THROW(ExtensionCrashRecovery::startApplication(app, {}), std::runtime_error);
}

// Its log lines (the logger's standard error without a journal) land where the renderer's do.
TEST_F(ExtensionCrashRecoveryTest, TheStartedApplicationWritesToTheRenderersStandardError) {
    const auto executable = app / "Contents/MacOS/Marivolt";
    fs::create_directories(executable.parent_path());
    std::ofstream(executable) << "#!/bin/sh\necho \"launched in the background $1\" >&2\n";
    fs::permissions(executable, fs::perms::owner_all);
    const auto captured = temp / "renderer-stderr.txt";
    // The flag closes `file` itself in the started program; descriptor 2, made from it by dup2,
    // doesn't carry the flag and is inherited.
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    // Keeps the test's own standard error so that it can be put back.
    const int saved = ::dup(2);
    ::dup2(file, 2);
    // Has to run while descriptor 2 points to the file. The child keeps what it inherited, so the
    // parent can restore its own right afterwards, before the script has written anything.
    ExtensionCrashRecovery::startApplication(app, {"--wallpaper-path-recovery"});
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Reads the whole file again on each turn until it holds a newline, which echo writes at the
    // end of its line.
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        std::ifstream in(captured);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(text, "launched in the background --wallpaper-path-recovery\n");
}

} // namespace
} // namespace marivolt::wallpaper::testing
