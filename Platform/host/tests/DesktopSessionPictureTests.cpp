// The desktop picture set in a real session: on a private X server (the root window's pixmap read
// back), and through GSettings and xfconf on a private session bus with folders of the test's own,
// so the user's own desktop is never touched.
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/host/DesktopPicture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <systemd/sd-bus.h>
#include <xcb/xcb.h>

#include <atomic>
#include <mutex>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <cerrno>

using namespace platform::host;
using platform::foundation::Process;
namespace fs = std::filesystem;
namespace graphics = platform::graphics;
using namespace std::chrono_literals;

namespace {

// Left part red, right part blue.
fs::path writeHalves(const fs::path& file, int width, int height, int redColumns) {
    // Columns 0 to redColumns - 1 are red: with 100 of 400, column 99 is red and column 100 blue.
    // Passing the full width gives an all-red picture. The hard edge lets a test tell from single
    // pixels how the picture was scaled and cropped.
    graphics::Image image(width, height, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(
                x, y, x < redColumns ? graphics::Rgba8{255, 0, 0, 255} : graphics::Rgba8{0, 0, 255, 255});
    auto bytes = graphics::encodePNG(image);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
}

TEST(DesktopSessionDetection, TheFirstKnownDesktopOfTheListElseThePlainXSession) {
    // The desktop variable is a list separated by colons, and the first known name wins:
    // "ubuntu:GNOME" skips "ubuntu", while "Budgie:GNOME" stops at Budgie. Case does not matter,
    // as "Hyprland:kde" shows. Without a known name, a DISPLAY means a plain X session unless a
    // Wayland display is set as well. An offscreen Qt platform, with or without options after its
    // colon, overrides all of this and gives none.
    struct Case {
        std::map<std::string, std::string> environment;
        DesktopSession session;
    } cases[] = {
        {{{"XDG_CURRENT_DESKTOP", "GNOME"}, {"DISPLAY", ":0"}}, DesktopSession::gnome},
        {{{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, DesktopSession::gnome},
        {{{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}}, DesktopSession::budgie},
        {{{"XDG_CURRENT_DESKTOP", "X-Cinnamon"}}, DesktopSession::cinnamon},
        {{{"XDG_CURRENT_DESKTOP", "MATE"}}, DesktopSession::mate},
        {{{"XDG_CURRENT_DESKTOP", "XFCE"}}, DesktopSession::xfce},
        {{{"XDG_CURRENT_DESKTOP", "KDE"}}, DesktopSession::kde},
        {{{"XDG_CURRENT_DESKTOP", "Hyprland:kde"}}, DesktopSession::kde},
        {{{"XDG_CURRENT_DESKTOP", "i3"}, {"DISPLAY", ":1"}}, DesktopSession::plainX},
        {{{"DISPLAY", ":1"}}, DesktopSession::plainX},
        {{{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}}, DesktopSession::none},
        {{{"XDG_CURRENT_DESKTOP", "sway"}}, DesktopSession::none},
        {{{"XDG_CURRENT_DESKTOP", "GNOME"}, {"QT_QPA_PLATFORM", "offscreen"}}, DesktopSession::none},
        {{{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "offscreen:configfile=/tmp/s.json"}}, DesktopSession::none},
        {{{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "xcb"}}, DesktopSession::plainX},
        {{}, DesktopSession::none},
    };
    for (const auto& c : cases) {
        // The environment is spelled out so that a failure tells which case it was.
        std::string text;
        for (const auto& [key, value] : c.environment)
            text += key + "=" + value + " ";
        EXPECT_EQ(detectDesktopSession(c.environment), c.session) << text;
    }
}

TEST(DesktopSessionTexts, PathsReachTheToolsAndScriptsAsLiteralsOnly) {
    EXPECT_EQ(SystemDesktopPicture::gvariantString("file:///a/b.png"), "'file:///a/b.png'");
    EXPECT_EQ(SystemDesktopPicture::gvariantString("it's \\ here\n"), "'it\\'s \\\\ here\\u000a'");

    // The URL holds both kinds of quotes, a backslash, a letter outside ASCII and U+2028, a line
    // separator that older JavaScript does not allow inside a string literal.
    const std::string url = "file:///home/u/it's \"quoted\"\\ \u00e9\u2028.png";
    const std::string script = SystemDesktopPicture::plasmaScript(url);
    // Cuts out the second argument of the writeConfig call, from after the comma to the closing
    // bracket at the end of the line.
    auto start = script.find("writeConfig(\"Image\", ") + std::strlen("writeConfig(\"Image\", ");
    auto end = script.find(");\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string literal = script.substr(start, end - start);
    // The JSON parser throws on text after the first value, so a path that broke out of its
    // literal would fail here.
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), url) << "one string literal, nothing more";
    for (unsigned char c : literal)
        EXPECT_LT(c, 0x80) << "ASCII only, so no line separator ends the literal";
}

// A private X server, started on a free display number and stopped afterwards.
class PrivateXServer {
public:
    PrivateXServer() {
        // Without Xvfb the name stays empty, which is how a test knows to skip.
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        // Each process tries eight display numbers of its own, so test programs running side by
        // side rarely meet. Process 4001 gives 4001 % 3000 = 1001 and a base of 2300 + 8008 =
        // 10308, and tries 10308 to 10315. The highest number possible is 26299.
        int base = 2300 + int(getpid() % 3000) * 8;
        for (int n = base; n < base + 8 && name_.empty(); ++n)
            tryStart(n);
    }
    ~PrivateXServer() {
        // The check matters: kill with -1 would signal all the processes the user may signal.
        // Waiting afterwards reaps the child, so no zombie is left.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    // On success the server keeps running, with pid_ and name_ set. When the server does not
    // answer, it is stopped and reaped and name_ stays empty, so the constructor's loop goes on to
    // the next number.
    void tryStart(int number) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // The child keeps the write end, which stays open across execl because the pipe was
            // made without the close-on-exec flag; its number is handed to Xvfb as the -displayfd
            // argument.
            close(fds[0]);
            std::string display = ":" + std::to_string(number);
            std::string fd = std::to_string(fds[1]);
            // Xvfb's messages go to /dev/null, so failed attempts do not clutter the test's
            // output.
            int devnull = ::open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            // With -noreset the server keeps its state when the last client leaves; otherwise
            // closing a connection could clear the root window's properties between two steps of a
            // test. The 24-bit screen is what pixelOf counts on for its byte order.
            execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                  "320x200x24", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and buffered output
            // that the child copied from the test program.
            _exit(127);
        }
        // The parent has to close its copy of the write end, or the read below would never see the
        // end of the pipe if Xvfb quits.
        close(fds[1]);
        // Xvfb writes the number and its line end in two writes and stops when the second finds
        // the pipe closed: read up to the line end (or Xvfb's end) before closing.
        ssize_t n = 0;
        for (char c = 0;;) {
            // Reads one byte at a time so as to stop exactly at the line end; a read broken off by
            // a signal is repeated.
            const ssize_t got = read(fds[0], &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || c == '\n')
                break;
            // Counts the bytes before the line end. Zero means that Xvfb ended without naming a
            // display, for example because the number was taken.
            ++n;
        }
        close(fds[0]);
        std::string name = ":" + std::to_string(number);
        // xcb_connect returns an object even when it fails, so the error is asked for separately
        // and the object is released in both cases.
        xcb_connection_t* probe = n > 0 ? xcb_connect(name.c_str(), nullptr) : nullptr;
        bool ok = probe && !xcb_connection_has_error(probe);
        if (probe)
            xcb_disconnect(probe);
        if (ok) {
            name_ = name;
            return;
        }
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        // Back to -1, so the destructor does not signal a process number that has been reaped and
        // may be in use again.
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string name_;
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // The 0 asks the server to create the atom if it does not exist yet. A failed request gives no
    // reply and ends as XCB_NONE; freeing a null reply does nothing.
    auto* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t value = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return value;
}

xcb_pixmap_t pixmapProperty(xcb_connection_t* c, xcb_window_t root, const char* name) {
    // Asks for one 32-bit unit of the property. A property that is absent, has another type or is
    // not exactly four bytes long gives XCB_NONE, so a caller never gets a half-read pixmap
    // number.
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom(c, name), XCB_ATOM_PIXMAP, 0, 1), nullptr);
    xcb_pixmap_t pixmap = XCB_NONE;
    if (reply && reply->type == XCB_ATOM_PIXMAP && xcb_get_property_value_length(reply) == 4)
        std::memcpy(&pixmap, xcb_get_property_value(reply), 4);
    std::free(reply);
    return pixmap;
}

// The colour of one pixel of a drawable, as (red, green, blue).
std::array<int, 3> pixelOf(xcb_connection_t* c, xcb_drawable_t drawable, int x, int y) {
    // Fetches an image of 1 x 1 pixel with all planes. A pixel outside the drawable makes the
    // request fail.
    auto* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, std::int16_t(x), std::int16_t(y), 1, 1, ~0u),
        nullptr);
    // -1 is no colour value, so a failed read cannot pass for a real pixel in a comparison.
    std::array<int, 3> rgb{-1, -1, -1};
    if (reply && xcb_get_image_data_length(reply) >= 4) {
        const std::uint8_t* data = xcb_get_image_data(reply);
        // The server sends the pixel as blue, green, red and a padding byte, so the order is
        // turned round here.
        rgb = {data[2], data[1], data[0]};
    }
    std::free(reply);
    return rgb;
}

// Asks for the drawable's geometry, which the server answers with an error when the number names
// nothing. Both the reply and the error belong to the caller, and whichever was not sent is null.
bool exists(xcb_connection_t* c, xcb_drawable_t drawable) {
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_get_geometry_reply(c, xcb_get_geometry(c, drawable), &error);
    bool found = reply != nullptr;
    std::free(reply);
    std::free(error);
    return found;
}

TEST(DesktopSessionPicture, APlainXSessionShowsThePictureAsTheRootPixmap) {
    PrivateXServer server;
    if (server.name().empty())
        GTEST_SKIP() << "Xvfb is missing (scripts/setup installs it)";
    platform::foundation::TemporaryDirectory temp{"root-pixmap"};
    SystemDesktopPicture host(DesktopSession::plainX, {{"DISPLAY", server.name()}}, temp / "record.json");

    // 400 x 200 on a 320 x 200 screen: the height fills, 40 columns are cut off each side, so the
    // red quarter (100 columns) shows as the left 60 columns.
    auto first = writeHalves(temp / "first.png", 400, 200, 100);
    auto done = host.setDesktopImage(first, "A");
    // The returned text says what was changed, here the root window's property.
    EXPECT_NE(done.find("_XROOTPMAP_ID"), std::string::npos) << done;
    EXPECT_EQ(host.desktopImage("A"), first) << "recorded as well";

    // The test looks through a connection of its own, so it sees what another client of the server
    // would see.
    xcb_connection_t* c = xcb_connect(server.name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_pixmap_t pixmap = pixmapProperty(c, root, "_XROOTPMAP_ID");
    ASSERT_NE(pixmap, XCB_NONE);
    // Programs look for the root picture under one of the two names, so both must give the same
    // pixmap.
    EXPECT_EQ(pixmapProperty(c, root, "ESETROOT_PMAP_ID"), pixmap);
    EXPECT_EQ(pixelOf(c, pixmap, 10, 100), (std::array<int, 3>{255, 0, 0}));
    // Columns 55 and 65 lie on either side of the expected edge at 60, so a wrong scale or an
    // uncentred crop shows here. Stretching the whole picture to 320 columns would put the edge at
    // 80 and make 65 red.
    EXPECT_EQ(pixelOf(c, pixmap, 55, 100), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixelOf(c, pixmap, 65, 100), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(pixelOf(c, pixmap, 310, 190), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(pixelOf(c, root, 10, 100), (std::array<int, 3>{255, 0, 0})) << "the root shows it";

    // The next picture replaces it, and the pixmap left behind is freed.
    auto second = writeHalves(temp / "second.png", 320, 200, 320);
    // The display name differs from the first call, but the session has a single root window, so
    // the picture is replaced all the same.
    host.setDesktopImage(second, "B");
    xcb_pixmap_t next = pixmapProperty(c, root, "_XROOTPMAP_ID");
    ASSERT_NE(next, XCB_NONE);
    EXPECT_NE(next, pixmap);
    EXPECT_EQ(pixelOf(c, next, 300, 100), (std::array<int, 3>{255, 0, 0}));
    EXPECT_FALSE(exists(c, pixmap)) << "the previous pixmap is gone";
    xcb_disconnect(c);

    // No server runs under this number, so the failed connection has to come back as an error.
    SystemDesktopPicture unreachable(DesktopSession::plainX, {{"DISPLAY", ":65000"}}, temp / "record.json");
    EXPECT_THROW(unreachable.setDesktopImage(first, "A"), DesktopPictureError);
}

// A session bus of the test's own, with home, configuration, data and runtime folders of its own;
// services (dconf, xfconf) are started on it on demand and end with it.
class PrivateSessionBus : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, but TearDown still runs, which is why it
        // checks whether the bus was started.
        for (const char* tool : {"/usr/bin/dbus-daemon", "/usr/bin/gsettings"})
            if (access(tool, X_OK) != 0)
                GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
        for (const char* folder : {"home", "config", "data", "cache", "run"})
            fs::create_directories(temp / folder);
        // The runtime folder must be accessible to its owner alone, as the XDG base directory
        // rules require.
        fs::permissions(temp / "run", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        // The folder variables and the bus address all lead into the temporary folder, and the
        // tools and the picture host get this same map, so they meet on the same bus. The dconf
        // backend is named because it stores settings where a second process can read them.
        environment = {
            {"PATH", path ? path : "/usr/bin:/bin"},
            {"HOME", (temp / "home").string()},
            {"XDG_CONFIG_HOME", (temp / "config").string()},
            {"XDG_DATA_HOME", (temp / "data").string()},
            {"XDG_CACHE_HOME", (temp / "cache").string()},
            {"XDG_RUNTIME_DIR", (temp / "run").string()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp / "run" / "bus").string()},
            {"GSETTINGS_BACKEND", "dconf"},
            {"LANG", "C.UTF-8"},
        };
        Process::Configuration daemon;
        daemon.executable = "/usr/bin/dbus-daemon";
        // With --nofork the daemon stays the process that was started here, so TearDown can end it
        // and wait for it.
        daemon.arguments = {"--session", "--nofork", "--nopidfile",
                            "--address=" + environment["DBUS_SESSION_BUS_ADDRESS"]};
        daemon.environment = environment;
        daemon.standardOutput = platform::foundation::ProcessStream::null();
        daemon.standardError = platform::foundation::ProcessStream::null();
        bus.emplace(Process::start(daemon));
        // The socket's appearance is the sign that the daemon is listening. It is looked for every
        // 10 ms for up to 10 seconds; the assertion below then decides.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!fs::exists(temp / "run" / "bus") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fs::exists(temp / "run" / "bus")) << "the private bus came up";
    }
    void TearDown() override {
        if (bus) {
            bus->terminate();
            bus->wait();
        }
    }

    // Runs a tool in the session's environment; its output without the last line feed.
    std::string run(const std::string& tool, std::vector<std::string> arguments) {
        Process::Configuration configuration;
        configuration.executable = tool;
        configuration.arguments = std::move(arguments);
        configuration.environment = environment;
        auto result = Process::run(configuration);
        // A failing tool marks the test as failed but does not stop it; the output is returned as
        // it is.
        EXPECT_TRUE(result.termination.succeeded()) << tool << ": " << result.error;
        // Removes one line feed at most, so other white space in the value still counts in
        // comparisons.
        if (!result.output.empty() && result.output.back() == '\n')
            result.output.pop_back();
        return result.output;
    }

    // Declared first and so destroyed last: the folder with the socket outlives the process
    // object.
    platform::foundation::TemporaryDirectory temp{"session-bus"};
    std::map<std::string, std::string> environment;
    std::optional<Process> bus;
};

TEST_F(PrivateSessionBus, GnomeTakesThePictureThroughGSettings) {
    if (access("/usr/libexec/dconf-service", X_OK) != 0)
        GTEST_SKIP() << "dconf-service is missing (scripts/setup installs it)";
    SystemDesktopPicture host(DesktopSession::gnome, environment, temp / "record.json");
    // The quote and the spaces in the name have to survive the quoting of the setting's value and
    // the encoding of the URL.
    auto picture = writeHalves(temp / "it's a picture.png", 8, 4, 4);
    auto done = host.setDesktopImage(picture, "A");
    EXPECT_NE(done.find("org.gnome.desktop.background"), std::string::npos) << done;

    // Read back by another process over the same private bus and database.
    const std::string uri = platform::foundation::URL::fileURL(picture).absoluteString();
    // (gsettings prints a text holding a single quote between double quotes.)
    EXPECT_EQ(run("/usr/bin/gsettings", {"get", "org.gnome.desktop.background", "picture-uri"}),
              "\"" + uri + "\"");
    // The dark style has a picture setting of its own, so both have to be written or the picture
    // would change with the style.
    EXPECT_EQ(run("/usr/bin/gsettings", {"get", "org.gnome.desktop.background", "picture-uri-dark"}),
              "\"" + uri + "\"");
    EXPECT_EQ(run("/usr/bin/gsettings", {"get", "org.gnome.desktop.background", "picture-options"}),
              "'zoom'");
    EXPECT_EQ(host.desktopImage("A"), picture);

    SystemDesktopPicture mate(DesktopSession::mate, environment, temp / "record.json");
    // The error can be checked only where the MATE schema is not installed; elsewhere this part
    // checks nothing.
    if (run("/usr/bin/gsettings", {"list-schemas"}).find("org.mate.background") == std::string::npos) {
        EXPECT_THROW(mate.setDesktopImage(picture, "A"), DesktopPictureError)
            << "a desktop without its schema";
    }
}

TEST_F(PrivateSessionBus, XfceTakesThePictureThroughXfconf) {
    if (access("/usr/bin/xfconf-query", X_OK) != 0)
        GTEST_SKIP() << "xfconf is missing (scripts/setup installs it)";
    // Two monitors the desktop has written a picture for, and one property of something else.
    for (const char* property : {"/backdrop/screen0/monitorVirtual-1/workspace0/last-image",
                                 "/backdrop/screen0/monitorVirtual-2/workspace0/last-image"})
        run("/usr/bin/xfconf-query",
            {"-c", "xfce4-desktop", "-p", property, "-n", "-t", "string", "-s", "/old.png"});
    run("/usr/bin/xfconf-query",
        {"-c", "xfce4-desktop", "-p", "/desktop-icons/style", "-n", "-t", "int", "-s", "2"});

    SystemDesktopPicture host(DesktopSession::xfce, environment, temp / "record.json");
    auto picture = writeHalves(temp / "picture.png", 8, 4, 4);
    auto done = host.setDesktopImage(picture, "A");
    // Both monitors' properties are counted and the icon style is not, so the host picks the
    // picture properties out of the channel.
    EXPECT_NE(done.find("2 picture properties"), std::string::npos) << done;
    for (const char* monitor : {"monitorVirtual-1", "monitorVirtual-2"}) {
        std::string base = std::string("/backdrop/screen0/") + monitor + "/workspace0/";
        EXPECT_EQ(run("/usr/bin/xfconf-query", {"-c", "xfce4-desktop", "-p", base + "last-image"}),
                  picture.string());
        EXPECT_EQ(run("/usr/bin/xfconf-query", {"-c", "xfce4-desktop", "-p", base + "image-style"}), "5");
    }
    // The unrelated property keeps its value of 2.
    EXPECT_EQ(run("/usr/bin/xfconf-query", {"-c", "xfce4-desktop", "-p", "/desktop-icons/style"}), "2");
}

TEST_F(PrivateSessionBus, AnXfceDesktopWithoutPicturesYetGetsTheFirstMonitors) {
    if (access("/usr/bin/xfconf-query", X_OK) != 0)
        GTEST_SKIP() << "xfconf is missing (scripts/setup installs it)";
    // The channel is empty on this fresh bus, so there is no existing property to follow and the
    // host has to make up the path for screen 0, monitor 0 and workspace 0.
    SystemDesktopPicture host(DesktopSession::xfce, environment, temp / "record.json");
    auto picture = writeHalves(temp / "picture.png", 8, 4, 4);
    host.setDesktopImage(picture, "A");
    EXPECT_EQ(run("/usr/bin/xfconf-query",
                  {"-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitor0/workspace0/last-image"}),
              picture.string());
}

// A stand-in Plasma shell on the private bus: it keeps the scripts it is asked to evaluate.
struct FakePlasmaShell {
    // Runs on the serving thread. A negative result makes sd-bus answer the caller with an error;
    // the empty reply at the end lets the caller's evaluateScript call return.
    static int evaluate(sd_bus_message* call, void* data, sd_bus_error*) {
        const char* script = nullptr;
        int result = sd_bus_message_read(call, "s", &script);
        if (result < 0)
            return result;
        // The pointer is the `this` given when the table was added in the constructor.
        auto* self = static_cast<FakePlasmaShell*>(data);
        std::lock_guard lock(self->mutex);
        // The text belongs to the message and goes away with it, so it is copied into a string.
        self->scripts.emplace_back(script);
        return sd_bus_reply_method_return(call, "");
    }
    // sd-bus keeps pointing to this table while the object is registered, so it has to be static.
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("evaluateScript", "s", "", &FakePlasmaShell::evaluate, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    explicit FakePlasmaShell(const std::string& address) {
        sd_bus_new(&bus);
        sd_bus_set_address(bus, address.c_str());
        sd_bus_set_bus_client(bus, 1);
        // The steps stop at the first failure and leave `ready` false. The name is requested last,
        // so the object already exists when a caller can find the service by its name.
        ready = sd_bus_start(bus) >= 0 &&
                sd_bus_add_object_vtable(bus, nullptr, "/PlasmaShell", "org.kde.PlasmaShell", vtable, this) >=
                    0 &&
                sd_bus_request_name(bus, "org.kde.plasmashell", 0) >= 0;
        // A bus connection must not be used by two threads at once: the constructor is done with
        // it before this thread starts, and the destructor touches it only after the join.
        serving = std::thread([this] {
            while (!stopping) {
                // Zero means that nothing is left to handle. The wait is limited to 20,000
                // microseconds, so the loop looks at `stopping` at least every 20 ms while idle.
                if (sd_bus_process(bus, nullptr) == 0)
                    sd_bus_wait(bus, 20'000);
            }
        });
    }
    ~FakePlasmaShell() {
        // The order matters: the flag ends the loop, the join makes sure the thread has left the
        // bus, and only then is the connection closed.
        stopping = true;
        serving.join();
        sd_bus_flush_close_unref(bus);
    }

    sd_bus* bus = nullptr;
    bool ready = false;
    std::atomic<bool> stopping{false};
    std::thread serving;
    std::mutex mutex; // guards scripts
    std::vector<std::string> scripts;
};

TEST_F(PrivateSessionBus, KdePlasmaGetsThePictureFromItsShellScript) {
    // The shell has to own its name before the picture is set, or the call would have nobody to
    // answer it.
    FakePlasmaShell shell(environment["DBUS_SESSION_BUS_ADDRESS"]);
    ASSERT_TRUE(shell.ready);
    SystemDesktopPicture host(DesktopSession::kde, environment, temp / "record.json");
    auto picture = writeHalves(temp / "it's \"here\".png", 8, 4, 4);
    auto done = host.setDesktopImage(picture, "A");
    EXPECT_NE(done.find("Plasma"), std::string::npos) << done;
    // The scripts are written by the serving thread, which still runs here, so they are read under
    // the lock.
    std::lock_guard lock(shell.mutex);
    // One call for one picture; a repeated call would show as a second script.
    ASSERT_EQ(shell.scripts.size(), 1u);
    EXPECT_EQ(shell.scripts.front(), SystemDesktopPicture::plasmaScript(
                                         platform::foundation::URL::fileURL(picture).absoluteString()));
}

TEST(DesktopSessionPicture, WithoutASessionBusTheDesktopCannotBeReached) {
    platform::foundation::TemporaryDirectory temp{"no-bus"};
    auto picture = writeHalves(temp / "picture.png", 8, 4, 4);
    for (auto session : {DesktopSession::xfce, DesktopSession::kde}) {
        // The address names a socket that was never created, so connecting fails at once.
        SystemDesktopPicture host(session,
                                  {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp / "none").string()}},
                                  temp / "record.json");
        EXPECT_THROW(host.setDesktopImage(picture, "A"), DesktopPictureError) << toString(session);
        // The record is written even though the call throws, unlike with a file that does not
        // exist, which leaves the record as it was.
        EXPECT_EQ(host.desktopImage("A"), picture) << "what the system was asked to show is recorded";
    }
}

} // namespace
