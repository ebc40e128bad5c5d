/*
 * Turns signals from the system and session buses into one stream of SystemEvent values. connect()
 * opens each wanted bus, adds its matches, reads the starting lock and session states without
 * reporting them, and only then hooks the socket to the target executor. From there pump() runs
 * sd-bus, whose handlers update State, and State's setters send an event when a value changes. The
 * source owns State, the handlers use a raw pointer to it and the executor's callbacks a weak one.
 * No mutex guards it, so everything after connect() has to run on the target executor.
 */
#include "Platform/system/DBusSystemEvents.hpp"
#include "Platform/system/LoginManager.hpp"

#include "Platform/core/FdSource.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/SystemLog.hpp"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::system {

namespace {

// The limit holds for one blocking call, not for the whole of connect(): two screen savers that
// never reply can together hold it up for a second.
constexpr std::uint64_t kCallTimeoutMicroseconds = 500'000;

constexpr const char* kLogin = login::kService;
constexpr const char* kLoginPath = login::kManagerPath;
constexpr const char* kLoginManager = login::kManager;
constexpr const char* kLoginSession = login::kSession;
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kMutterDisplayConfig = "org.gnome.Mutter.DisplayConfig";
constexpr const char* kMutterDisplayConfigPath = "/org/gnome/Mutter/DisplayConfig";

struct ScreenSaverService {
    const char* name; // bus name and interface
    const char* path; // the object that answers GetActive
};
constexpr ScreenSaverService kScreenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"}};

// One bus connection, its signal matches and the watch on its socket.
struct Connection {
    sd_bus* bus = nullptr;
    std::vector<sd_bus_slot*> slots;
    core::FdSource source;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // The watch goes first, since closing the bus closes the descriptor it polls. Releasing the
    // slots removes the matches, and with them the raw State pointers the handlers were given.
    ~Connection() {
        source.cancel();
        for (auto* slot : slots)
            sd_bus_slot_unref(slot);
        if (bus)
            sd_bus_flush_close_unref(bus);
    }
};

// A new bus connection: at `address`, else the system or the session bus. Null when it fails.
sd_bus* openBus(bool system, const std::optional<std::string>& address) {
    sd_bus* bus = nullptr;
    int r = 0;
    if (!address) {
        r = system ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
    } else {
        r = sd_bus_new(&bus);
        if (r >= 0)
            r = sd_bus_set_address(bus, address->c_str());
        // A connection made with sd_bus_new() is a plain peer link until told otherwise; as a bus
        // client it says hello to the daemon and can use names and matches.
        if (r >= 0)
            r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0)
            r = sd_bus_start(bus);
    }
    // `bus` is set here only if a step after sd_bus_new() failed, and then it must be released.
    if (r < 0) {
        if (bus)
            sd_bus_unref(bus);
        return nullptr;
    }
    sd_bus_set_method_call_timeout(bus, kCallTimeoutMicroseconds);
    return bus;
}

// Walks the changed-properties dictionary of a PropertiesChanged signal (the message positioned
// at it), calling `visit(name, value)` for each boolean or 32-bit integer value (a boolean as 0 or
// 1); values of other types are skipped. Returns a negative errno when the message is malformed.
template <class Visit> int readChangedProperties(sd_bus_message* m, Visit visit) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0)
        return r;
    // Entering gives a positive number for each entry, 0 at the end of the array and a negative
    // errno on failure, so the check after the loop tells the last two apart.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* name = nullptr;
        char type = 0;
        const char* contents = nullptr;
        if ((r = sd_bus_message_read(m, "s", &name)) < 0 ||
            (r = sd_bus_message_peek_type(m, &type, &contents)) < 0)
            return r;
        // For a variant, peeking gives type 'v' and the signature of what is inside, such as "b"
        // for LockedHint, so the type is known before anything is read.
        const std::string_view signature = contents ? contents : "";
        if (type == 'v' && signature == "b") {
            // sd-bus writes a boolean into an int; a bool here would be overrun.
            int value = 0;
            if ((r = sd_bus_message_read(m, "v", "b", &value)) < 0)
                return r;
            visit(std::string(name), std::int64_t{value != 0});
        } else if (type == 'v' && signature == "i") {
            std::int32_t value = 0;
            if ((r = sd_bus_message_read(m, "v", "i", &value)) < 0)
                return r;
            visit(std::string(name), std::int64_t{value});
        } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
            // The value has to be consumed even when unwanted, because sd-bus refuses to leave an
            // entry that still has unread content.
            return r;
        }
        if ((r = sd_bus_message_exit_container(m)) < 0)
            return r;
    }
    if (r < 0)
        return r;
    return sd_bus_message_exit_container(m);
}

} // namespace

// Owns the connections whose handlers point back at it, so those raw pointers cannot outlive it.
// An empty optional means that nothing has been heard about that state yet.
struct DBusSystemEvents::State {
    core::Executor* target = nullptr;
    reactive::PassthroughSubject<SystemEvent> subject;
    std::unique_ptr<Connection> system;
    std::unique_ptr<Connection> session;
    std::string loginSessionPath;

    std::optional<bool> asleep;              // between PrepareForSleep(true) and (false)
    std::optional<bool> loginLocked;         // the login session's LockedHint
    std::map<std::string, bool> saverActive; // per screen saver service
    std::optional<bool> screenLocked;        // what was last reported
    std::optional<bool> screensAsleep;
    std::optional<bool> sessionActive;

    void send(SystemEvent event) { subject.send(event); }

    void setSleeping(bool sleeping) {
        // An empty `asleep` equals neither value, so the first signal is sent whichever it is;
        // after that, repeats are dropped.
        if (asleep == sleeping)
            return;
        asleep = sleeping;
        send(sleeping ? SystemEvent::willSleep : SystemEvent::didWake);
    }

    // The screen counts as locked while the login manager or any screen saver says so.
    void updateLocked(bool report) {
        bool locked = loginLocked.value_or(false);
        for (const auto& [name, active] : saverActive)
            locked = locked || active;
        // If the login manager reports a lock and a screen saver then does too, `locked` stays
        // true and the second report ends here. The unlock is sent only once both have gone back
        // to false.
        if (screenLocked == locked)
            return;
        const bool known = screenLocked.has_value();
        screenLocked = locked;
        // A first value of unlocked is recorded silently, as nothing is known to have changed; a
        // first value of locked is sent. With `report` false the value is only stored.
        if (report && (known || locked))
            send(locked ? SystemEvent::screenLocked : SystemEvent::screenUnlocked);
    }

    void setScreensAsleep(bool value, bool report) {
        if (screensAsleep == value)
            return;
        const bool known = screensAsleep.has_value();
        screensAsleep = value;
        // connect() does not ask for the power mode, so the first signal meets an empty value: 0
        // is only recorded, while 1 is sent as screensDidSleep.
        if (report && (known || value))
            send(value ? SystemEvent::screensDidSleep : SystemEvent::screensDidWake);
    }

    void setSessionActive(bool value, bool report) {
        if (sessionActive == value)
            return;
        const bool known = sessionActive.has_value();
        sessionActive = value;
        // Stricter than the two setters above: a first value is never sent, active or not, and
        // serves only as the base for later changes.
        if (report && known)
            send(value ? SystemEvent::sessionDidBecomeActive : SystemEvent::sessionDidResignActive);
    }
};

namespace {

using State = DBusSystemEvents::State;

int onPrepareForSleep(sd_bus_message* m, void* userdata, sd_bus_error*) {
    int start = 0;
    if (sd_bus_message_read(m, "b", &start) >= 0)
        static_cast<State*>(userdata)->setSleeping(start != 0);
    // Returning 0 lets sd-bus go on to other handlers for the same message. A message that could
    // not be read is ignored in the same way.
    return 0;
}

int onSessionProperties(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* state = static_cast<State*>(userdata);
    const char* interface = nullptr;
    // PropertiesChanged names the interface first, and one object can carry several, so changes to
    // the others are left out.
    if (sd_bus_message_read(m, "s", &interface) < 0 || std::strcmp(interface, kLoginSession) != 0)
        return 0;
    readChangedProperties(m, [&](const std::string& name, std::int64_t value) {
        if (name == "LockedHint") {
            state->loginLocked = value != 0;
            state->updateLocked(true);
        } else if (name == "Active") {
            state->setSessionActive(value != 0, true);
        }
    });
    return 0;
}

int onScreenSaverActive(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* state = static_cast<State*>(userdata);
    int active = 0;
    if (sd_bus_message_read(m, "b", &active) < 0)
        return 0;
    // The interface equals the service name that connect() uses as key for its GetActive answer,
    // so a signal replaces that answer instead of adding a second entry.
    state->saverActive[sd_bus_message_get_interface(m)] = active != 0;
    state->updateLocked(true);
    return 0;
}

int onDisplayConfigProperties(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* state = static_cast<State*>(userdata);
    const char* interface = nullptr;
    if (sd_bus_message_read(m, "s", &interface) < 0 || std::strcmp(interface, kMutterDisplayConfig) != 0)
        return 0;
    readChangedProperties(m, [&](const std::string& name, std::int64_t value) {
        if (name == "PowerSaveMode")
            state->setScreensAsleep(value != 0, true);
    });
    return 0;
}

bool addMatch(Connection& connection, const char* sender, const char* path, const char* interface,
              const char* member, sd_bus_message_handler_t handler, State* state) {
    sd_bus_slot* slot = nullptr;
    // A null `path` matches the signal from any object of the sender. The slot keeps the match in
    // place until the Connection is destroyed.
    if (sd_bus_match_signal(connection.bus, &slot, sender, path, interface, member, handler, state) < 0)
        return false;
    connection.slots.push_back(slot);
    return true;
}

// A screen saver's GetActive answer; none when no such service runs (it is never started for it).
std::optional<bool> screenSaverActive(sd_bus* bus, const ScreenSaverService& saver) {
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::optional<bool> result;
    int active = 0;
    // The chain stops at the first failing step and leaves `result` empty. The timeout of 0 in
    // sd_bus_call() selects the default that openBus() set on the bus.
    if (sd_bus_message_new_method_call(bus, &call, saver.name, saver.path, saver.name, "GetActive") >= 0 &&
        sd_bus_message_set_auto_start(call, 0) >= 0 && sd_bus_call(bus, call, 0, &error, &reply) >= 0 &&
        sd_bus_message_read(reply, "b", &active) >= 0)
        result = active != 0;
    // Runs on success and failure alike; the unref calls accept the null pointers left by a step
    // that was not reached.
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    return result;
}

// Dispatches everything the connection has read or can read now. A broken connection is dropped.
void pump(const std::weak_ptr<State>& weak, bool system) {
    // Holds State for the whole dispatch, so the `connection` reference stays valid even if a
    // subscriber drops the source meanwhile.
    auto state = weak.lock();
    if (!state)
        return;
    auto& connection = system ? state->system : state->session;
    if (!connection)
        return;
    for (;;) {
        // One call handles at most one message, hence the loop: a positive result means there may
        // be more, 0 that nothing is left for now.
        int r = sd_bus_process(connection->bus, nullptr);
        if (r < 0) {
            foundation::SystemLog("platform.system", "events")
                .log(foundation::LogType::error, std::string("Lost the ") + (system ? "system" : "session") +
                                                     " bus: " + std::strerror(-r));
            // Also cancels the watch on the socket. The other bus carries on, and hasSystemBus()
            // or hasSessionBus() reports the loss from now on.
            connection.reset();
            return;
        }
        if (r == 0)
            return;
        // A handler may have sent an event whose subscriber destroyed the source, and the
        // destructor clears both connections. Without this test the next round would use a null
        // connection.
        if (!(system ? state->system : state->session))
            return;
    }
}

void watch(const std::shared_ptr<State>& state, bool system) {
    auto& connection = system ? state->system : state->session;
    const int fd = sd_bus_get_fd(connection->bus);
    // The callback is stored inside State's own connection, so a strong pointer here would form a
    // cycle and State would never be freed.
    std::weak_ptr<State> weak = state;
    try {
        connection->source = core::FdSource(fd, core::FdEvents::readable, *state->target,
                                            [weak, system](core::FdEvents) { pump(weak, system); });
    } catch (const std::exception&) {
        // Without a watch no signal would ever be dispatched, so the bus is given up and counts as
        // not connected.
        connection.reset();
        return;
    }
    // Signals read while the set-up calls waited for their replies are already queued.
    state->target->post([weak, system] { pump(weak, system); });
}

} // namespace

std::shared_ptr<DBusSystemEvents> DBusSystemEvents::connect(Options options) {
    return connect(std::move(options), core::MainExecutor::shared());
}

std::shared_ptr<DBusSystemEvents> DBusSystemEvents::connect(Options options, core::Executor& target) {
    auto state = std::make_shared<State>();
    state->target = &target;
    State* raw = state.get();

    if (options.useSystemBus) {
        if (sd_bus* bus = openBus(true, options.systemBusAddress)) {
            auto connection = std::make_unique<Connection>();
            connection->bus = bus;
            bool ok = addMatch(*connection, kLogin, kLoginPath, kLoginManager, "PrepareForSleep",
                               onPrepareForSleep, raw);
            // A path in the options wins over the lookup. With neither, the bus is still used, for
            // the sleep signals alone.
            auto path = options.loginSessionPath ? options.loginSessionPath : login::findSession(bus);
            if (ok && path) {
                state->loginSessionPath = *path;
                ok = addMatch(*connection, kLogin, path->c_str(), kProperties, "PropertiesChanged",
                              onSessionProperties, raw);
                // Read after the match is in place, so no change falls between the two: if the
                // hint turns true just after false was read, the signal waits in the queue and
                // pump() reports the lock.
                state->loginLocked =
                    login::booleanProperty(bus, kLogin, path->c_str(), kLoginSession, "LockedHint");
                if (auto active = login::booleanProperty(bus, kLogin, path->c_str(), kLoginSession, "Active"))
                    state->setSessionActive(*active, false);
            }
            if (ok)
                state->system = std::move(connection);
        }
    }
    if (options.useSessionBus) {
        if (sd_bus* bus = openBus(false, options.sessionBusAddress)) {
            auto connection = std::make_unique<Connection>();
            connection->bus = bus;
            bool ok = true;
            // A match needs no running service, so both names are followed even when the desktop
            // provides just one of them.
            for (const auto& saver : kScreenSavers)
                ok = ok && addMatch(*connection, saver.name, nullptr, saver.name, "ActiveChanged",
                                    onScreenSaverActive, raw);
            ok = ok && addMatch(*connection, kMutterDisplayConfig, kMutterDisplayConfigPath, kProperties,
                                "PropertiesChanged", onDisplayConfigProperties, raw);
            // The session bus is kept only with its full set of matches; otherwise `connection`
            // closes it at the end of this block.
            if (ok) {
                for (const auto& saver : kScreenSavers)
                    if (auto active = screenSaverActive(bus, saver))
                        state->saverActive[saver.name] = *active;
                state->session = std::move(connection);
            }
        }
    }
    // When no source has answered, `screenLocked` stays empty and isScreenLocked() says unknown
    // instead of unlocked.
    if (state->loginLocked || !state->saverActive.empty())
        state->updateLocked(false);
    if (state->system)
        watch(state, true);
    if (state->session)
        watch(state, false);
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<DBusSystemEvents>(new DBusSystemEvents(std::move(state)));
}

DBusSystemEvents::DBusSystemEvents(std::shared_ptr<State> state) : state_(std::move(state)) {}

DBusSystemEvents::~DBusSystemEvents() {
    // A pump() in progress may still hold State, so the connections are closed here and not left
    // to State's own destruction.
    state_->system.reset();
    state_->session.reset();
}

reactive::AnyPublisher<SystemEvent> DBusSystemEvents::events() {
    return state_->subject.eraseToAnyPublisher();
}
bool DBusSystemEvents::isAvailable() const {
    // Can turn from true to false while running, since pump() drops a connection that breaks.
    return state_->system || state_->session;
}
std::optional<bool> DBusSystemEvents::isScreenLocked() const {
    return state_->screenLocked;
}
std::optional<bool> DBusSystemEvents::areScreensAsleep() const {
    return state_->screensAsleep;
}
bool DBusSystemEvents::hasSystemBus() const {
    return state_->system != nullptr;
}
bool DBusSystemEvents::hasSessionBus() const {
    return state_->session != nullptr;
}
std::string DBusSystemEvents::loginSessionPath() const {
    return state_->loginSessionPath;
}

} // namespace platform::system
