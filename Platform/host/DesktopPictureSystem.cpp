// The desktop picture set with the session's own setting: GSettings, xfconf, the Plasma shell or
// the root window's pixmap of a plain X session.
#include "Platform/host/DesktopPicture.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageSource.hpp"
#include "Platform/graphics/Resize.hpp"

#include <nlohmann/json.hpp>
#include <systemd/sd-bus.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::host {

namespace fs = std::filesystem;

namespace {

std::string lowercase(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative char values, which
    // bytes above 0x7f can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A missing name and an empty value give the same result, so callers treat unset and empty
// variables alike.
std::string valueOf(const std::map<std::string, std::string>& environment, const std::string& name) {
    auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

// The comparison is exact and the table is lower case, so the caller must lower the name first.
// The result none means "not known", which lets detection try the next name.
DesktopSession sessionNamed(const std::string& name) {
    static const std::pair<const char*, DesktopSession> names[] = {
        {"gnome", DesktopSession::gnome},
        {"gnome-classic", DesktopSession::gnome},
        {"gnome-flashback", DesktopSession::gnome},
        {"unity", DesktopSession::gnome},
        {"ubuntu", DesktopSession::gnome},
        {"pop", DesktopSession::gnome},
        {"budgie", DesktopSession::budgie},
        {"budgie-desktop", DesktopSession::budgie},
        {"x-cinnamon", DesktopSession::cinnamon},
        {"cinnamon", DesktopSession::cinnamon},
        {"mate", DesktopSession::mate},
        {"xfce", DesktopSession::xfce},
        {"kde", DesktopSession::kde},
    };
    for (const auto& [known, session] : names) {
        if (name == known) {
            return session;
        }
    }
    return DesktopSession::none;
}

// sd-bus objects released when they go.
struct BusDeleter {
    // Flushes queued messages before closing, so nothing already sent on the connection is
    // dropped.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusPointer = std::unique_ptr<sd_bus, BusDeleter>;
using MessagePointer = std::unique_ptr<sd_bus_message, MessageDeleter>;

// sd-bus reports failure as a negated errno value; zero and positive results are successes and
// pass through.
void check(int result, const std::string& what) {
    if (result < 0) {
        throw DesktopPictureError(what + ": " + std::strerror(-result));
    }
}

// A connection to the session bus at `address` (as DBUS_SESSION_BUS_ADDRESS writes it).
BusPointer openSessionBus(const std::string& address) {
    if (address.empty()) {
        throw DesktopPictureError(
            "No session bus to reach the desktop on (DBUS_SESSION_BUS_ADDRESS is unset).");
    }
    sd_bus* raw = nullptr;
    check(sd_bus_new(&raw), "Could not make a bus connection");
    // Takes ownership before the next checks, so a throw from one of them still releases the
    // connection.
    BusPointer bus(raw);
    check(sd_bus_set_address(raw, address.c_str()), "Could not use the session bus address");
    // Must come before the start: it makes the connection introduce itself to the bus daemon,
    // without which the daemon would not route method calls.
    check(sd_bus_set_bus_client(raw, 1), "Could not make a bus client");
    check(sd_bus_start(raw), "Could not connect to the session bus");
    return bus;
}

// Sends `call` and waits for the reply; a D-Bus error becomes a DesktopPictureError.
MessagePointer callMethod(sd_bus* bus, sd_bus_message* call, const std::string& what) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The timeout is in microseconds, so the calling thread blocks for at most about 5 seconds
    // waiting for the reply.
    int result = sd_bus_call(bus, call, 5'000'000, &error, &reply);
    if (result < 0) {
        // The text is copied into the string before the error is freed, because error.message
        // belongs to the error. Without a D-Bus message the errno text is used.
        std::string message = what + ": " + (error.message ? error.message : std::strerror(-result));
        sd_bus_error_free(&error);
        throw DesktopPictureError(message);
    }
    sd_bus_error_free(&error);
    return MessagePointer(reply);
}

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    // The 0 asks the server to create the atom if it does not exist yet, so the properties can be
    // set on a server where no setter has run.
    auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    // xcb replies are allocated with malloc, hence free as the deleter.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    if (!reply) {
        throw DesktopPictureError(std::string("The X server did not answer for the atom ") + name + ".");
    }
    return reply->atom;
}

// The pixmap a root window property names, or XCB_NONE.
xcb_pixmap_t rootPixmapProperty(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t property) {
    // The length counts 32-bit units, so 0, 1 reads the first four bytes: one pixmap id. The first
    // 0 leaves the property in place.
    auto cookie = xcb_get_property(connection, 0, root, property, XCB_ATOM_PIXMAP, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    // An absent property answers with type 0 and format 0, and one of another type answers with
    // its real type and no data, so both end as XCB_NONE.
    if (!reply || reply->type != XCB_ATOM_PIXMAP || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4) {
        return XCB_NONE;
    }
    xcb_pixmap_t pixmap;
    std::memcpy(&pixmap, xcb_get_property_value(reply.get()), sizeof pixmap);
    return pixmap;
}

// Needs the cookie of a "_checked" request; errors of unchecked ones go to the event queue
// instead. The check waits for the server, so a failure surfaces here and not at some later
// request.
void requireSuccess(xcb_connection_t* connection, xcb_void_cookie_t cookie, const char* what) {
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        int code = error->error_code;
        std::free(error);
        throw DesktopPictureError(std::string(what) + " (X error " + std::to_string(code) + ").");
    }
}

// The picture scaled to fill width x height, cropped evenly at the long edges, as 32-bit pixels
// in the X server's byte order for a little-endian depth-24 visual (blue, green, red, unused).
graphics::Image filling(const fs::path& file, int width, int height) {
    auto source = graphics::ImageSource::fromFile(file.string());
    if (!source.isValid()) {
        throw DesktopPictureError("The desktop picture " + file.string() + " is not an image.");
    }
    graphics::Image image;
    try {
        graphics::DecodeOptions options;
        // Orientation is applied while decoding, so the width and height used for scaling below
        // are those of the upright picture.
        options.applyOrientation = true;
        image = graphics::decodeImage(source, options);
    } catch (const std::exception& failure) {
        throw DesktopPictureError("The desktop picture " + file.string() +
                                  " cannot be decoded: " + failure.what());
    }
    // Also protects the divisions below from a zero width or height.
    if (image.isEmpty()) {
        throw DesktopPictureError("The desktop picture " + file.string() + " is empty.");
    }
    // The larger ratio makes the picture cover both sides. A 4000 x 3000 picture on a 1920 x 1080
    // screen has ratios 0.48 and 0.36; 0.48 gives 1920 x 1440, and the crop then removes 180 rows
    // at the top and 180 at the bottom.
    double scale = std::max(double(width) / image.width(), double(height) / image.height());
    // Rounding up and the lower bound keep floating-point error from leaving the scaled picture a
    // pixel short, which would put the crop outside it.
    int scaledWidth = std::max(width, int(std::ceil(image.width() * scale)));
    int scaledHeight = std::max(height, int(std::ceil(image.height() * scale)));
    graphics::Image scaled = graphics::resized(image, scaledWidth, scaledHeight);
    // An odd excess cannot be split evenly: of 5 spare columns, 2 go at the left and 3 at the
    // right.
    graphics::Image cropped =
        scaled.cropped(graphics::Rect((scaledWidth - width) / 2, (scaledHeight - height) / 2, width, height));
    return cropped.converted(graphics::PixelFormat::BGRA8);
}

} // namespace

// These names go into the messages that setThroughGSettings() returns. The return after the switch
// covers a value outside the enumeration.
std::string toString(DesktopSession session) {
    switch (session) {
    case DesktopSession::none:
        return "none";
    case DesktopSession::gnome:
        return "GNOME";
    case DesktopSession::budgie:
        return "Budgie";
    case DesktopSession::cinnamon:
        return "Cinnamon";
    case DesktopSession::mate:
        return "MATE";
    case DesktopSession::xfce:
        return "Xfce";
    case DesktopSession::kde:
        return "KDE Plasma";
    case DesktopSession::plainX:
        return "X session";
    }
    return "none";
}

DesktopSession detectDesktopSession(const std::map<std::string, std::string>& environment) {
    // A prefix test, because Qt allows options after the platform name, separated by a colon.
    if (lowercase(valueOf(environment, "QT_QPA_PLATFORM")).starts_with("offscreen")) {
        return DesktopSession::none;
    }
    std::string desktops = lowercase(valueOf(environment, "XDG_CURRENT_DESKTOP"));
    std::size_t start = 0;
    // Walks the colon-separated names. "Foo:KDE" is lowered to "foo:kde"; "foo" is unknown, start
    // moves to 4, and "kde" gives the KDE session. After the last name start is one past the size,
    // which ends the loop. An unset variable makes one pass with an empty name, which matches
    // nothing.
    while (start <= desktops.size()) {
        auto end = desktops.find(':', start);
        if (end == std::string::npos) {
            end = desktops.size();
        }
        if (auto session = sessionNamed(desktops.substr(start, end - start));
            session != DesktopSession::none) {
            return session;
        }
        start = end + 1;
    }
    // A Wayland session usually sets DISPLAY as well, for its X compatibility server, whose root
    // window is not what the user sees; so WAYLAND_DISPLAY rules this case out.
    if (!valueOf(environment, "DISPLAY").empty() && valueOf(environment, "WAYLAND_DISPLAY").empty()) {
        return DesktopSession::plainX;
    }
    return DesktopSession::none;
}

DesktopSession detectDesktopSession() {
    return detectDesktopSession(foundation::Process::currentEnvironment());
}

SystemDesktopPicture::SystemDesktopPicture(DesktopSession session,
                                           std::map<std::string, std::string> environment,
                                           fs::path recordFile)
    : SimulatedDesktopPicture(std::move(recordFile)), session_(session),
      environment_(std::move(environment)) {}

// A non-empty map given to the constructor replaces the process environment completely: a name
// missing from it reads as empty and does not fall back to getenv.
std::string SystemDesktopPicture::variable(const std::string& name) const {
    if (!environment_.empty()) {
        return valueOf(environment_, name);
    }
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

std::string SystemDesktopPicture::setDesktopImage(const fs::path& image, const std::string& displayUUID) {
    // The base class checks the image and the UUID and writes the record first. If it throws, the
    // desktop is not touched; if the desktop step throws, the record stays.
    auto recorded = SimulatedDesktopPicture::setDesktopImage(image, displayUUID);
    switch (session_) {
    // These four share one tool and differ in schema and keys, which setThroughGSettings() selects
    // from session_.
    case DesktopSession::gnome:
    case DesktopSession::budgie:
    case DesktopSession::cinnamon:
    case DesktopSession::mate:
        return setThroughGSettings(image);
    case DesktopSession::xfce:
        return setThroughXfconf(image);
    case DesktopSession::kde:
        return setThroughPlasma(image);
    case DesktopSession::plainX:
        return setRootPixmap(image);
    // With no desktop to change, the record is the whole result and its message is returned.
    case DesktopSession::none:
        break;
    }
    return recorded;
}

std::string SystemDesktopPicture::gvariantString(const std::string& text) {
    std::string out = "'";
    for (unsigned char c : text) {
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7f) {
            // The escape is six characters and a terminator, so 8 bytes are enough for a single
            // byte value.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "'";
}

// JSON escaping covers quotes and backslashes, so a URL cannot end the literal early and become
// script code.
std::string SystemDesktopPicture::plasmaScript(const std::string& fileURL) {
    // The URL goes in as a JSON string literal (ASCII only), which is a JavaScript string literal.
    const std::string literal = nlohmann::json(fileURL).dump(-1, ' ', true);
    // In the script the order matters: writeConfig writes to the group selected by
    // currentConfigGroup, and that group belongs to the plugin chosen one line above it.
    return "var all = desktops();\n"
           "for (var i = 0; i < all.length; i++) {\n"
           "    var d = all[i];\n"
           "    d.wallpaperPlugin = \"org.kde.image\";\n"
           "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
           "    d.writeConfig(\"Image\", " +
           literal +
           ");\n"
           "    d.writeConfig(\"FillMode\", 2);\n"
           "}\n";
}

// Chooses the schema and keys for the session, then runs the tool once for each key, in order. The
// first refusal of a required key throws and leaves the keys already set as they are.
std::string SystemDesktopPicture::setThroughGSettings(const fs::path& image) {
    std::string schema;
    std::vector<std::pair<std::string, std::string>> keys; // key, GVariant text
    std::vector<std::string> optionalKeys;                 // keys older versions lack
    const std::string uri = gvariantString(foundation::URL::fileURL(image).absoluteString());
    switch (session_) {
    case DesktopSession::cinnamon:
        schema = "org.cinnamon.desktop.background";
        keys = {{"picture-uri", uri}, {"picture-options", "'zoom'"}};
        break;
    case DesktopSession::mate:
        schema = "org.mate.background";
        // This schema's key takes a plain file path, unlike the URI keys of the other branches, so
        // the URL form is not used here.
        keys = {{"picture-filename", gvariantString(image.string())}, {"picture-options", "'zoom'"}};
        break;
    // Reached for GNOME and Budgie, since setDesktopImage() sends only the four GSettings sessions
    // here.
    default:
        schema = "org.gnome.desktop.background";
        keys = {{"picture-uri", uri}, {"picture-uri-dark", uri}, {"picture-options", "'zoom'"}};
        // On a schema without the dark variant the tool fails for this key; listing it here lets
        // the loop go on to picture-options.
        optionalKeys = {"picture-uri-dark"};
        break;
    }
    std::string tool = variable("MARIVOLT_GSETTINGS");
    if (tool.empty()) {
        tool = "/usr/bin/gsettings";
    }
    for (const auto& [key, value] : keys) {
        foundation::Process::Configuration configuration;
        configuration.executable = tool;
        configuration.arguments = {"set", schema, key, value};
        // Hands a given session environment to the tool as well, so that it acts on the same
        // session that variable() reads from.
        if (!environment_.empty()) {
            configuration.environment = environment_;
        }
        foundation::Process::Result result;
        try {
            result = foundation::Process::run(configuration);
        } catch (const std::exception& failure) {
            throw DesktopPictureError("The GSettings tool " + tool + " could not start: " + failure.what());
        }
        if (!result.termination.succeeded()) {
            if (std::find(optionalKeys.begin(), optionalKeys.end(), key) != optionalKeys.end()) {
                continue;
            }
            std::string reason = result.error;
            // Trims the line end that the tool prints, so the reason fits into a one-line message.
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) {
                reason.pop_back();
            }
            throw DesktopPictureError("GSettings refused " + schema + " " + key + ": " + reason);
        }
    }
    // Each branch of the switch fills keys, so front() is valid here.
    return "set for " + toString(session_) + " through GSettings (" + schema + " " + keys.front().first + ")";
}

// Asks xfconf for the properties under /backdrop, keeps those that hold a picture path, and sets
// the picture and its style on each. Writing to existing properties is what reaches the monitors
// and workspaces the desktop really uses, whose names cannot be derived from the display UUID.
std::string SystemDesktopPicture::setThroughXfconf(const fs::path& image) {
    auto bus = openSessionBus(variable("DBUS_SESSION_BUS_ADDRESS"));
    const char* service = "org.xfce.Xfconf";
    const char* path = "/org/xfce/Xfconf";
    const char* interface = "org.xfce.Xfconf";
    const char* channel = "xfce4-desktop";

    // Every monitor's and workspace's picture property the desktop has written so far.
    std::vector<std::string> properties;
    {
        sd_bus_message* raw = nullptr;
        check(sd_bus_message_new_method_call(bus.get(), &raw, service, path, interface, "GetAllProperties"),
              "Could not make the xfconf call");
        MessagePointer call(raw);
        check(sd_bus_message_append(raw, "ss", channel, "/backdrop"), "Could not make the xfconf call");
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* replyRaw = nullptr;
        // Calls the bus directly instead of through callMethod(), because the error's name is
        // needed to tell "nothing there yet" from a real failure.
        int result = sd_bus_call(bus.get(), raw, 5'000'000, &error, &replyRaw);
        // Stays null when the call fails, so the parsing below is skipped and the list remains
        // empty.
        MessagePointer reply(replyRaw);
        // A desktop that has not written a picture yet has no such channel or property.
        const std::string errorName = error.name ? error.name : "";
        // Matches names such as org.xfce.Xfconf.Error.ChannelNotFound and
        // org.xfce.Xfconf.Error.PropertyNotFound, which lead to the default property further down.
        bool missing =
            result < 0 && errorName.starts_with("org.xfce.Xfconf.Error.") && errorName.ends_with("NotFound");
        std::string message = error.message ? error.message : (result < 0 ? std::strerror(-result) : "");
        sd_bus_error_free(&error);
        if (result < 0 && !missing) {
            throw DesktopPictureError("xfconf did not list the desktop's pictures: " + message);
        }
        if (reply) {
            // The answer is an array of dictionary entries, each a property name and a variant.
            // Entering a container returns 0 at the end of the array, which ends the loop.
            check(sd_bus_message_enter_container(replyRaw, 'a', "{sv}"), "Unexpected xfconf answer");
            while (sd_bus_message_enter_container(replyRaw, 'e', "sv") > 0) {
                const char* name = nullptr;
                check(sd_bus_message_read(replyRaw, "s", &name), "Unexpected xfconf answer");
                // Copied because the name points into the reply, which is released at the end of
                // this block while the list lives on.
                std::string property = name ? name : "";
                // The value is not needed, but an entry must be read or skipped completely before
                // its container can be left.
                check(sd_bus_message_skip(replyRaw, "v"), "Unexpected xfconf answer");
                check(sd_bus_message_exit_container(replyRaw), "Unexpected xfconf answer");
                // "/last-image" has 11 characters, so a name made of nothing else is not accepted.
                if (property.size() > 11 && property.ends_with("/last-image")) {
                    properties.push_back(property);
                }
            }
            sd_bus_message_exit_container(replyRaw);
        }
    }
    // With nothing listed, one property for the first screen, monitor and workspace is set, so the
    // call still leaves a picture for the desktop to find.
    if (properties.empty()) {
        properties.push_back("/backdrop/screen0/monitor0/workspace0/last-image");
    }
    // Sends one SetProperty call with the value wrapped in a variant. What value points to must
    // match type: for 's' it is the string's characters, for 'i' an int32_t. A mismatch would not
    // be noticed by the compiler, as the parameter is a void pointer.
    auto set = [&](const std::string& property, char type, const void* value) {
        sd_bus_message* raw = nullptr;
        check(sd_bus_message_new_method_call(bus.get(), &raw, service, path, interface, "SetProperty"),
              "Could not make the xfconf call");
        MessagePointer call(raw);
        check(sd_bus_message_append(raw, "ss", channel, property.c_str()), "Could not make the xfconf call");
        // The container signature is a C string, so the type letter needs a terminating zero.
        const char signature[2] = {type, 0};
        check(sd_bus_message_open_container(raw, 'v', signature), "Could not make the xfconf call");
        check(sd_bus_message_append_basic(raw, type, value), "Could not make the xfconf call");
        check(sd_bus_message_close_container(raw), "Could not make the xfconf call");
        // The reply is released at once; what counts is that a refusal throws, which stops the
        // loop over the remaining properties.
        callMethod(bus.get(), raw, "xfconf refused " + property);
    };
    const std::string file = image.string();
    // A 32-bit integer because it is sent by address as type 'i'.
    const std::int32_t zoomed = 5;
    // The style sits beside the picture: removing the 10 characters of "last-image" from
    // "/backdrop/screen0/monitor0/workspace0/last-image" keeps the final slash, and adding
    // "image-style" names its neighbour.
    for (const auto& property : properties) {
        set(property, 's', file.c_str());
        set(property.substr(0, property.size() - std::strlen("last-image")) + "image-style", 'i', &zoomed);
    }
    return "set for Xfce through xfconf (" + std::to_string(properties.size()) + " picture properties of " +
           channel + ")";
}

// One call is enough, because the script itself loops over the desktops inside the shell. Success
// means that the shell answered without a D-Bus error.
std::string SystemDesktopPicture::setThroughPlasma(const fs::path& image) {
    auto bus = openSessionBus(variable("DBUS_SESSION_BUS_ADDRESS"));
    sd_bus_message* raw = nullptr;
    check(sd_bus_message_new_method_call(bus.get(), &raw, "org.kde.plasmashell", "/PlasmaShell",
                                         "org.kde.PlasmaShell", "evaluateScript"),
          "Could not make the Plasma shell call");
    MessagePointer call(raw);
    const std::string script = plasmaScript(foundation::URL::fileURL(image).absoluteString());
    check(sd_bus_message_append(raw, "s", script.c_str()), "Could not make the Plasma shell call");
    callMethod(bus.get(), raw, "The Plasma shell refused the desktop picture");
    return "set for KDE Plasma through the Plasma shell's scripting interface";
}

// Decodes and scales the picture, uploads it into a new pixmap, makes that the root window's
// background and lets the pixmap stay on the server after disconnecting. The connection is private
// to this call, so the retained pixmap belongs to a client of its own, and a later call can free
// it without touching this process's other X connections.
std::string SystemDesktopPicture::setRootPixmap(const fs::path& image) {
    const std::string display = variable("DISPLAY");
    if (display.empty()) {
        throw DesktopPictureError("No X display to set the root window's picture on.");
    }
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection(
        xcb_connect(display.c_str(), &screenNumber));
    // xcb_connect returns an object even when it fails, so failure must be asked for, and the
    // object is disconnected in both cases.
    if (xcb_connection_has_error(connection.get())) {
        throw DesktopPictureError("Could not connect to the X display " + display + ".");
    }
    xcb_connection_t* c = connection.get();
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen named in the display text: ":0.1" gives screenNumber 1 and one step. The
    // test of rem stops at the last screen.
    for (int i = 0; i < screenNumber && roots.rem; ++i) {
        xcb_screen_next(&roots);
    }
    xcb_screen_t* screen = roots.data;
    if (!screen) {
        throw DesktopPictureError("The X display " + display + " has no screen.");
    }
    // The pixel data prepared below takes four bytes a pixel, so other depths are refused before
    // anything is created.
    if (screen->root_depth != 24 && screen->root_depth != 32) {
        throw DesktopPictureError("The root window's depth " + std::to_string(screen->root_depth) +
                                  " is not supported.");
    }
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    // Done before the first server resource is made, so a picture that cannot be decoded leaves
    // the X session unchanged.
    graphics::Image pixels = filling(image, width, height);

    xcb_pixmap_t pixmap = xcb_generate_id(c);
    // Checked, because a pixmap of the whole root's size can fail for lack of server memory, and
    // the uploads below depend on it.
    requireSuccess(c,
                   xcb_create_pixmap_checked(c, screen->root_depth, pixmap, screen->root,
                                             std::uint16_t(width), std::uint16_t(height)),
                   "Could not make the root window's pixmap");
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // The picture in bands that fit one request each.
    const std::size_t rowBytes = std::size_t(width) * 4;
    // The server's limit is given in units of four bytes. The 64 bytes taken off leave room for
    // the request's header.
    const std::size_t maximum = std::size_t(xcb_get_maximum_request_length(c)) * 4;
    // For a limit of 65535 units, 262140 bytes, and a width of 1920, a row is 7680 bytes and a
    // band holds 34 rows; a height of 1080 then takes 32 requests, the last with 26 rows. The
    // lower bound of 1 keeps the loop advancing.
    const int band = std::max<int>(1, int((maximum - 64) / rowBytes));
    for (int y = 0; y < height; y += band) {
        int rows = std::min(band, height - y);
        std::vector<std::uint8_t> data(rowBytes * std::size_t(rows));
        for (int r = 0; r < rows; ++r) {
            // Copies row by row so that the request holds tightly packed rows, whatever spacing
            // the image keeps between its own.
            std::memcpy(data.data() + std::size_t(r) * rowBytes, pixels.row(y + r), rowBytes);
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(width), std::uint16_t(rows), 0,
                      std::int16_t(y), 0, screen->root_depth, std::uint32_t(data.size()), data.data());
    }
    // Freed explicitly, because resources left on this connection would be retained along with the
    // pixmap.
    xcb_free_gc(c, gc);

    // The conventions of root-pixmap setters: a previous pixmap that both properties name was left
    // behind by a setter like this one, and its resources are freed with its retained client.
    const xcb_atom_t rootPixmapAtom = internAtom(c, "_XROOTPMAP_ID");
    const xcb_atom_t setRootAtom = internAtom(c, "ESETROOT_PMAP_ID");
    // Both old ids are read before the properties are overwritten, since afterwards nothing would
    // name the earlier pixmap.
    xcb_pixmap_t previousRoot = rootPixmapProperty(c, screen->root, rootPixmapAtom);
    xcb_pixmap_t previousSet = rootPixmapProperty(c, screen->root, setRootAtom);
    // Other clients are held off while the old pixmap goes and both properties change, so none of
    // them sees the two disagree or name a freed pixmap.
    xcb_grab_server(c);
    // Killing a client frees all its resources, so it is done only when both properties agree. An
    // id named by just one of them may belong to a running program that would be disconnected.
    if (previousSet != XCB_NONE && previousSet == previousRoot) {
        xcb_kill_client(c, previousSet);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, rootPixmapAtom, XCB_ATOM_PIXMAP, 32, 1,
                        &pixmap);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, setRootAtom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    const std::uint32_t background[] = {pixmap};
    // Changing the background does not repaint by itself; the clear that follows does, and its
    // zero width and height stand for the whole window.
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, background);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    xcb_ungrab_server(c);
    // The pixmap outlives this connection: it stays until the next setter frees it.
    requireSuccess(c, xcb_set_close_down_mode_checked(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT),
                   "Could not keep the root window's pixmap");
    // The checked close-down request above waited for the server, which handles a connection's
    // requests in order, so the earlier ones have been processed too before the connection closes
    // on return.
    return "set for the X session as the root window's pixmap (_XROOTPMAP_ID, " + std::to_string(width) +
           " x " + std::to_string(height) + ")";
}

} // namespace platform::host
