// Plays the desktop portal's Settings interface on a private message bus for the appearance
// tests. It owns org.freedesktop.portal.Desktop and answers Settings.Read the way the first
// version of the interface does (the value wrapped in a second variant; there is no ReadOne), and
// emits SettingChanged on command, one command per line of standard input:
//
//   scheme N                    "org.freedesktop.appearance" "color-scheme" is N (uint32)
//   accent R G B                "org.freedesktop.appearance" "accent-color" is (R, G, B)
//   contrast true|false         "org.gnome.desktop.a11y.interface" "high-contrast"
//   animations true|false       "org.gnome.desktop.interface" "enable-animations"
//   sync                        answers "ok" once everything before it is on the bus
//
// A key is unknown (the portal's NotFound error) until it is first set, except the colour
// scheme, which starts at 0. Usage: fake-portal ADDRESS. Prints "ready" once the name is owned.

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";

std::uint32_t scheme = 0;
std::optional<double> accent[3];
std::optional<bool> contrast;
std::optional<bool> animations;

// Appends the value of a key as a variant in a variant; false when the key is unknown.
bool appendValue(sd_bus_message* m, const std::string& space, const std::string& key) {
    if (space == "org.freedesktop.appearance" && key == "color-scheme") {
        sd_bus_message_open_container(m, 'v', "v");
        sd_bus_message_append(m, "v", "u", scheme);
    } else if (space == "org.freedesktop.appearance" && key == "accent-color" && accent[0]) {
        sd_bus_message_open_container(m, 'v', "v");
        sd_bus_message_open_container(m, 'v', "(ddd)");
        sd_bus_message_append(m, "(ddd)", *accent[0], *accent[1], *accent[2]);
        sd_bus_message_close_container(m);
    } else if (space == "org.gnome.desktop.a11y.interface" && key == "high-contrast" && contrast) {
        sd_bus_message_open_container(m, 'v', "v");
        sd_bus_message_append(m, "v", "b", static_cast<int>(*contrast));
    } else if (space == "org.gnome.desktop.interface" && key == "enable-animations" && animations) {
        sd_bus_message_open_container(m, 'v', "v");
        sd_bus_message_append(m, "v", "b", static_cast<int>(*animations));
    } else {
        return false;
    }
    sd_bus_message_close_container(m);
    return true;
}

int read(sd_bus_message* call, void*, sd_bus_error* error) {
    const char* space = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(call, "ss", &space, &key) < 0)
        return -EINVAL;
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(call, &reply);
    if (!appendValue(reply, space, key)) {
        sd_bus_message_unref(reply);
        return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound",
                                "Requested setting not found");
    }
    int r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

const sd_bus_vtable settingsVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Read", "ss", "v", read, 0),
    SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
    SD_BUS_VTABLE_END,
};

void emitChanged(sd_bus* bus, const char* space, const char* key,
                 const std::function<void(sd_bus_message*)>& value) {
    sd_bus_message* m = nullptr;
    sd_bus_message_new_signal(bus, &m, kPath, kSettings, "SettingChanged");
    sd_bus_message_append(m, "ss", space, key);
    value(m);
    sd_bus_send(bus, m, nullptr);
    sd_bus_message_unref(m);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: fake-portal ADDRESS\n";
        return 2;
    }
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, argv[1]) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        std::cerr << "fake-portal: cannot connect to " << argv[1] << "\n";
        return 2;
    }
    if (sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0) {
        std::cerr << "fake-portal: cannot own the portal's name\n";
        return 2;
    }
    sd_bus_add_object_vtable(bus, nullptr, kPath, kSettings, settingsVTable, nullptr);
    std::cout << "ready" << std::endl;

    std::string pending;
    for (;;) {
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0},
                         {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
        if (poll(fds, 2, 1000) < 0)
            return 1;
        if (!(fds[0].revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[512];
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            return 0;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::istringstream line(pending.substr(0, end));
            pending.erase(0, end + 1);
            std::string command;
            line >> command;
            if (command == "scheme") {
                line >> scheme;
                emitChanged(bus, "org.freedesktop.appearance", "color-scheme",
                            [](sd_bus_message* m) { sd_bus_message_append(m, "v", "u", scheme); });
            } else if (command == "accent") {
                double r = 0, g = 0, b = 0;
                line >> r >> g >> b;
                accent[0] = r;
                accent[1] = g;
                accent[2] = b;
                emitChanged(bus, "org.freedesktop.appearance", "accent-color", [&](sd_bus_message* m) {
                    sd_bus_message_open_container(m, 'v', "(ddd)");
                    sd_bus_message_append(m, "(ddd)", r, g, b);
                    sd_bus_message_close_container(m);
                });
            } else if (command == "contrast" || command == "animations") {
                std::string value;
                line >> value;
                const int on = value == "true";
                (command == "contrast" ? contrast : animations) = on != 0;
                emitChanged(bus,
                            command == "contrast" ? "org.gnome.desktop.a11y.interface"
                                                  : "org.gnome.desktop.interface",
                            command == "contrast" ? "high-contrast" : "enable-animations",
                            [on](sd_bus_message* m) { sd_bus_message_append(m, "v", "b", on); });
            } else if (command == "sync") {
                sd_bus_flush(bus);
                std::cout << "ok" << std::endl;
            }
        }
    }
}
