/*
 * Works out what powers the machine and whether low power mode is on, and tells observers when
 * either answer changes. Supplies are read from attribute files and reduced to one source type;
 * the power profile is asked over D-Bus, with an environment setting as the fallback. A watch
 * keeps the last reading and looks again on a timer tick, a kernel event or a bus signal, posting
 * the handler to the observer's executor only if the value differs. The returned observation owns
 * that state, so dropping it ends the watch. A fake source with settable values offers the same
 * interface, and a shared pointer under a mutex selects the source in use.
 */
#include "Platform/system/PowerSource.hpp"

#include "Platform/core/FdSource.hpp"
#include "Platform/core/SerialExecutor.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::system {

namespace fs = std::filesystem;

namespace {

std::mutex sharedMutex;                    // guards sharedSource
std::shared_ptr<PowerSource> sharedSource; // the override, or the machine's once made

std::string lowered(std::string text) {
    // tolower is undefined for negative values, which a plain char may hold, so the parameter is
    // an unsigned char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The first line of a small attribute file, without surrounding blanks; none when unreadable.
std::optional<std::string> readAttribute(const fs::path& file) {
    std::ifstream in(file);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    auto first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        // An empty string means the file opened but its first line is blank, which differs from
        // none for a file that did not open.
        return std::string();
    }
    auto last = line.find_last_not_of(" \t\r\n");
    return line.substr(first, last - first + 1);
}

bool isBatteryType(const std::string& type) {
    return type == "Battery";
}
bool isUpsType(const std::string& type) {
    return type == "UPS";
}
bool isAdapterType(const std::string& type) {
    // Whatever is neither a battery nor a UPS counts as an adapter, for example "Mains" or "USB".
    // An empty type counts as nothing.
    return !type.empty() && !isBatteryType(type) && !isUpsType(type);
}

// A client connection to the bus at `address`, the system bus when empty; null when none.
sd_bus* openBus(const std::string& address) {
    sd_bus* bus = nullptr;
    int r = 0;
    if (address.empty()) {
        r = sd_bus_open_system(&bus);
    } else {
        r = sd_bus_new(&bus);
        if (r >= 0) {
            r = sd_bus_set_address(bus, address.c_str());
        }
        if (r >= 0) {
            // This makes the connection greet a message bus and get a name there, where a bare
            // address would otherwise mean a direct peer.
            r = sd_bus_set_bus_client(bus, 1);
        }
        if (r >= 0) {
            r = sd_bus_start(bus);
        }
    }
    // The failed step may have left a null or half-configured bus; the unref accepts both.
    if (r < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    // Never wait long for an answer.
    sd_bus_set_method_call_timeout(bus, 500'000);
    return bus;
}

} // namespace

std::shared_ptr<PowerSource> PowerSource::shared() {
    // The lock covers creation too, so two first callers at once get the same object.
    std::lock_guard lock(sharedMutex);
    if (!sharedSource) {
        sharedSource = LinuxPowerSource::make({});
    }
    return sharedSource;
}

PowerSource::ScopedOverride::ScopedOverride(std::shared_ptr<PowerSource> source) {
    std::lock_guard lock(sharedMutex);
    // Before first use previous_ is null, and restoring null makes the next shared() create the
    // machine's source then.
    previous_ = std::move(sharedSource);
    sharedSource = std::move(source);
}

PowerSource::ScopedOverride::~ScopedOverride() {
    std::lock_guard lock(sharedMutex);
    sharedSource = std::move(previous_);
}

std::optional<std::vector<PowerSupplyEntry>> readPowerSupplies(const fs::path& root) {
    std::error_code ec;
    // With an error code the constructor does not throw. A folder that cannot be opened gives
    // none, while an empty one gives an empty list.
    fs::directory_iterator it(root, ec);
    if (ec) {
        return std::nullopt;
    }
    std::vector<PowerSupplyEntry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        const fs::path folder = it->path();
        auto type = readAttribute(folder / "type");
        if (!type) {
            continue; // not a supply, or gone meanwhile
        }
        PowerSupplyEntry entry;
        entry.name = folder.filename().string();
        entry.type = *type;
        if (auto online = readAttribute(folder / "online")) {
            // Anything but "0" or a blank counts as online, so "2" does as well as "1". Without
            // the file, online stays unset, which is not the same as false.
            entry.online = *online != "0" && !online->empty();
        }
        entry.status = readAttribute(folder / "status");
        // A supply of scope "Device" feeds a peripheral such as a wireless mouse, not the machine.
        // No scope file means the supply counts for the machine.
        entry.isDeviceScope = readAttribute(folder / "scope").value_or("") == "Device";
        entries.push_back(std::move(entry));
    }
    // Directory order is unspecified, so sorting by name makes the result repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const PowerSupplyEntry& a, const PowerSupplyEntry& b) { return a.name < b.name; });
    return entries;
}

std::optional<std::string> providingPowerSourceType(const std::vector<PowerSupplyEntry>& entries) {
    // The loop only gathers facts, and the tests after it rank them, so the order of the entries
    // does not matter.
    bool adapterOnline = false;
    bool anyAdapter = false;
    bool batteryDischarging = false;
    bool batteryOnMains = false;
    bool anyBattery = false;
    // A UPS that has neither an online file nor the status "Discharging" leaves this false, as an
    // unset value equals neither of the two compared.
    bool upsDischarging = false;
    for (const auto& entry : entries) {
        if (entry.isDeviceScope) {
            continue;
        }
        if (isAdapterType(entry.type)) {
            anyAdapter = true;
            adapterOnline = adapterOnline || entry.online.value_or(false);
        } else if (isBatteryType(entry.type)) {
            anyBattery = true;
            const std::string status = entry.status.value_or("");
            batteryDischarging = batteryDischarging || status == "Discharging";
            batteryOnMains =
                batteryOnMains || status == "Charging" || status == "Full" || status == "Not charging";
        } else if (isUpsType(entry.type)) {
            // A UPS reports "online" while the mains feed it, its status otherwise.
            if (entry.online == std::optional(false) ||
                entry.status == std::optional<std::string>("Discharging")) {
                upsDischarging = true;
            }
        }
    }
    // An online adapter outranks the battery's status: with the adapter at "1" and a battery
    // "Discharging", the answer is AC power.
    if (adapterOnline) {
        return kACPowerValue;
    }
    if (batteryDischarging) {
        return kBatteryPowerValue;
    }
    if (upsDischarging) {
        return kUPSPowerValue;
    }
    // Covers machines whose adapter is not listed or not marked online: a battery that is
    // charging, full or not charging implies outside power.
    if (batteryOnMains) {
        return kACPowerValue;
    }
    // The battery's status said nothing useful, but an adapter exists and is not online, so the
    // battery is what remains.
    if (anyAdapter && anyBattery) {
        return kBatteryPowerValue;
    }
    // Nothing decides here, for instance with no supplies or with a single battery whose status is
    // "Unknown".
    return std::nullopt;
}

bool isPowerSupplyUevent(std::string_view message) {
    static constexpr std::string_view key = "SUBSYSTEM=power_supply";
    // The first field is "ACTION@DEVPATH"; the pairs follow it.
    std::size_t at = message.find('\0');
    // Each round starts on a NUL and compares the field after it as a whole, so
    // "SUBSYSTEM=power_supply2" does not match. A NUL at the very end leaves an empty field, and
    // the search then stops.
    while (at != std::string_view::npos && at < message.size()) {
        ++at;
        std::size_t end = message.find('\0', at);
        if (message.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at) == key) {
            return true;
        }
        at = end;
    }
    return false;
}

bool lowPowerModeSetting() {
    const char* value = std::getenv("MARIVOLT_LOW_POWER_MODE");
    if (!value) {
        return false;
    }
    const std::string text = lowered(value);
    // Case is ignored, so "Yes" and "ON" work; any other text means off.
    return text == "1" || text == "true" || text == "yes" || text == "on";
}

std::optional<std::string> readActivePowerProfile(const std::string& address) {
    // Each call opens a connection of its own and closes it at the end, so it shares no bus state
    // with a running watch.
    sd_bus* bus = openBus(address);
    if (!bus) {
        return std::nullopt;
    }
    int r = 0;
    struct Service {
        const char* name;
        const char* path;
    };
    // The daemon's current name first, then the one older releases (Debian 12's) answer on.
    static constexpr Service services[] = {
        {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
        {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
    };
    std::optional<std::string> profile;
    for (const auto& service : services) {
        sd_bus_message* message = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        r = sd_bus_message_new_method_call(bus, &message, service.name, service.path,
                                           "org.freedesktop.DBus.Properties", "Get");
        if (r >= 0) {
            // Asking must not launch the daemon: if it is not running, the call fails and the next
            // name is tried.
            r = sd_bus_message_set_auto_start(message, 0);
        }
        if (r >= 0) {
            r = sd_bus_message_append(message, "ss", service.name, "ActiveProfile");
        }
        if (r >= 0) {
            // A timeout of 0 selects the connection's default, which openBus set to half a second.
            r = sd_bus_call(bus, message, 0, &error, &reply);
        }
        if (r >= 0) {
            const char* value = nullptr;
            // The property arrives as a variant holding a string. The text belongs to the reply,
            // so it is copied before the unref below.
            if (sd_bus_message_read(reply, "v", "s", &value) >= 0 && value) {
                profile = std::string(value);
            }
        }
        // Runs in every round, whichever step failed; pointers that were never filled are still
        // null, which the unrefs accept.
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(message);
        if (profile) {
            break;
        }
    }
    sd_bus_flush_close_unref(bus);
    return profile;
}

// ---- LinuxPowerSource

namespace {

// These paths and the names below are those readActivePowerProfile asks, so a watch hears the same
// services that a read consults.
constexpr const char* kProfilePaths[] = {"/org/freedesktop/UPower/PowerProfiles",
                                         "/net/hadess/PowerProfiles"};
constexpr const char* kProfileNames[] = {"org.freedesktop.UPower.PowerProfiles", "net.hadess.PowerProfiles"};

// One followed value: each time a look finds a reading that differs from the last one, the
// handler runs on its executor. Looks come from a timer, a socket or the bus.
template <class Value> struct Watched {
    std::function<Value()> read;
    std::shared_ptr<core::Executor> executor;
    PowerSource::Handler handler;
    std::atomic<bool> cancelled{false};
    std::mutex mutex; // guards last
    Value last{};

    // self is the shared pointer to this same object; the posted task holds it, so the state
    // outlives a watch dropped in between.
    void look(const std::shared_ptr<Watched>& self) {
        if (cancelled) {
            return;
        }
        // The read may block on files or the bus, so it runs outside the mutex, which covers only
        // the comparison and the store.
        Value now = read();
        {
            std::lock_guard lock(mutex);
            // Readings of AC, AC, Battery after a first AC lead to one handler call, at Battery.
            if (now == last) {
                return;
            }
            last = std::move(now);
        }
        // Cancellation is checked again when the task runs, because the watch may end while the
        // task waits in the queue.
        executor->post([self] {
            if (!self->cancelled) {
                self->handler();
            }
        });
    }
};

// Ends a watch: stops its timer, socket watch or bus connection, then drops the value's state.
class WatchObservation final : public PowerObservation {
public:
    // The flag must live inside the object that keep owns, since only a reference to it is stored.
    WatchObservation(std::atomic<bool>& cancelled, std::function<void()> stop, std::shared_ptr<void> keep)
        : cancelled_(cancelled), stop_(std::move(stop)), keep_(std::move(keep)) {}
    ~WatchObservation() override { cancel(); }
    void cancel() override {
        // The flag is set before the stop, so handlers already queued find it and do not run.
        cancelled_ = true;
        if (stop_) {
            // The function is taken out first, so a second cancel, such as the destructor's after
            // an explicit one, stops nothing twice. The member is cleared by hand because a
            // moved-from std::function has no defined content.
            auto stop = std::move(stop_);
            stop_ = nullptr;
            stop();
        }
    }

private:
    std::atomic<bool>& cancelled_; // inside the state kept alive by keep_
    std::function<void()> stop_;
    std::shared_ptr<void> keep_;
};

// The kernel's device events: a datagram per event, "ACTION@DEVPATH" then NUL-separated
// KEY=VALUE pairs. Only power-supply events matter here.
struct UeventSocket {
    int fd = -1;
    core::FdSource source;
    ~UeventSocket() {
        // The watch must end before the close: the system may give the same descriptor number to
        // another file at once.
        source.cancel();
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

int openUeventSocket() {
    // The socket must not block, because drainUevents reads until nothing is left.
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1; // the kernel's own broadcast
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when a datagram from the kernel (sender port 0) named a power supply; drains the socket.
bool drainUevents(int fd) {
    bool relevant = false;
    char buffer[8192];
    for (;;) {
        sockaddr_nl sender{};
        socklen_t length = sizeof sender;
        ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &length);
        // Normally this is the empty queue of a non-blocking socket; other receive errors end the
        // loop in the same way.
        if (n <= 0) {
            return relevant;
        }
        if (sender.nl_pid == 0 &&
            isPowerSupplyUevent(std::string_view(buffer, static_cast<std::size_t>(n)))) {
            // Reading goes on after a match, so a burst of events leads to one look instead of one
            // per datagram.
            relevant = true;
        }
    }
}

// A bus connection that hears the profile daemon's property changes and its coming and going.
struct ProfileBus {
    sd_bus* bus = nullptr;
    std::vector<sd_bus_slot*> slots;
    core::FdSource source;
    std::function<void()> onSignal;

    ~ProfileBus() {
        // The source goes first because it watches the bus's descriptor, then the slots, whose
        // callbacks hold a bare pointer to this object, and the connection last.
        source.cancel();
        for (auto* slot : slots) {
            sd_bus_slot_unref(slot);
        }
        if (bus) {
            sd_bus_flush_close_unref(bus);
        }
    }

    static int signalled(sd_bus_message*, void* userdata, sd_bus_error*) {
        static_cast<ProfileBus*>(userdata)->onSignal();
        // Returning 0 lets sd-bus offer the message to other matches as well.
        return 0;
    }

    void pump() {
        for (;;) {
            // One call handles at most one message. The loop must empty the queue, since messages
            // already read into the library no longer make the descriptor readable.
            int r = sd_bus_process(bus, nullptr);
            if (r <= 0) {
                return; // nothing more now, or the bus went away (no further signals)
            }
        }
    }
};

} // namespace

LinuxPowerSource::LinuxPowerSource(Options options) : options_(std::move(options)) {
    if (!options_.pollExecutor) {
        // One at a time: a bus connection must never be pumped from two threads at once.
        options_.pollExecutor = core::SerialExecutor::make("platform.system.power");
    }
}

std::shared_ptr<LinuxPowerSource> LinuxPowerSource::make(Options options) {
    // Shared ownership is required: the observe methods call weak_from_this, which gives an empty
    // pointer for an object no shared_ptr owns.
    return std::shared_ptr<LinuxPowerSource>(new LinuxPowerSource(std::move(options)));
}

std::optional<std::string> LinuxPowerSource::providingPowerSourceType() {
    auto entries = readPowerSupplies(options_.powerSupplyRoot);
    if (!entries) {
        return std::nullopt;
    }
    // The qualified name is needed, because inside the class the plain name finds this member and
    // not the free function.
    return system::providingPowerSourceType(*entries);
}

bool LinuxPowerSource::isLowPowerModeEnabled() {
    auto profile =
        options_.activeProfile ? options_.activeProfile() : readActivePowerProfile(options_.systemBusAddress);
    // A profile that could be read decides alone; the environment setting counts only when none
    // was found.
    if (profile) {
        return isLowPowerProfile(*profile);
    }
    return lowPowerModeSetting();
}

core::Executor& LinuxPowerSource::watchExecutor() const {
    return *options_.pollExecutor;
}

template <class Value>
std::unique_ptr<PowerObservation> LinuxPowerSource::poll(std::function<Value()> read,
                                                         std::shared_ptr<core::Executor> executor,
                                                         Handler handler) {
    if (!executor || !handler) {
        return nullptr;
    }
    auto state = std::make_shared<Watched<Value>>();
    state->read = std::move(read);
    state->executor = std::move(executor);
    state->handler = std::move(handler);
    // The first reading is the baseline, so the handler hears of later differences and not of the
    // starting value.
    state->last = state->read();
    core::Clock& clock = options_.clock ? *options_.clock : core::defaultClock();
    // The timer's task holds the state weakly, so a repeating timer does not keep a dropped watch
    // alive.
    std::weak_ptr<Watched<Value>> weak = state;
    auto timer = core::postRepeating(
        watchExecutor(), options_.pollInterval,
        [weak] {
            if (auto state = weak.lock()) {
                state->look(state);
            }
        },
        clock);
    // The reference is taken before the pointer is moved in the call below. It stays valid, as the
    // move passes on ownership and leaves the object in place.
    auto& cancelled = state->cancelled;
    return std::make_unique<WatchObservation>(
        cancelled, [timer] { timer.cancel(); }, std::move(state));
}

std::unique_ptr<PowerObservation>
LinuxPowerSource::observePowerSourceChanges(std::shared_ptr<core::Executor> executor, Handler handler) {
    // A watch does not keep the power source alive; once the source is gone, the value reads as
    // none.
    std::weak_ptr<LinuxPowerSource> weakSelf = weak_from_this();
    std::function<std::optional<std::string>()> read = [weakSelf]() -> std::optional<std::string> {
        auto self = weakSelf.lock();
        return self ? self->providingPowerSourceType() : std::nullopt;
    };
    // Kernel events describe the real folder only, so any other root, such as a folder made for a
    // test, is polled.
    const bool kernelFolder = options_.powerSupplyRoot == fs::path("/sys/class/power_supply");
    // A missing executor or handler also goes to poll, which answers with null.
    if (!kernelFolder || !executor || !handler) {
        return poll(std::move(read), std::move(executor), std::move(handler));
    }
    // The machine's own folder: the kernel announces every change of a supply.
    int fd = openUeventSocket();
    if (fd < 0) {
        return poll(std::move(read), std::move(executor), std::move(handler));
    }
    auto socket = std::make_shared<UeventSocket>();
    socket->fd = fd;
    auto state = std::make_shared<Watched<std::optional<std::string>>>();
    state->read = std::move(read);
    state->executor = std::move(executor);
    state->handler = std::move(handler);
    // The socket is already bound, so a change during this first read leaves a datagram waiting
    // and causes a look later.
    state->last = state->read();
    std::weak_ptr<Watched<std::optional<std::string>>> weak = state;
    try {
        // The callback captures the bare descriptor and not the socket object, which owns the
        // source and would otherwise be kept alive by its own callback. The number stays valid
        // because UeventSocket cancels the source before closing it.
        socket->source =
            core::FdSource(fd, core::FdEvents::readable, watchExecutor(), [weak, fd](core::FdEvents) {
                if (drainUevents(fd)) {
                    if (auto state = weak.lock()) {
                        state->look(state);
                    }
                }
            });
    } catch (const std::exception&) {
        // Executor and handler were moved into the state earlier, so the polling fallback takes
        // them from there.
        return poll(std::function<std::optional<std::string>()>(state->read), state->executor,
                    state->handler);
    }
    // The callback holds the state weakly, so this pair is what keeps the state and the socket
    // alive for the life of the observation.
    auto keep = std::make_shared<std::pair<decltype(state), decltype(socket)>>(state, socket);
    auto& cancelled = state->cancelled;
    return std::make_unique<WatchObservation>(
        cancelled, [socket] { socket->source.cancel(); }, std::move(keep));
}

std::unique_ptr<PowerObservation>
LinuxPowerSource::observeLowPowerModeChanges(std::shared_ptr<core::Executor> executor, Handler handler) {
    std::weak_ptr<LinuxPowerSource> weakSelf = weak_from_this();
    std::function<bool()> read = [weakSelf] {
        auto self = weakSelf.lock();
        return self ? self->isLowPowerModeEnabled() : false;
    };
    // A profile function supplied in the options sends no signal when its answer changes, so it
    // has to be polled.
    if (options_.activeProfile || !executor || !handler) {
        return poll(std::move(read), std::move(executor), std::move(handler));
    }
    // The daemon announces profile changes; its name changing hands (started, stopped) may change
    // the answer too. Without a bus the answer is the setting, which does not change while the
    // process runs.
    sd_bus* raw = openBus(options_.systemBusAddress);
    if (!raw) {
        return nullptr;
    }
    auto bus = std::make_shared<ProfileBus>();
    // From here the ProfileBus owns the connection, so the early returns below close it through
    // the destructor.
    bus->bus = raw;
    auto state = std::make_shared<Watched<bool>>();
    state->read = std::move(read);
    state->executor = std::move(executor);
    state->handler = std::move(handler);
    std::weak_ptr<Watched<bool>> weak = state;
    // Set before any match is added, because signalled calls it without testing whether it is
    // empty. The state is held weakly, so a signal after the watch has gone does nothing.
    bus->onSignal = [weak] {
        if (auto state = weak.lock()) {
            state->look(state);
        }
    };
    // After the first failure the remaining matches are skipped, and slots already obtained are
    // still released by the ProfileBus.
    bool matched = true;
    for (const char* path : kProfilePaths) {
        sd_bus_slot* slot = nullptr;
        matched = matched && sd_bus_match_signal(raw, &slot, nullptr, path, "org.freedesktop.DBus.Properties",
                                                 "PropertiesChanged", ProfileBus::signalled, bus.get()) >= 0;
        if (slot) {
            bus->slots.push_back(slot);
        }
    }
    for (const char* name : kProfileNames) {
        sd_bus_slot* slot = nullptr;
        // arg0 narrows the rule to this one name; otherwise every client joining or leaving the
        // bus would cause a look.
        const std::string rule = std::string("type='signal',sender='org.freedesktop.DBus',interface='org."
                                             "freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                                 name + "'";
        matched =
            matched && sd_bus_add_match(raw, &slot, rule.c_str(), ProfileBus::signalled, bus.get()) >= 0;
        if (slot) {
            bus->slots.push_back(slot);
        }
    }
    if (!matched) {
        return nullptr;
    }
    // Read after the matches are in place, so no change falls between the two.
    state->last = state->read();
    // The bus owns the source and the source its callback, so a strong pointer in the callback
    // would form a cycle.
    std::weak_ptr<ProfileBus> weakBus = bus;
    try {
        bus->source = core::FdSource(sd_bus_get_fd(raw), core::FdEvents::readable, watchExecutor(),
                                     [weakBus](core::FdEvents) {
                                         if (auto bus = weakBus.lock()) {
                                             bus->pump();
                                         }
                                     });
    } catch (const std::exception&) {
        return nullptr;
    }
    // Adding the matches waits for replies, and signals read meanwhile sit in the library's queue
    // without making the descriptor readable. One pump on the watch executor picks them up.
    watchExecutor().post([weakBus] {
        if (auto bus = weakBus.lock()) {
            bus->pump();
        }
    });
    auto keep = std::make_shared<std::pair<decltype(state), decltype(bus)>>(state, bus);
    auto& cancelled = state->cancelled;
    // Stopping ends only the descriptor watch; the connection closes when the last holder of the
    // bus lets go.
    return std::make_unique<WatchObservation>(
        cancelled, [bus] { bus->source.cancel(); }, std::move(keep));
}

// ---- FakePowerSource

struct FakePowerSource::Observer final {
    // True for an observer of the power source, false for one of low power mode; notify picks its
    // targets by it.
    bool forSource = true;
    std::shared_ptr<core::Executor> executor;
    Handler handler;
    std::atomic<bool> cancelled{false};
};

namespace {

class FakeObservation final : public PowerObservation {
public:
    FakeObservation(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~FakeObservation() override { cancel(); }
    void cancel() override {
        if (cancel_) {
            // Emptying the member first makes the cancel function run at most once, however often
            // cancel and the destructor are called.
            auto cancel = std::move(cancel_);
            cancel_ = nullptr;
            cancel();
        }
    }

private:
    std::function<void()> cancel_;
};

} // namespace

FakePowerSource::FakePowerSource(std::optional<std::string> providingType, bool lowPowerMode)
    : type_(std::move(providingType)), lowPowerMode_(lowPowerMode) {}

std::shared_ptr<FakePowerSource> FakePowerSource::make(std::optional<std::string> providingType,
                                                       bool lowPowerMode) {
    return std::shared_ptr<FakePowerSource>(new FakePowerSource(std::move(providingType), lowPowerMode));
}

void FakePowerSource::setProvidingPowerSourceType(std::optional<std::string> type) {
    {
        std::lock_guard lock(mutex_);
        type_ = std::move(type);
    }
    // notify takes mutex_ itself, so the block above has to release it first. Observers are told
    // even if the new value equals the old one, unlike a real watch.
    notify(true);
}

void FakePowerSource::setLowPowerModeEnabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        lowPowerMode_ = enabled;
    }
    notify(false);
}

void FakePowerSource::setCanObserve(bool canObserve) {
    // Affects later registrations only; observers already added keep getting calls.
    std::lock_guard lock(mutex_);
    canObserve_ = canObserve;
}

std::optional<std::string> FakePowerSource::providingPowerSourceType() {
    std::lock_guard lock(mutex_);
    // The counts let a test check how often the value was asked for.
    ++sourceReads_;
    return type_;
}

bool FakePowerSource::isLowPowerModeEnabled() {
    std::lock_guard lock(mutex_);
    ++lowPowerReads_;
    return lowPowerMode_;
}

std::unique_ptr<PowerObservation>
FakePowerSource::observePowerSourceChanges(std::shared_ptr<core::Executor> executor, Handler handler) {
    return add(true, std::move(executor), std::move(handler));
}

std::unique_ptr<PowerObservation>
FakePowerSource::observeLowPowerModeChanges(std::shared_ptr<core::Executor> executor, Handler handler) {
    return add(false, std::move(executor), std::move(handler));
}

std::unique_ptr<PowerObservation>
FakePowerSource::add(bool forSource, std::shared_ptr<core::Executor> executor, Handler handler) {
    std::lock_guard lock(mutex_);
    if (!canObserve_ || !executor || !handler) {
        return nullptr;
    }
    auto observer = std::make_shared<Observer>();
    observer->forSource = forSource;
    observer->executor = std::move(executor);
    observer->handler = std::move(handler);
    // The list holds the observer strongly, while the cancel function below holds both sides
    // weakly, so source and observation may be destroyed in either order.
    observers_.push_back(observer);
    std::weak_ptr<FakePowerSource> weakSelf = weak_from_this();
    std::weak_ptr<Observer> weakObserver = observer;
    return std::make_unique<FakeObservation>([weakSelf, weakObserver] {
        auto observer = weakObserver.lock();
        if (!observer) {
            return;
        }
        // The flag stops handlers already queued, and the erase then keeps later notifications
        // from reaching this observer.
        observer->cancelled = true;
        if (auto self = weakSelf.lock()) {
            std::lock_guard lock(self->mutex_);
            std::erase(self->observers_, observer);
        }
    });
}

void FakePowerSource::notify(bool forSource) {
    // Targets are copied under the lock and posted after it is released, so a handler run directly
    // by its executor can read this source or cancel without deadlock.
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& observer : observers_) {
            if (observer->forSource == forSource) {
                targets.push_back(observer);
            }
        }
    }
    for (const auto& observer : targets) {
        // The task shares ownership of the observer, which therefore survives removal from the
        // list until the task has run.
        observer->executor->post([observer] {
            if (!observer->cancelled) {
                observer->handler();
            }
        });
    }
}

std::size_t FakePowerSource::observerCount() const {
    std::lock_guard lock(mutex_);
    // A cancelled observer has left the list, so a test can see from this number that its watch
    // really ended.
    return observers_.size();
}

int FakePowerSource::sourceReadCount() const {
    std::lock_guard lock(mutex_);
    return sourceReads_;
}

int FakePowerSource::lowPowerReadCount() const {
    std::lock_guard lock(mutex_);
    return lowPowerReads_;
}

} // namespace platform::system
