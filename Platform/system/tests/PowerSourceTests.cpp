/*
 * Checks how the providing power source and low power mode are read and watched: from supply
 * folders written to disk, from raw kernel event text, through the fake, and over a real D-Bus
 * connection. The folder tests pass the profile in as a function and, where time matters, use a
 * ManualClock, so they need no daemon and no real waiting. The bus test starts its own dbus-daemon
 * and runs a profile service on a second thread, which it steers through atomics. Observers are
 * registered with the main executor, and the fake and bus tests drive it themselves before they
 * count calls.
 */
#include "Platform/system/PowerSource.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform::system;
namespace fs = std::filesystem;
using platform::core::MainExecutor;
using platform::core::ManualClock;
using platform::foundation::TemporaryDirectory;

namespace {

// A supply folder as the kernel lays it out: one small file per attribute.
void writeSupply(const fs::path& root, const std::string& name,
                 const std::map<std::string, std::string>& attributes) {
    // An existing folder is fine here, so a test can call this again for the same supply. Files
    // not named in the new map keep their old content: rewriting just "online" leaves "type" in
    // place.
    fs::create_directories(root / name);
    for (const auto& [key, value] : attributes) {
        std::ofstream(root / name / key) << value << "\n";
    }
}

// MainExecutor has a static shared() that hides the base class member of the same name. The cast
// to Executor& makes the second call find the base's shared(), which yields the shared_ptr.
std::shared_ptr<platform::core::Executor> mainExecutor() {
    return static_cast<platform::core::Executor&>(MainExecutor::shared()).shared();
}

LinuxPowerSource::Options options(fs::path root, std::function<std::optional<std::string>()> profile) {
    LinuxPowerSource::Options o;
    o.powerSupplyRoot = std::move(root);
    o.activeProfile = std::move(profile);
    return o;
}

// Used as the profile function where a test is about supplies alone: no profile is known.
std::optional<std::string> noDaemon() {
    return std::nullopt;
}

} // namespace

TEST(PowerSupplyFolder, ProvidingTypeFromTheEntries) {
    using Attrs = std::map<std::string, std::string>;
    // Each case gives the supply folders, with their attributes, and the answer expected from
    // them. An empty optional means the folder tells nothing, which differs from running on
    // battery. For example, a battery whose status is "Unknown" still gives battery power when the
    // mains entry says online 0, while a battery with scope "Device" counts for nothing.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Attrs>> supplies;
        std::optional<std::string> expected;
    } cases[] = {
        {"laptop on its adapter",
         {{"AC", {{"type", "Mains"}, {"online", "1"}}},
          {"BAT0", {{"type", "Battery"}, {"status", "Charging"}}}},
         kACPowerValue},
        {"laptop unplugged",
         {{"AC", {{"type", "Mains"}, {"online", "0"}}},
          {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}},
         kBatteryPowerValue},
        {"unplugged, battery reports nothing useful",
         {{"ADP1", {{"type", "Mains"}, {"online", "0"}}},
          {"BAT1", {{"type", "Battery"}, {"status", "Unknown"}}}},
         kBatteryPowerValue},
        {"battery full without an adapter entry",
         {{"BAT0", {{"type", "Battery"}, {"status", "Full"}}}},
         kACPowerValue},
        {"USB-C power delivery online",
         {{"ucsi-source-psy-1", {{"type", "USB"}, {"online", "1"}}}},
         kACPowerValue},
        {"desktop with a mains entry", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, kACPowerValue},
        {"a mouse's battery draining does not make the machine run on battery",
         {{"AC", {{"type", "Mains"}, {"online", "1"}}},
          {"hidpp_battery_0", {{"type", "Battery"}, {"status", "Discharging"}, {"scope", "Device"}}}},
         kACPowerValue},
        {"only a peripheral's battery",
         {{"hid-mouse", {{"type", "Battery"}, {"status", "Discharging"}, {"scope", "Device"}}}},
         std::nullopt},
        {"desktop on a discharging UPS",
         {{"ups", {{"type", "UPS"}, {"online", "0"}, {"status", "Discharging"}}}},
         kUPSPowerValue},
        {"no supplies at all", {}, std::nullopt},
        {"a folder without a type file is no supply",
         {{"junk", {{"online", "1"}}}, {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}},
         kBatteryPowerValue},
    };
    for (const auto& c : cases) {
        // A fresh folder for every case, since entries left from the one before would change the
        // answer.
        TemporaryDirectory folder;
        for (const auto& [name, attrs] : c.supplies) {
            writeSupply(folder.path(), name, attrs);
        }
        auto source = LinuxPowerSource::make(options(folder.path(), noDaemon));
        EXPECT_EQ(source->providingPowerSourceType(), c.expected) << c.what;
    }

    // A root that does not exist must be read as an empty one, not raise an error.
    auto missing = LinuxPowerSource::make(options("/nonexistent/power_supply", noDaemon));
    EXPECT_EQ(missing->providingPowerSourceType(), std::nullopt) << "no folder: no information";
}

TEST(PowerSupplyFolder, LowPowerModeFromTheProfileElseTheSetting) {
    // The profile wins whenever there is one: "balanced" gives false even with the setting at "1".
    // The setting is asked when the profile is empty, and "TRUE" shows that upper case is
    // accepted.
    struct Case {
        std::optional<std::string> profile;
        const char* setting; // nullptr: unset
        bool expected;
    } cases[] = {
        {"power-saver", nullptr, true}, {"balanced", "1", false},    {"performance", nullptr, false},
        {std::nullopt, nullptr, false}, {std::nullopt, "1", true},   {std::nullopt, "TRUE", true},
        {std::nullopt, "on", true},     {std::nullopt, "no", false}, {std::nullopt, "", false},
    };
    const char* saved = std::getenv("MARIVOLT_LOW_POWER_MODE");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv or
    // unsetenv has changed the variable.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const auto& c : cases) {
        if (c.setting) {
            ::setenv("MARIVOLT_LOW_POWER_MODE", c.setting, 1);
        } else {
            ::unsetenv("MARIVOLT_LOW_POWER_MODE");
        }
        // The lambda holds its own copy of the profile. The supply root does not exist, so nothing
        // but the profile and the variable can decide the result.
        auto source = LinuxPowerSource::make(options("/nonexistent", [p = c.profile] { return p; }));
        EXPECT_EQ(source->isLowPowerModeEnabled(), c.expected)
            << c.profile.value_or("(no daemon)") << " / " << (c.setting ? c.setting : "(unset)");
    }
    // A variable that was unset before must be unset again, not left empty, so that later tests in
    // this process see the environment they would have had.
    if (previous) {
        ::setenv("MARIVOLT_LOW_POWER_MODE", previous->c_str(), 1);
    } else {
        ::unsetenv("MARIVOLT_LOW_POWER_MODE");
    }
}

// Time moves only through clock.advance(). The counts are checked right after it without running
// the executor by hand, so the test relies on a due poll and its callbacks having run by the time
// advance() returns.
TEST(PowerSupplyFolder, PollingReportsEachChangeOnceAndStopsWhenCancelled) {
    TemporaryDirectory folder;
    writeSupply(folder.path(), "AC", {{"type", "Mains"}, {"online", "1"}});
    writeSupply(folder.path(), "BAT0", {{"type", "Battery"}, {"status", "Charging"}});
    ManualClock clock;
    std::string profile = "balanced";
    // Captured by reference, so assigning to profile later changes what the next poll reads. The
    // string must therefore outlive the source.
    auto o = options(folder.path(), [&profile] { return std::optional(profile); });
    o.pollInterval = std::chrono::seconds(5);
    o.pollExecutor = mainExecutor();
    o.clock = &clock;
    auto source = LinuxPowerSource::make(o);
    int sourceChanges = 0;
    int lowPowerChanges = 0;
    auto sourceWatch = source->observePowerSourceChanges(mainExecutor(), [&] { ++sourceChanges; });
    auto lowPowerWatch = source->observeLowPowerModeChanges(mainExecutor(), [&] { ++lowPowerChanges; });
    ASSERT_TRUE(sourceWatch);
    ASSERT_TRUE(lowPowerWatch);

    // First poll, at 5 s: the reading equals the one the observers began with, so there is no
    // call.
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(sourceChanges, 0) << "nothing changed";

    // Both supplies change between two polls, yet this must count as one change, because the
    // providing type goes from AC to battery once.
    writeSupply(folder.path(), "AC", {{"online", "0"}});
    writeSupply(folder.path(), "BAT0", {{"status", "Discharging"}});
    // The clock now stands at 9 s and the next poll is due at 10 s, which the one-second step
    // below reaches.
    clock.advance(std::chrono::seconds(4));
    EXPECT_EQ(sourceChanges, 0) << "not before the next poll";
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(sourceChanges, 1);
    EXPECT_EQ(source->providingPowerSourceType(), kBatteryPowerValue);
    // Several polls fall into these 20 s, and all of them find battery power again.
    clock.advance(std::chrono::seconds(20));
    EXPECT_EQ(sourceChanges, 1) << "the same reading is reported once";

    // Just the profile changes here, so the low power observer is called and the count for the
    // power source must stay at 1.
    profile = "power-saver";
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(lowPowerChanges, 1);
    EXPECT_EQ(sourceChanges, 1);

    // The two ways to end an observation are both tried: cancel() on a handle that is kept, and
    // dropping the handle.
    sourceWatch->cancel();
    lowPowerWatch.reset();
    writeSupply(folder.path(), "AC", {{"online", "1"}});
    profile = "balanced";
    // Long enough for two polls at the 5 s interval. Both readings have changed again, so a poll
    // still running would raise the counts.
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(sourceChanges, 1);
    EXPECT_EQ(lowPowerChanges, 1);
    EXPECT_EQ(clock.pendingTimerCount(), 0u) << "the poll timers are gone";
}

TEST(PowerSupplyFolder, KernelEventsOfPowerSuppliesAreRecognised) {
    using namespace std::string_view_literals;
    struct Case {
        // A string_view with the sv suffix keeps the embedded NUL characters that separate the
        // pairs. A plain C string would end at the first one and leave just the header.
        std::string_view message;
        bool expected;
    } cases[] = {
        {"change@/devices/LNXSYSTM:00/ACPI0003:00/power_supply/AC\0ACTION=change\0SUBSYSTEM=power_supply\0"
         "POWER_SUPPLY_ONLINE=0\0"sv,
         true},
        {"change@/devices/x/power_supply/BAT0\0ACTION=change\0SUBSYSTEM=power_supply"sv, true},
        {"add@/devices/pci0000:00/usb1\0ACTION=add\0SUBSYSTEM=usb\0"sv, false},
        {"change@/x\0SUBSYSTEM=power_supply_extra\0"sv, false},
        {"change@/x\0POWER_SUPPLY_NAME=SUBSYSTEM=power_supply\0"sv, false},
        {"SUBSYSTEM=power_supply"sv, false}, // the header is not a pair
        {""sv, false},
    };
    // A match needs a whole pair after the header to equal SUBSYSTEM=power_supply. A longer value
    // such as power_supply_extra fails, and so does the same text inside another pair's value. The
    // last pair may lack its closing NUL.
    for (const auto& c : cases) {
        EXPECT_EQ(isPowerSupplyUevent(c.message), c.expected) << c.message;
    }
}

TEST(FakePowerSourceTest, SettersReachLiveObserversOnly) {
    auto fake = FakePowerSource::make(kACPowerValue, false);
    int sourceCalls = 0;
    int lowPowerCalls = 0;
    auto a = fake->observePowerSourceChanges(mainExecutor(), [&] { ++sourceCalls; });
    auto b = fake->observeLowPowerModeChanges(mainExecutor(), [&] { ++lowPowerCalls; });
    EXPECT_EQ(fake->observerCount(), 2u);
    fake->setProvidingPowerSourceType(kBatteryPowerValue);
    fake->setLowPowerModeEnabled(true);
    // The setters queue the calls on the executor, so the counters are read after it has run dry.
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(sourceCalls, 1);
    EXPECT_EQ(lowPowerCalls, 1);
    EXPECT_EQ(fake->providingPowerSourceType(), kBatteryPowerValue);

    // The call for this change is queued before the handle goes away. It must still be dropped
    // when its turn comes, so the count stays at 1, and b is the one observer left.
    fake->setProvidingPowerSourceType(std::nullopt);
    a.reset(); // cancelled while the call is queued
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(sourceCalls, 1);
    EXPECT_EQ(fake->observerCount(), 1u);

    // Stands for a system where watching is not possible: the caller gets null instead of a handle
    // and has to check for it.
    fake->setCanObserve(false);
    EXPECT_EQ(fake->observePowerSourceChanges(mainExecutor(), [] {}), nullptr);
}

// The real bus call, against a private message bus with a stand-in profile daemon on it.
namespace {

// A dbus-daemon as a child process, alive as long as this object. The constructor blocks until the
// daemon has printed its address. An empty address means that the start failed, whether at the
// pipe, the fork or the exec, so callers check that before use.
struct PrivateBus {
    pid_t pid = -1;
    std::string address;

    PrivateBus() {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        pid = ::fork();
        // The child's standard output becomes the pipe, which is where --print-address=1 writes.
        // If exec fails, _exit ends the child without running the exit handlers and stream flushes
        // it inherited from the test process.
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                    "--print-address=1", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        char buffer[512];
        std::string line;
        ssize_t n;
        // One read may bring part of the line, so reading goes on until a newline. The parent has
        // closed its write end by now; with that end still open, a daemon that died early would
        // never show as end of file and this would hang.
        while (line.find('\n') == std::string::npos && (n = ::read(out[0], buffer, sizeof buffer)) > 0) {
            line.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        // The newline is cut off. Without one, find gives npos and substr keeps all that was read,
        // possibly nothing.
        address = line.substr(0, line.find('\n'));
    }
    ~PrivateBus() {
        // After a failed pipe or fork pid is -1, and kill(-1) would signal every process the user
        // may signal. The waitpid reaps the child so that no zombie stays behind.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Written by the test thread and read by the service thread, hence atomic. It holds pointers to
// string literals, which live for the whole program, so nobody has to free them.
std::atomic<const char*> serviceProfile{"power-saver"};

// Runs on demand, both for a property read and when a change signal is built, so the answer is the
// value of serviceProfile at that moment.
int getActiveProfile(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                     sd_bus_error*) {
    return sd_bus_message_append(reply, "s", serviceProfile.load());
}

// The EMITS_CHANGE flag makes the change signal carry the new value along with the property's
// name.
const sd_bus_vtable profileVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ActiveProfile", "s", getActiveProfile, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

// A stand-in profile daemon on its own thread: it answers property reads, announces a change
// when asked and can give up its name.
struct ProfileService {
    sd_bus* bus = nullptr;
    // The three atomics are how the test thread asks for something. Once the thread runs, it alone
    // uses the bus until it is joined, because an sd-bus connection must not be shared between
    // threads at the same time.
    std::atomic<bool> stop{false};
    std::atomic<int> announce{0};
    std::atomic<bool> release{false};
    std::thread thread;

    bool start(const std::string& address) {
        // The first negative result ends the chain. The object is added before the name is
        // requested, so a client that finds the name can already read the property. On failure the
        // destructor still releases the connection.
        if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0 ||
            sd_bus_add_object_vtable(bus, nullptr, "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles",
                                     profileVtable, nullptr) < 0 ||
            sd_bus_request_name(bus, "net.hadess.PowerProfiles", 0) < 0) {
            return false;
        }
        // The name is already owned at this point, so a reader may ask for the profile as soon as
        // start() returns true.
        thread = std::thread([this] {
            while (!stop) {
                // One signal goes out per pass, so two quick increments give two signals.
                if (announce > 0) {
                    --announce;
                    sd_bus_emit_properties_changed(bus, "/net/hadess/PowerProfiles",
                                                   "net.hadess.PowerProfiles", "ActiveProfile", nullptr);
                }
                // exchange clears the request while reading it, so the name is released once per
                // request.
                if (release.exchange(false)) {
                    sd_bus_release_name(bus, "net.hadess.PowerProfiles");
                }
                // Zero means there was nothing to handle. The wait then lasts at most 20,000
                // microseconds, so a new request or stop is noticed after about 20 ms even on a
                // silent bus.
                if (sd_bus_process(bus, nullptr) == 0) {
                    sd_bus_wait(bus, 20'000);
                }
            }
        });
        return true;
    }
    ~ProfileService() {
        // The thread must have ended before the connection is closed under it. It is not joinable
        // when start() failed.
        stop = true;
        if (thread.joinable()) {
            thread.join();
        }
        if (bus) {
            sd_bus_flush_close_unref(bus);
        }
    }
};

} // namespace

TEST(PowerProfileDaemon, LowPowerModeIsReadAndFollowedOverTheBus) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    const char* saved = std::getenv("MARIVOLT_LOW_POWER_MODE");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::unsetenv("MARIVOLT_LOW_POWER_MODE");

    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "the private bus did not start";
    EXPECT_EQ(readActivePowerProfile(bus.address), std::nullopt) << "no daemon on the bus yet";

    serviceProfile = "power-saver";
    ProfileService service;
    ASSERT_TRUE(service.start(bus.address));
    EXPECT_EQ(readActivePowerProfile(bus.address), std::optional<std::string>("power-saver"));

    // No profile function is set here, unlike in the folder tests, so the source asks the daemon
    // at this address.
    LinuxPowerSource::Options o;
    o.systemBusAddress = bus.address;
    auto source = LinuxPowerSource::make(o);
    EXPECT_TRUE(source->isLowPowerModeEnabled());

    std::atomic<int> changes{0};
    auto watch = source->observeLowPowerModeChanges(mainExecutor(), [&] { ++changes; });
    ASSERT_TRUE(watch);
    // Runs the main executor until the count is reached or 5 s have passed, and tells which. It
    // accepts a higher count as well, so the exact number is checked at the end.
    auto waitFor = [&](int count) {
        return MainExecutor::shared().runUntil([&] { return changes >= count; }, std::chrono::seconds(5));
    };

    // The value is stored before the announcement, as the signal is built from whatever the
    // variable holds at that time.
    serviceProfile = "balanced";
    ++service.announce;
    EXPECT_TRUE(waitFor(1)) << "the daemon's change signal is heard";
    EXPECT_FALSE(source->isLowPowerModeEnabled());

    serviceProfile = "power-saver";
    ++service.announce;
    EXPECT_TRUE(waitFor(2));

    // The daemon leaves the bus: the setting (unset: off) answers from then on.
    service.release = true;
    EXPECT_TRUE(waitFor(3)) << "the daemon's name going away is heard";
    EXPECT_FALSE(source->isLowPowerModeEnabled());

    watch.reset();
    // Exactly three: to balanced, back to power-saver, and the daemon leaving. This catches
    // surplus calls that waitFor would let through.
    EXPECT_EQ(changes.load(), 3);

    if (previous) {
        ::setenv("MARIVOLT_LOW_POWER_MODE", previous->c_str(), 1);
    }
}
