// The thermal state from a folder of thermal zones, the user's idle time from a private Xvfb
// server, and the time zone, locale and time changes (the day's end on the manual clock).
#include "Platform/system/ThermalState.hpp"
#include "Platform/system/TimeEnvironment.hpp"
#include "Platform/system/UserIdle.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

using namespace platform::system;
using platform::core::MainExecutor;
using platform::core::ManualClock;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// MARK: Thermal zones

struct Zone {
    // Written as a plain integer into the zone's "temp" file, in the same unit as the trips, so
    // 74999 stands for 74.999 degrees.
    long temp;
    std::vector<std::pair<std::string, long>> trips; // type, millidegrees
};

// Rebuilds the folder from nothing on each call, so a zone or trip point from an earlier call
// cannot leak into the next reading. A zone's place in the vector gives its folder number, and a
// trip's place gives the number in its two file names: the second trip of the first zone becomes
// thermal_zone0/trip_point_1_type and trip_point_1_temp.
void writeZones(const fs::path& folder, const std::vector<Zone>& zones) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (std::size_t i = 0; i < zones.size(); ++i) {
        auto zone = folder / ("thermal_zone" + std::to_string(i));
        fs::create_directories(zone);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and a reader started afterwards sees the whole number.
        std::ofstream(zone / "temp") << zones[i].temp << "\n";
        for (std::size_t t = 0; t < zones[i].trips.size(); ++t) {
            std::ofstream(zone / ("trip_point_" + std::to_string(t) + "_type"))
                << zones[i].trips[t].first << "\n";
            std::ofstream(zone / ("trip_point_" + std::to_string(t) + "_temp"))
                << zones[i].trips[t].second << "\n";
        }
    }
    // Cooling devices sit beside the zones and are not zones.
    fs::create_directories(folder / "cooling_device0");
}

TEST(ThermalState, ZonesAgainstTheirTripPoints) {
    platform::foundation::TemporaryDirectory directory;
    const auto folder = directory.path() / "thermal";
    struct Case {
        const char* what;
        std::vector<Zone> zones;
        ThermalLevel expected;
    };
    // The margin is 10000 millidegrees below the lowest passive trip: with a trip at 85000, 74999
    // is nominal, 75000 is fair and 85000 is serious. Reaching a hot or critical trip gives
    // critical. Trips at zero or below are treated as disabled, otherwise a critical trip of 0
    // would report critical at 50000.
    const std::vector<Case> cases = {
        {"no zones", {}, ThermalLevel::nominal},
        {"no trips", {{95000, {}}}, ThermalLevel::nominal},
        {"well below the passive trip",
         {{60000, {{"passive", 85000}, {"critical", 105000}}}},
         ThermalLevel::nominal},
        {"just outside the 10 degree margin", {{74999, {{"passive", 85000}}}}, ThermalLevel::nominal},
        {"at the margin", {{75000, {{"passive", 85000}}}}, ThermalLevel::fair},
        {"at the passive trip", {{85000, {{"passive", 85000}}}}, ThermalLevel::serious},
        {"the lowest passive trip counts",
         {{80000, {{"passive", 95000}, {"passive", 80000}, {"active", 50000}}}},
         ThermalLevel::serious},
        {"active trips do not count", {{70000, {{"active", 50000}}}}, ThermalLevel::nominal},
        {"at a hot trip", {{100000, {{"passive", 85000}, {"hot", 100000}}}}, ThermalLevel::critical},
        {"at a critical trip", {{105000, {{"critical", 105000}}}}, ThermalLevel::critical},
        {"disabled trips are ignored",
         {{50000, {{"critical", 0}, {"passive", -273000}}}},
         ThermalLevel::nominal},
        {"the hottest zone wins",
         {{40000, {{"passive", 85000}}}, {90000, {{"passive", 85000}}}, {78000, {{"passive", 85000}}}},
         ThermalLevel::serious},
    };
    for (const auto& c : cases) {
        writeZones(folder, c.zones);
        EXPECT_EQ(readThermalLevel(folder), c.expected) << c.what;
    }
    // A zone whose temperature cannot be read counts as cool.
    writeZones(folder, {{90000, {{"passive", 85000}}}});
    // Opening the file for output truncates it, and the trip files stay. With a readable 90000
    // this zone would be serious, so nominal can only come from the failed parse.
    std::ofstream(folder / "thermal_zone0" / "temp") << "garbage\n";
    EXPECT_EQ(readThermalLevel(folder), ThermalLevel::nominal);
    EXPECT_EQ(readThermalLevel(directory.path() / "missing"), ThermalLevel::nominal);
}

TEST(ThermalState, ReadsEveryTenSecondsOnlyWhileObserved) {
    platform::foundation::TemporaryDirectory directory;
    const auto folder = directory.path() / "thermal";
    writeZones(folder, {{60000, {{"passive", 85000}}}});
    ManualClock clock;
    clock.setDrainsMainExecutor(true);
    auto state = ThermalState::make({folder, &clock, nullptr, std::nullopt});
    EXPECT_EQ(state->current(), ThermalLevel::nominal);

    std::vector<ThermalLevel> heard;
    // The callback writes to heard, which is declared first and therefore destroyed after the
    // observation.
    auto observation = state->observe([&](ThermalLevel level) { heard.push_back(level); });
    // 86000 is past the passive trip at 85000, but rewriting the files notifies nobody: the change
    // is heard when the next timed reading finds it.
    writeZones(folder, {{86000, {{"passive", 85000}}}});
    // Nine seconds and then one more bracket the interval: silence at 9 s rules out a shorter
    // period, and the call at 10 s rules out a longer one.
    clock.advance(9s);
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(heard.empty());
    clock.advance(1s);
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(heard, std::vector<ThermalLevel>{ThermalLevel::serious});
    // The reading at 20 s finds serious again. Observers hear changes of level, not readings.
    clock.advance(10s); // unchanged: nothing
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(heard.size(), 1u);

    observation.reset();
    EXPECT_EQ(clock.pendingTimerCount(), 0u) << "reading goes on with nobody observing";
    writeZones(folder, {{100000, {{"critical", 100000}}}});
    // No timer is left to refresh the level, so current() has to read the folder itself. A
    // remembered value would still be serious here.
    EXPECT_EQ(state->current(), ThermalLevel::critical); // read when asked

    // The setting fixes the state and tells observers.
    auto again = state->observe([&](ThermalLevel level) { heard.push_back(level); });
    // The folder still says critical at this point, so the fixed level takes precedence over the
    // zones. The executor is not run before the next check, so the observer has to be called
    // before setFixed returns.
    state->setFixed(ThermalLevel::fair);
    EXPECT_EQ(heard.back(), ThermalLevel::fair);
    EXPECT_EQ(state->current(), ThermalLevel::fair);
}

// MARK: Idle time

// Xvfb writes its display number and the line end in two writes, and stops with a fatal error
// when the second finds the pipe closed: the pipe stays open up to the line end (or Xvfb's end).
std::string displayNumberFrom(int fd) {
    // Collects the digits up to the line end: "1", "2", "\n" gives "12". End of file or a read
    // error returns what has arrived so far, which is an empty string if the server died before
    // writing.
    std::string number;
    for (char c = 0;;) {
        // Reading one byte at a time copes with the number and the line end arriving separately. A
        // read interrupted by a signal is simply repeated.
        const auto got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            return number;
        number += c;
    }
}

class PrivateXvfb {
public:
    // Every failure on the way leaves the name empty, and the test takes that as the sign to skip.
    // The server picks a free display number itself, so it does not collide with a display already
    // running on the machine.
    PrivateXvfb() {
        if (::access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        // If the fork fails, pid_ is -1 and the parent carries on below: with no writer left the
        // read ends at once and the name stays empty.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            // Only the server's error output is discarded. The write end of the pipe stays open
            // across the exec, because pipe() does not set close-on-exec, and its number is handed
            // over as the -displayfd argument.
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            auto fd = std::to_string(fds[1]);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                    "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent's own write end has to be closed before this read. While it was open, a
        // server that exits early would never produce an end of file and the read would block for
        // good.
        const std::string number = displayNumberFrom(fds[0]);
        ::close(fds[0]);
        if (!number.empty())
            name_ = ":" + std::to_string(std::atoi(number.c_str()));
    }
    // Waiting after the signal reaps the child, so no zombie remains and the server has ended when
    // the destructor returns.
    ~PrivateXvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    // -1 means that no child was started. The destructor tests for a positive value because kill()
    // with -1 would signal every process the user is allowed to signal.
    pid_t pid_ = -1;
    std::string name_;
};

TEST(UserIdle, TheXServerCountsTheTimeSinceTheLastInput) {
    PrivateXvfb server;
    if (server.name().empty())
        GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    UserIdleOptions options;
    options.display = server.name();
    options.systemBusAddress = "unix:path=/nonexistent/bus"; // never the machine's login manager
    // The server gets no input meanwhile, so 1.2 s of sleep leaves some room above the lower bound
    // of 1.0.
    std::this_thread::sleep_for(1200ms);
    const double idle = userIdleSeconds(options);
    EXPECT_GE(idle, 1.0);
    // The upper bound also catches a mix-up of units: 1200 milliseconds returned as seconds would
    // fail here.
    EXPECT_LT(idle, 60.0);

    // Resetting the screen saver is user activity to the server.
    auto* connection = xcb_connect(server.name().c_str(), nullptr);
    // xcb_connect returns a connection object even when it fails, so the error state has to be
    // asked for instead of comparing with null.
    ASSERT_FALSE(xcb_connection_has_error(connection));
    // The checked request together with xcb_request_check waits until the server has handled the
    // reset. Without that wait the next idle reading could overtake it.
    xcb_request_check(connection, xcb_force_screen_saver_checked(connection, XCB_SCREEN_SAVER_RESET));
    xcb_disconnect(connection);
    EXPECT_LT(userIdleSeconds(options), idle);

    // Neither an X server nor a login manager: 0.
    options.display = ":32767";
    EXPECT_EQ(userIdleSeconds(options), 0);
}

// MARK: Time

class LocalTimeZone {
public:
    // TZ belongs to the whole process, so the old value is copied into a string before setenv,
    // which may invalidate the pointer from getenv. tzset then makes the C library take up the new
    // zone.
    explicit LocalTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~LocalTimeZone() {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        // The cache is cleared after TZ is back, so the next lookup cannot return the zone of the
        // scope that just ended.
        resetTimeZoneCache();
    }

private:
    // Empty optional means TZ was not set at all, which is restored by unsetting it and differs
    // from TZ set to an empty string.
    std::optional<std::string> previous_;
};

TEST(TimeEnvironment, LocaleNamesAndHourCycles) {
    // The codeset and the modifier are cut off and the underscore becomes a hyphen, so
    // "en_US.UTF-8@euro" gives "en-US". Names without a language fall back to "en-US".
    const std::pair<const char*, const char*> names[] = {
        {"de_CH.UTF-8", "de-CH"},
        {"en_US.UTF-8@euro", "en-US"},
        {"C", "en-US"},
        {"POSIX", "en-US"},
        {"", "en-US"},
        {"fr_FR", "fr-FR"},
        {"sr_RS@latin", "sr-RS"},
    };
    for (const auto& [posix, tag] : names)
        EXPECT_EQ(localeIdentifier(posix), tag) << posix;
    EXPECT_TRUE(usesTwentyFourHourClock("de-DE"));
    EXPECT_TRUE(usesTwentyFourHourClock("fr-FR"));
    EXPECT_FALSE(usesTwentyFourHourClock("en-US"));
    EXPECT_TRUE(usesTwentyFourHourClock("ja-JP")); // "H" in the pattern
}

TEST(TimeEnvironment, TheHostTimeZoneFollowsTz) {
    {
        LocalTimeZone zone("Europe/Paris");
        // A zone cached before this test would hide the new TZ. The second block needs no such
        // call, because the first block's destructor has already cleared the cache.
        resetTimeZoneCache();
        EXPECT_EQ(currentTimeZoneIdentifier(), "Europe/Paris");
    }
    {
        LocalTimeZone zone("Asia/Tokyo");
        EXPECT_EQ(currentTimeZoneIdentifier(), "Asia/Tokyo");
    }
}

TEST(TimeEnvironment, TheDayEndsAtLocalMidnightOnTheClock) {
    LocalTimeZone zone("Europe/Paris"); // the manual clock starts at midnight UTC: 01:00 in Paris
    platform::foundation::TemporaryDirectory directory;
    ManualClock clock;
    clock.setDrainsMainExecutor(true);
    // From 01:00 to the next local midnight is 23 hours, 82800 seconds. Counting in UTC would give
    // 24 hours.
    EXPECT_DOUBLE_EQ(TimeChanges::secondsUntilMidnight(clock.wallNow()), 23 * 3600);

    TimeChanges::Options options;
    options.clock = &clock;
    options.localtime = directory.path() / "localtime";
    options.watchesClock = false;
    auto changes = TimeChanges::make(options);
    std::vector<TimeChange> heard;
    auto subscription = changes->changes().sink([&](const TimeChange& change) { heard.push_back(change); });

    // Brings Paris to 23:59:59, so the one second that follows is exactly what crosses midnight.
    clock.advance(23h - 1s);
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(heard.empty());
    clock.advance(1s);
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(heard, std::vector<TimeChange>{TimeChange::day});
    // The next one a whole day later, once.
    clock.advance(24h - 1s);
    // A timer set again with the first interval of 23 hours would have fired by now, so silence
    // here shows that the wait was worked out anew.
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(heard.size(), 1u);
    clock.advance(1s);
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(heard.size(), 2u);
}

TEST(TimeEnvironment, ReplacingTheLocalTimeFileChangesTheTimeZone) {
    platform::foundation::TemporaryDirectory directory;
    // The file exists before the watching starts, so the rename further down is a replacement and
    // not a first creation.
    std::ofstream(directory.path() / "localtime") << "old";
    TimeChanges::Options options;
    options.localtime = directory.path() / "localtime";
    options.watchesClock = false;
    auto changes = TimeChanges::make(options);
    std::vector<TimeChange> heard;
    auto subscription = changes->changes().sink([&](const TimeChange& change) { heard.push_back(change); });

    std::ofstream(directory.path() / "other") << "unrelated"; // another entry of the folder: nothing
    std::ofstream(directory.path() / "localtime.new") << "new";
    // The rename swaps the directory entry in one step: the path never shows a half-written file,
    // and afterwards it names a different inode.
    fs::rename(directory.path() / "localtime.new", directory.path() / "localtime");
    // File events arrive in real time, hence a wait of up to 5 s. The assertion is fatal because
    // front() on an empty vector is undefined.
    ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return !heard.empty(); }, 5s));
    EXPECT_EQ(heard.front(), TimeChange::timeZone);
    // The condition is never true, so the executor runs for the full 100 ms and late events can
    // still come in. More than one timeZone change is accepted, but no other kind.
    MainExecutor::shared().runUntil([] { return false; }, 100ms);
    for (auto change : heard)
        EXPECT_EQ(change, TimeChange::timeZone);
}

} // namespace
