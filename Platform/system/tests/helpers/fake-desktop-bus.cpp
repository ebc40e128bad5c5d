// Plays the desktop's services on a private message bus for the system event tests: the login
// manager (its Manager with GetSessionByPID / GetSession, and one Session with the LockedHint and
// Active properties), the screen savers and the display configuration service. It owns their bus
// names and emits their signals on command, one command per line of standard input:
//
//   sleep true|false            Manager.PrepareForSleep
//   locked true|false           the session's LockedHint changes (PropertiesChanged)
//   active true|false           the session's Active changes
//   saver NAME true|false       NAME.ActiveChanged (org.freedesktop.ScreenSaver, org.gnome.ScreenSaver);
//                               GetActive answers the last state
//   power-save N                the display configuration's PowerSaveMode changes
//   spoof-sleep true|false      PrepareForSleep from a connection that owns no name
//   sync                        answers "ok" once everything before it is on the bus
//
// Usage: fake-desktop-bus ADDRESS [SESSION-PATH]. Prints "ready" once the names are owned.

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string sessionPath = "/org/freedesktop/login1/session/_31";
int lockedHint = 0;
int sessionActive = 1;
int saverActive[2] = {0, 0}; // org.freedesktop.ScreenSaver, org.gnome.ScreenSaver

sd_bus* connectTo(const char* address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        std::cerr << "fake-desktop-bus: cannot connect to " << address << "\n";
        std::exit(2);
    }
    return bus;
}

int getSession(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "o", sessionPath.c_str());
}

int getBool(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
            sd_bus_error*) {
    int value = std::strcmp(property, "LockedHint") == 0 ? lockedHint : sessionActive;
    return sd_bus_message_append(reply, "b", value);
}

int getActive(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "b", *static_cast<int*>(userdata));
}

const sd_bus_vtable saverVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetActive", "", "b", getActive, 0),
    SD_BUS_SIGNAL("ActiveChanged", "b", 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable managerVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetSessionByPID", "u", "o", getSession, 0),
    SD_BUS_METHOD("GetSession", "s", "o", getSession, 0),
    SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
    SD_BUS_VTABLE_END,
};

int getId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // The login manager's session id: the last part of the object path, unescaped ("_31" is "1").
    return sd_bus_message_append(reply, "s", "1");
}

const sd_bus_vtable sessionVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Id", "s", getId, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("LockedHint", "b", getBool, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Active", "b", getBool, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

void emitChanged(sd_bus* bus, const char* path, const char* interface, const char* name, const char* type,
                 long value) {
    sd_bus_message* m = nullptr;
    sd_bus_message_new_signal(bus, &m, path, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    sd_bus_message_append(m, "s", interface);
    sd_bus_message_open_container(m, 'a', "{sv}");
    // An unrelated property first in the same change: it must be skipped to reach the value.
    sd_bus_message_open_container(m, 'e', "sv");
    sd_bus_message_append(m, "s", "Name");
    sd_bus_message_append(m, "v", "s", "seat0");
    sd_bus_message_close_container(m);
    sd_bus_message_open_container(m, 'e', "sv");
    sd_bus_message_append(m, "s", name);
    if (type[0] == 'b')
        sd_bus_message_append(m, "v", "b", static_cast<int>(value));
    else
        sd_bus_message_append(m, "v", "i", static_cast<std::int32_t>(value));
    sd_bus_message_close_container(m);
    sd_bus_message_close_container(m);
    sd_bus_message_append(m, "as", 0);
    sd_bus_send(bus, m, nullptr);
    sd_bus_message_unref(m);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: fake-desktop-bus ADDRESS [SESSION-PATH]\n";
        return 2;
    }
    if (argc > 2)
        sessionPath = argv[2];
    sd_bus* bus = connectTo(argv[1]);
    sd_bus* stranger = connectTo(argv[1]);
    for (const char* name : {"org.freedesktop.login1", "org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver",
                             "org.gnome.Mutter.DisplayConfig"}) {
        if (sd_bus_request_name(bus, name, 0) < 0) {
            std::cerr << "fake-desktop-bus: cannot own " << name << "\n";
            return 2;
        }
    }
    sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                             managerVTable, nullptr);
    sd_bus_add_object_vtable(bus, nullptr, sessionPath.c_str(), "org.freedesktop.login1.Session",
                             sessionVTable, nullptr);
    sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                             saverVTable, &saverActive[0]);
    sd_bus_add_object_vtable(bus, nullptr, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", saverVTable,
                             &saverActive[1]);
    std::cout << "ready" << std::endl;

    std::string pending;
    for (;;) {
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        while (sd_bus_process(stranger, nullptr) > 0) {
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0},
                         {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
        if (poll(fds, 2, 1000) < 0)
            return 1;
        if (!(fds[0].revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[512];
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            return 0;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::istringstream line(pending.substr(0, end));
            pending.erase(0, end + 1);
            std::string command, a, b;
            line >> command >> a >> b;
            const bool on = a == "true";
            if (command == "sleep") {
                sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                   "PrepareForSleep", "b", on);
            } else if (command == "spoof-sleep") {
                sd_bus_emit_signal(stranger, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                   "PrepareForSleep", "b", on);
                sd_bus_flush(stranger);
            } else if (command == "locked") {
                lockedHint = on;
                emitChanged(bus, sessionPath.c_str(), "org.freedesktop.login1.Session", "LockedHint", "b",
                            on);
            } else if (command == "active") {
                sessionActive = on;
                emitChanged(bus, sessionPath.c_str(), "org.freedesktop.login1.Session", "Active", "b", on);
            } else if (command == "saver") {
                saverActive[a == "org.gnome.ScreenSaver" ? 1 : 0] = b == "true";
                const std::string path =
                    a == "org.gnome.ScreenSaver" ? "/org/gnome/ScreenSaver" : "/ScreenSaver";
                sd_bus_emit_signal(bus, path.c_str(), a.c_str(), "ActiveChanged", "b", b == "true");
            } else if (command == "power-save") {
                emitChanged(bus, "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig",
                            "PowerSaveMode", "i", std::stol(a));
            } else if (command == "sync") {
                sd_bus_flush(bus);
                std::cout << "ok" << std::endl;
            }
        }
    }
}
