/*
 * Checks how login manager, screen saver and screen power signals become system events, using a
 * private message bus and a helper process that plays the desktop services. A test writes commands
 * to the helper's input, the helper puts signals on the bus, and the source under test delivers
 * events through the shared main executor into a list. The helper must report "ready" before a
 * source connects, and the executor must be run for events to arrive. The last tests need no bus:
 * they cover a missing bus, the session dictionary built from the environment, and the version
 * string.
 */
#include "Platform/foundation/UUID.hpp"
#include "Platform/system/DBusSystemEvents.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/system/SessionDictionary.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace platform::system;
using platform::core::MainExecutor;
using platform::foundation::Process;
using platform::foundation::ProcessStream;

namespace {

// The fixture's tests are skipped where this program is missing; the plain tests at the end run
// without it.
const std::filesystem::path kDaemon = "/usr/bin/dbus-daemon";

// One line from a child's output, or none after `timeout`.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // Filled byte by byte so that the helper's next reply stays in the pipe for the next call. A
    // partial line is lost on a timeout or at the end of the output.
    std::string line;
    const auto limit = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        // No data and an interrupted call are treated alike: the loop goes back to the fixed
        // limit, so retries cannot stretch the wait.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char c = 0;
        if (read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

// A private message bus in the test's folder, and the fake desktop services on it.
class DesktopBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDaemon))
            GTEST_SKIP() << "dbus-daemon is not installed (package dbus)";
        const auto config = folder.path() / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type>"
               "<listen>unix:path="
            << (folder.path() / "bus").string()
            << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        Process::Configuration daemon;
        daemon.executable = kDaemon;
        // --nofork keeps the daemon as the child that terminate() and wait() act on, and the
        // printed address arrives through the output pipe.
        daemon.arguments = {"--config-file=" + config.string(), "--nofork", "--print-address=1"};
        daemon.standardOutput = ProcessStream::pipe();
        daemon.standardError = ProcessStream::null(); // it complains of the file limit it may not raise
        bus = std::make_unique<Process>(Process::start(daemon));
        // Waiting for the address also waits for the bus to start, so the helper is not launched
        // against a socket that is not there yet.
        auto line = readLine(bus->outputFd());
        ASSERT_TRUE(line) << "the bus did not start";
        address = *line;

        Process::Configuration fake;
        fake.executable = MARIVOLT_TEST_HELPER_DIR "/fake-desktop-bus";
        // The helper is given the session path that the first test expects to get back from the
        // login manager.
        fake.arguments = {address, sessionPath};
        fake.standardInput = ProcessStream::pipe();
        fake.standardOutput = ProcessStream::pipe();
        desktop = std::make_unique<Process>(Process::start(fake));
        ASSERT_EQ(readLine(desktop->outputFd()), "ready");
    }

    // The source and its sink go first, then the queued work is drained, because the sink writes
    // into this fixture. The helper is not sent a signal: its input is closed and it has five
    // seconds to end by itself. The null checks cover a SetUp that was skipped or failed early.
    void TearDown() override {
        source.reset();
        subscription.cancel();
        MainExecutor::shared().runUntilIdle();
        if (desktop) {
            desktop->closeInput();
            desktop->waitFor(std::chrono::seconds(5));
        }
        if (bus)
            bus->terminate();
    }

    // Both addresses name the same daemon, so one process stands for the system and the session
    // bus over two connections. Without a path the source has to find the login session itself.
    std::shared_ptr<DBusSystemEvents> connect(std::optional<std::string> path = std::nullopt) {
        DBusSystemEvents::Options options;
        options.systemBusAddress = address;
        options.sessionBusAddress = address;
        options.loginSessionPath = std::move(path);
        source = DBusSystemEvents::connect(options);
        subscription = source->events().sink([this](const SystemEvent& e) { received.push_back(e); });
        return source;
    }

    // Sends the commands, waits until they are on the bus and until `count` events arrived.
    bool emit(const std::vector<std::string>& commands, std::size_t count) {
        for (const auto& command : commands)
            if (!desktop->writeInput(command + "\n"))
                return false;
        // The helper answers "ok" after the commands before it, which shows that they were carried
        // out but not that the source has handled them.
        if (!desktop->writeInput("sync\n") || readLine(desktop->outputFd()) != "ok")
            return false;
        // The count is the length of the whole list, not the number of new events, so it grows
        // from call to call unless the test clears the list. With a count of 0 only the helper's
        // answer is awaited.
        return MainExecutor::shared().runUntil([&] { return received.size() >= count; },
                                               std::chrono::seconds(10));
    }

    // Destroyed after the processes declared below it, since the bus has its socket in this
    // folder.
    platform::foundation::TemporaryDirectory folder;
    std::unique_ptr<Process> bus;
    std::unique_ptr<Process> desktop;
    std::string address;
    std::string sessionPath = "/org/freedesktop/login1/session/_31";
    std::shared_ptr<DBusSystemEvents> source;
    platform::reactive::AnyCancellable subscription;
    std::vector<SystemEvent> received;
};

} // namespace

TEST_F(DesktopBus, TurnsTheLoginManagersAndDesktopsSignalsIntoEvents) {
    auto events = connect();
    ASSERT_TRUE(events->isAvailable());
    EXPECT_TRUE(events->hasSystemBus());
    EXPECT_TRUE(events->hasSessionBus());
    EXPECT_EQ(events->loginSessionPath(), sessionPath) << "asked from the login manager by process id";
    EXPECT_EQ(events->isScreenLocked(), false) << "read from the session's LockedHint at start";

    // The two buses are two connections: events are in order within each, not across them.
    ASSERT_TRUE(
        emit({"sleep true", "sleep false", "locked true", "locked false", "active false", "active true"}, 6));
    // The exact order can be compared because all six signals come from the login manager over one
    // connection. The power modes use the other bus and are sent in a step of their own.
    EXPECT_EQ(received, (std::vector{SystemEvent::willSleep, SystemEvent::didWake, SystemEvent::screenLocked,
                                     SystemEvent::screenUnlocked, SystemEvent::sessionDidResignActive,
                                     SystemEvent::sessionDidBecomeActive}));
    received.clear();
    ASSERT_TRUE(emit({"power-save 3", "power-save 0"}, 2));
    // Mode 3 counts as asleep and mode 0 as awake.
    EXPECT_EQ(received, (std::vector{SystemEvent::screensDidSleep, SystemEvent::screensDidWake}));
    EXPECT_EQ(events->areScreensAsleep(), false);
}

TEST_F(DesktopBus, LockFromSeveralSourcesIsOneLockUntilAllAreGone) {
    auto events = connect(sessionPath);
    // Each step ends with an event on the bus of the signals before it (the screens' power mode
    // on the session bus, sleep on the system bus), so the step's signals were all handled.
    ASSERT_TRUE(emit({"locked true"}, 1));
    // Two events in all: the lock from before and the screens' sleep. The savers add two more
    // holders of a lock that is already on, so they send nothing.
    ASSERT_TRUE(emit(
        {"saver org.gnome.ScreenSaver true", "saver org.freedesktop.ScreenSaver true", "power-save 1"}, 2));
    // The login session's unlock sends no event while the savers hold on. The sleep signal follows
    // it on the same bus, so once willSleep is the third event, the unlock has been handled too.
    ASSERT_TRUE(emit({"locked false", "sleep true"}, 3));
    EXPECT_EQ(received,
              (std::vector{SystemEvent::screenLocked, SystemEvent::screensDidSleep, SystemEvent::willSleep}))
        << "the screen savers still hold the lock";
    // Going from mode 1 to mode 2 changes nothing, so the fourth event can only come from the
    // second saver letting go.
    ASSERT_TRUE(emit(
        {"saver org.gnome.ScreenSaver false", "power-save 2", "saver org.freedesktop.ScreenSaver false"}, 4));
    EXPECT_EQ(received.back(), SystemEvent::screenUnlocked) << "the last source let go";
    EXPECT_EQ(events->isScreenLocked(), false);
    EXPECT_EQ(events->areScreensAsleep(), true) << "power mode 2 is still asleep: no event";

    // Repeated states send nothing new: a second sleep is no second willSleep.
    ASSERT_TRUE(emit({"sleep true", "sleep false"}, 5));
    // Sleep was already on since the third event, so of the last two commands only the wake adds
    // one, the fifth.
    EXPECT_EQ(received,
              (std::vector{SystemEvent::screenLocked, SystemEvent::screensDidSleep, SystemEvent::willSleep,
                           SystemEvent::screenUnlocked, SystemEvent::didWake}));
}

TEST_F(DesktopBus, AScreenSaverActiveBeforeTheStartCountsAsLocked) {
    // Sent before anybody listens: only the screen saver's own answer tells the state.
    ASSERT_TRUE(desktop->writeInput("saver org.gnome.ScreenSaver true\nsync\n"));
    // The answer is read before connecting, so the signal has already passed when the source
    // subscribes.
    ASSERT_EQ(readLine(desktop->outputFd()), "ok");
    auto events = connect(sessionPath);
    EXPECT_EQ(events->isScreenLocked(), true);
    // An unlock is sent although no screenLocked came before it in the list: the state found at
    // the start counts as a held lock, and letting it go is a change.
    ASSERT_TRUE(emit({"saver org.gnome.ScreenSaver false"}, 1));
    EXPECT_EQ(received, std::vector{SystemEvent::screenUnlocked});
}

TEST_F(DesktopBus, SignalsFromAClientThatDoesNotOwnTheNameAreIgnored) {
    connect(sessionPath);
    // One event is expected from two commands. The false sleep goes first, so if it were accepted,
    // willSleep would stand before the lock.
    ASSERT_TRUE(emit({"spoof-sleep true", "locked true"}, 1));
    // Runs the executor for the full 100 ms, so that a late event from the false signal would
    // still be seen.
    MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(received, std::vector{SystemEvent::screenLocked});
}

TEST_F(DesktopBus, ABusThatGoesAwayEndsTheSource) {
    auto events = connect(sessionPath);
    ASSERT_TRUE(events->isAvailable());
    bus->terminate();
    // Waits for the daemon's exit, after which its sockets are closed and the source can notice
    // the loss while the executor runs.
    bus->wait();
    EXPECT_TRUE(
        MainExecutor::shared().runUntil([&] { return !events->isAvailable(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(events->hasSystemBus());
    EXPECT_FALSE(events->hasSessionBus());
    EXPECT_TRUE(received.empty());
}

TEST(DBusSystemEventsWithoutBus, IsUnavailableAndSendsNothing) {
    platform::foundation::TemporaryDirectory folder;
    DBusSystemEvents::Options options;
    // Nothing listens at this path in a fresh folder. The source is still returned as an object
    // that can be asked and subscribed to.
    options.systemBusAddress = "unix:path=" + (folder.path() / "none").string();
    options.sessionBusAddress = options.systemBusAddress;
    auto events = DBusSystemEvents::connect(options);
    EXPECT_FALSE(events->isAvailable());
    // Unknown is nullopt here, not false: with no bus, nobody has said that the screen is
    // unlocked.
    EXPECT_EQ(events->isScreenLocked(), std::nullopt);
    std::vector<SystemEvent> received;
    auto sub = events->events().sink([&](const SystemEvent& e) { received.push_back(e); });
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(received.empty());
}

TEST_F(DesktopBus, TheSessionDictionaryComesFromTheLoginManager) {
    SessionDictionaryOptions options;
    options.systemBusAddress = address;
    // No event source is connected in this test; the function gets the bus address and asks the
    // login manager by itself.
    const auto first = currentSessionDictionary(options);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->count("CGSSessionUniqueSessionUUID"));
    const std::string uuid = *first->at("CGSSessionUniqueSessionUUID").string();
    EXPECT_TRUE(platform::foundation::UUID::fromString(uuid)) << uuid;
    EXPECT_EQ(first->at("kCGSSessionOnConsoleKey"), platform::foundation::PropertyList(true));
    EXPECT_EQ(first->at("CGSSessionScreenIsLocked"), platform::foundation::PropertyList(false));
    // One login reads the same identifier again; the session's state is read each time.
    ASSERT_TRUE(emit({"locked true", "active false"}, 0));
    // The changes were sent with a count of 0, so the helper's answer alone marks them as done
    // before this second read.
    const auto second = currentSessionDictionary(options);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second->at("CGSSessionUniqueSessionUUID").string(), uuid);
    EXPECT_EQ(second->at("CGSSessionScreenIsLocked"), platform::foundation::PropertyList(true));
    EXPECT_EQ(second->at("kCGSSessionOnConsoleKey"), platform::foundation::PropertyList(false));
}

TEST(SessionDictionaryTest, WithoutALoginManagerADisplayStillHasASession) {
    platform::foundation::TemporaryDirectory folder;
    SessionDictionaryOptions options;
    options.systemBusAddress = "unix:path=" + (folder.path() / "no-bus").string();
    const char* saved = std::getenv("DISPLAY");
    // Copied, because the pointer from getenv may no longer be valid once the environment changes.
    // Afterwards the pointer only tells whether the variable was set.
    const std::string savedDisplay = saved ? saved : "";
    const char* savedWayland = std::getenv("WAYLAND_DISPLAY");
    const std::string savedWaylandDisplay = savedWayland ? savedWayland : "";
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", ":99", 1);
    // With WAYLAND_DISPLAY removed, DISPLAY is the one sign of a session left. Its value is
    // enough: the test starts no server for :99.
    const auto withDisplay = currentSessionDictionary(options);
    ::unsetenv("DISPLAY");
    const auto withoutDisplay = currentSessionDictionary(options);
    // Put back before the first assertion, since a failing ASSERT returns at once and would leave
    // later tests with the changed environment. A variable that was not set before stays unset.
    if (saved)
        ::setenv("DISPLAY", savedDisplay.c_str(), 1);
    if (savedWayland)
        ::setenv("WAYLAND_DISPLAY", savedWaylandDisplay.c_str(), 1);
    ASSERT_TRUE(withDisplay);
    EXPECT_EQ(withDisplay->at("kCGSSessionOnConsoleKey"), platform::foundation::PropertyList(true));
    EXPECT_EQ(withDisplay->at("CGSSessionScreenIsLocked"), platform::foundation::PropertyList(false));
    // The identifier is left out when there is no login manager, so callers have to test for the
    // key before they read it.
    EXPECT_FALSE(withDisplay->count("CGSSessionUniqueSessionUUID"));
    EXPECT_FALSE(withoutDisplay);
    EXPECT_TRUE(bootTime().has_value());
}

TEST(OperatingSystemVersionTest, TheVersionStringEveryProcessCompares) {
    ::setenv("MARIVOLT_OS_BUILD", "6.1.0-test", 1);
    // A patch number of 0 is dropped, so 26.1.0 reads 26.1 while 26.1.2 keeps all three parts. The
    // minor number stays even when it is 0, as in 27.0.
    EXPECT_EQ((OperatingSystemVersion{26, 1, 0}).versionString(), "Version 26.1 (Build 6.1.0-test)");
    EXPECT_EQ((OperatingSystemVersion{26, 1, 2}).versionString(), "Version 26.1.2 (Build 6.1.0-test)");
    EXPECT_EQ((OperatingSystemVersion{27, 0, 0}).versionString(), "Version 27.0 (Build 6.1.0-test)");
    ::unsetenv("MARIVOLT_OS_BUILD");
    // Without the variable the build text depends on the machine, so only the presence of the
    // build part is checked.
    EXPECT_NE((OperatingSystemVersion{26, 0, 0}).versionString().find("(Build "), std::string::npos);
}
