// The shared system event streams: lock notifications of the distributed centre, the session's
// own lock relayed once per process (from a login manager played on a private message bus, heard
// here and in a second process), wake, and the sharing of the instances.

#include "PelwarnCore/Services/SystemPublisher.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/DistributedNotificationCenter.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/system/DBusSystemEvents.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace pelwarn;
using platform::core::MainExecutor;
using platform::foundation::DistributedNotificationCenter;
using platform::foundation::Process;
using platform::foundation::ProcessStream;
using platform::system::SystemEvent;

namespace {

// Values that may arrive on another thread.
template <class T> class Collected {
public:
    void add(const T& value) {
        std::lock_guard lock(mutex_);
        values_.push_back(value);
    }
    // Returns a copy taken under the lock, so callers can compare it while another thread keeps
    // adding.
    std::vector<T> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }
    // Runs the main executor while waiting, so deliveries queued there can arrive; a plain sleep
    // on the main thread would hold them up. More than `count` values also satisfy it, so callers
    // that need an exact number check it afterwards.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return MainExecutor::shared().runUntil([&] { return values().size() >= count; }, timeout);
    }

private:
    // Mutable because values() is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<T> values_;
};

// Each test gets a notification bus of its own in its folder.
class PelwarnSystemPublisher : public ::testing::Test {
protected:
    // The final 1 overwrites the value left by an earlier test, so each test uses its own folder.
    // This runs before the test body first touches the notification centre.
    void SetUp() override { ::setenv("MARIVOLT_RUNTIME_DIR", (folder.path() / "runtime").c_str(), 1); }
    void TearDown() override {
        // Drops the event source the test installed, then runs what is still queued on the main
        // executor, so that this work does not run during the next test.
        platform::system::SystemEvents::setShared(nullptr);
        MainExecutor::shared().runUntilIdle();
    }
    platform::foundation::TemporaryDirectory folder;
};

TEST_F(PelwarnSystemPublisher, LockNotificationsBecomeTrueTrueFalse) {
    platform::system::SystemEvents::setShared(std::make_shared<platform::system::FakeSystemEvents>());
    auto& center = DistributedNotificationCenter::defaultCenter();
    // Another observer keeps this process listening while nothing subscribed to the stream yet.
    auto keepListening = center.publisher(std::nullopt).sink([](const auto&) {});
    center.postNotificationName(SystemPublisher::screenIsLockedNotification, std::nullopt);
    // Let that one arrive (and go) before subscribing: it must never be delivered.
    Collected<std::string> any;
    auto anySubscription = center.publisher(std::nullopt).sink([&](const auto& n) { any.add(n.name); });
    center.postNotificationName("marker", std::nullopt);
    ASSERT_TRUE(any.waitFor(1));

    Collected<bool> locks;
    auto subscription =
        SystemPublisher::screenLockChanged().sink([&](const bool& locked) { locks.add(locked); });
    // The locked notification is posted twice on purpose: the stream is expected to pass repeats
    // on, not merge them.
    for (const char* name :
         {SystemPublisher::screenIsLockedNotification, SystemPublisher::screenIsLockedNotification,
          SystemPublisher::screenIsUnlockedNotification}) {
        center.postNotificationName(name, std::nullopt);
    }
    ASSERT_TRUE(locks.waitFor(3));
    // The condition is never true, so this runs the executor for the full 100 ms and gives a
    // surplus fourth value time to show before the exact comparison.
    MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(locks.values(), (std::vector<bool>{true, true, false}));

    // Cancelled: nothing more arrives.
    subscription.cancel();
    center.postNotificationName(SystemPublisher::screenIsLockedNotification, std::nullopt);
    center.postNotificationName("marker", std::nullopt);
    // Six is the first marker, the three notifications, the lock posted after the cancel and the
    // second marker. Once all have reached this observer, the cancelled one has had its chance to
    // receive the lock too.
    ASSERT_TRUE(any.waitFor(6));
    EXPECT_EQ(locks.values().size(), 3u);
}

TEST_F(PelwarnSystemPublisher, WakeAndTheSharedInstances) {
    auto events = std::make_shared<platform::system::FakeSystemEvents>();
    platform::system::SystemEvents::setShared(events);
    // Compares addresses, not contents: each accessor must return a reference to one shared
    // stream, not build a new one per call.
    EXPECT_EQ(&SystemPublisher::screenParametersChanged(), &SystemPublisher::screenParametersChanged());
    EXPECT_EQ(&SystemPublisher::screenParametersChangedOrDidWake(),
              &SystemPublisher::screenParametersChangedOrDidWake());
    EXPECT_EQ(&SystemPublisher::didWake(), &SystemPublisher::didWake());

    // Woken before subscribing: not delivered.
    events->send(SystemEvent::didWake);
    int wakes = 0, either = 0;
    auto a = SystemPublisher::didWake().sink([&](const Signal&) { ++wakes; });
    auto b = SystemPublisher::screenParametersChangedOrDidWake().sink([&](const Signal&) { ++either; });
    // The wake has to count once in each stream, and the sleep that follows in neither, so both
    // counters end at 1.
    events->send(SystemEvent::didWake);
    events->send(SystemEvent::willSleep);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(either, 1);
    a.cancel();
    b.cancel();
    EXPECT_EQ(events->subscriberCount(), 0u) << "cancelling removes the observers";
}

TEST_F(PelwarnSystemPublisher, TheSessionsOwnLockIsRelayedToThisProcessOnly) {
    auto events = std::make_shared<platform::system::FakeSystemEvents>();
    platform::system::SystemEvents::setShared(events);
    // A plain vector without Collected's lock is enough, since the sends below deliver on this
    // thread before they return.
    std::vector<bool> locks;
    auto subscription =
        SystemPublisher::screenLockChanged().sink([&](const bool& locked) { locks.push_back(locked); });
    SystemPublisher::startScreenLockRelay(); // on this source; a second start does nothing
    // If this start added a second relay, each change would arrive twice and the result would be
    // true, true, false, false.
    SystemPublisher::startScreenLockRelay();
    events->send(SystemEvent::screenLocked);
    // Sent between the two lock events to show that other session events are not relayed as a lock
    // change.
    events->send(SystemEvent::screensDidSleep);
    events->send(SystemEvent::screenUnlocked);
    // Delivered to this process's observers at once, on the sending (main) thread.
    EXPECT_EQ(locks, (std::vector<bool>{true, false}));
}

// Reads one byte at a time so that nothing after the newline is consumed; a larger read would lose
// the start of the next line, as nothing is kept between calls. Returns the line without its
// newline, or nullopt on timeout, end of stream or read error, dropping any partial line.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string line;
    // A fixed deadline for the whole line. A timeout per poll would start again with every byte.
    const auto limit = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{fd, POLLIN, 0};
        // Covers both a timeout and an interrupted poll. The loop then works out the time left:
        // interrupted after 3 of 10 seconds, it polls again for about 7.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char c = 0;
        // A closed pipe also wakes poll; read then returns 0, which ends the wait at once and not
        // at the deadline.
        if (read(fd, &c, 1) != 1) {
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        line.push_back(c);
    }
}

TEST_F(PelwarnSystemPublisher, SessionLockFromTheLoginManagerArrivesOncePerChangeInEveryProcess) {
    const std::filesystem::path daemonPath = "/usr/bin/dbus-daemon";
    if (!std::filesystem::exists(daemonPath)) {
        GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
    }
    const auto config = folder.path() / "bus.conf";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the daemon reads it.
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << (folder.path() / "bus").string()
        << "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    Process::Configuration daemon;
    daemon.executable = daemonPath;
    // --nofork keeps the daemon in the process started here, so terminate() reaches it.
    // --print-address=1 writes the address to standard output, the pipe read below, which also
    // shows that the bus is up.
    daemon.arguments = {"--config-file=" + config.string(), "--nofork", "--print-address=1"};
    daemon.standardOutput = ProcessStream::pipe();
    daemon.standardError = ProcessStream::null();
    Process bus = Process::start(daemon);
    auto address = readLine(bus.outputFd());
    ASSERT_TRUE(address) << "the bus did not start";

    Process::Configuration fake;
    fake.executable = MARIVOLT_FAKE_DESKTOP_BUS;
    fake.arguments = {*address};
    fake.standardInput = ProcessStream::pipe();
    fake.standardOutput = ProcessStream::pipe();
    Process login = Process::start(fake);
    // Nothing connects until the fake login manager has reported in.
    ASSERT_EQ(readLine(login.outputFd()), "ready");

    // This process and a second one follow the same login manager.
    platform::system::DBusSystemEvents::Options options;
    // Both addresses name the private bus, so the test uses neither the machine's system bus nor
    // the user's session bus.
    options.systemBusAddress = *address;
    options.sessionBusAddress = *address;
    platform::system::SystemEvents::setShared(platform::system::DBusSystemEvents::connect(options));
    SystemPublisher::startScreenLockRelay();
    std::vector<bool> locks;
    auto subscription =
        SystemPublisher::screenLockChanged().sink([&](const bool& locked) { locks.push_back(locked); });

    Process::Configuration second;
    second.executable = MARIVOLT_TEST_HELPER_DIR "/lock-listener";
    second.arguments = {*address, "2"};
    second.standardOutput = ProcessStream::pipe();
    Process listener = Process::start(second);
    // The lock changes must wait for this, or the second process could miss the first of them.
    ASSERT_EQ(readLine(listener.outputFd()), "ready");

    ASSERT_TRUE(login.writeInput("locked true\n"));
    ASSERT_TRUE(login.writeInput("locked false\nsync\n"));
    ASSERT_EQ(readLine(login.outputFd()), "ok");
    // Waits for at least two, so an extra delivery does not fail here but in the exact comparison
    // below.
    ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return locks.size() >= 2; }, std::chrono::seconds(10)));
    // Long enough for a second delivery of either change to show.
    MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(locks, (std::vector<bool>{true, false}));

    std::vector<std::string> heard;
    // Ends when the listener closes its output or no full line comes within 12 seconds; each line
    // starts a new allowance. Collecting everything, instead of reading two lines, lets a
    // duplicate show up.
    while (auto line = readLine(listener.outputFd(), std::chrono::seconds(12))) {
        heard.push_back(*line);
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"true", "false"}));

    // The bus is stopped last, because the listener and the fake login manager are its clients.
    subscription.cancel();
    listener.waitFor(std::chrono::seconds(5));
    login.closeInput();
    login.waitFor(std::chrono::seconds(5));
    bus.terminate();
}

} // namespace
