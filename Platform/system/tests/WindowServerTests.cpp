/*
 * Checks X11WindowServer against a real X server: the fixture starts one Xvfb for the whole suite
 * and opens a new connection for each test, on which the test makes and changes windows. The
 * server object under test has its own connection, so changes must have reached the X server
 * before it is asked. Tests of the followed list compare it with what a second object, which never
 * subscribes, reads, and let the main executor run until both agree. The last tests use no Xvfb:
 * they cover missing servers, bounds dictionaries and the choice of the shared server from the
 * environment.
 */
#include "Platform/system/WindowServer.hpp"
#include "Platform/system/WindowCoverage.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::system;
using platform::foundation::PropertyList;
using platform::graphics::Rect;

namespace {

// Xvfb writes its display number and the line end in two writes, and stops with a fatal error
// when the second finds the pipe closed: the pipe stays open up to the line end (or Xvfb's end).
std::string displayNumberFrom(int fd) {
    std::string number;
    for (char c = 0;;) {
        const auto got = read(fd, &c, 1);
        // A signal during the read is not the end of the input.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of file and errors return what has come so far. When Xvfb exits without writing,
        // that is the empty string, which tryStart takes as a failed start.
        if (got <= 0 || c == '\n') {
            return number;
        }
        number += c;
    }
}

// A private X server for the test, started on a free display number and stopped afterwards.
class PrivateXServer {
public:
    PrivateXServer() {
        // name_ stays empty when there is no Xvfb, and also when no number below works; SetUp
        // skips the tests on that.
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            return;
        }
        // Display numbers far from the usual ones, different per process, so parallel test runs
        // and desktop sessions do not meet; a number that is taken makes Xvfb exit, and the next
        // one is tried.
        int base = 300 + int(getpid() % 4000) * 8;
        // Eight numbers per process: pid 5003 gives 5003 % 4000 = 1003 and base 300 + 1003 * 8 =
        // 8324, so 8324 to 8331 are tried, and pid 5004 starts at 8332.
        for (int n = base; n < base + 8 && name_.empty(); ++n) {
            tryStart(n);
        }
    }
    ~PrivateXServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waits for the exit, so that no zombie stays behind and the display number is free
            // again.
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    // Starts Xvfb in a child process, waits for its line on the pipe and then proves the display
    // with a real connection. name_ is set only when both work, which also ends the constructor's
    // loop.
    void tryStart(int number) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string display = std::string(":").append(std::to_string(number));
            // The write end stays open across exec, and Xvfb is told its descriptor number as
            // text.
            std::string fd = std::to_string(fds[1]);
            int devnull = ::open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            // With -noreset the server keeps its state when the last client leaves, which happens
            // after the probe and between tests.
            execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                  "1280x800x24", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            // Reached only when exec fails. _exit leaves out the exit handlers and buffered output
            // copied from the parent, and closes the pipe, so the parent's read ends.
            _exit(127);
        }
        // Must come before the read: while the parent holds a write end itself, an Xvfb that exits
        // early would never show as end of file.
        close(fds[1]);
        const bool announced = !displayNumberFrom(fds[0]).empty(); // once it accepts clients
        close(fds[0]);
        std::string name = std::string(":").append(std::to_string(number));
        xcb_connection_t* probe = announced ? xcb_connect(name.c_str(), nullptr) : nullptr;
        // xcb_connect hands back an object even when the connection fails, so the error has to be
        // asked for, and the object has to be disconnected in either case.
        bool ok = probe && !xcb_connection_has_error(probe);
        if (probe) {
            xcb_disconnect(probe);
        }
        if (ok) {
            name_ = name;
            return;
        }
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        // The child has been reaped and its pid may be given to another process, so the destructor
        // must not signal it.
        pid_ = -1;
    }

    pid_t pid_ = -1;
    // Display name such as ":8324"; empty as long as no server has been reached.
    std::string name_;
};

// Shares one X server between the tests of the suite. Windows go away with each test's connection,
// but properties set on the root window stay for the next test.
class WindowServerTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new PrivateXServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (server_->name().empty()) {
            GTEST_SKIP() << "Xvfb is missing (scripts/setup installs it)";
        }
        connection = xcb_connect(server_->name().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(connection)) << "display " << server_->name();
        // Points into the connection's setup data, so it is valid only until TearDown disconnects.
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    }
    void TearDown() override {
        // TearDown runs after a skipped SetUp too, and then there is no connection.
        if (connection) {
            xcb_disconnect(connection); // its windows go with it
        }
    }

    // Waits for the server's answer. The 0 means that a name not known yet is created, so a
    // property can be set before any other client has used its name.
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::uint16_t(strlen(name)), name), nullptr);
        xcb_atom_t a = r->atom;
        free(r);
        return a;
    }

    // What make() builds. An empty optional or a null pointer leaves the property off the window,
    // which is a case of its own for the list. The tests fill the fields by position, so their
    // order matters.
    struct Shape {
        int x, y, w, h;
        std::optional<std::uint32_t> pid;
        std::optional<double> opacity;
        bool map = true;
        bool overrideRedirect = false;
        const char* type = nullptr;
        const char* title = nullptr;
    };

    // Creates the window on top of its siblings, sets the properties and maps it last, so that it
    // never appears on screen without them.
    xcb_window_t make(const Shape& s) {
        xcb_window_t w = xcb_generate_id(connection);
        std::uint32_t values[] = {std::uint32_t(s.overrideRedirect)};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, w, screen->root, std::int16_t(s.x),
                          std::int16_t(s.y), std::uint16_t(s.w), std::uint16_t(s.h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                          values);
        if (s.pid) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                                32, 1, &*s.pid);
        }
        if (s.opacity) {
            // The property spans the whole 32-bit range: 0.5 * 4294967295 is cut to 2147483647,
            // which reads back a little below 0.5, so tests compare it with a tolerance.
            std::uint32_t v = std::uint32_t(*s.opacity * 4294967295.0);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_OPACITY"),
                                XCB_ATOM_CARDINAL, 32, 1, &v);
        }
        if (s.type) {
            xcb_atom_t t = atom(s.type);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_TYPE"),
                                XCB_ATOM_ATOM, 32, 1, &t);
        }
        if (s.title) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"),
                                atom("UTF8_STRING"), 8, std::uint32_t(strlen(s.title)), s.title);
        }
        if (s.map) {
            xcb_map_window(connection, w);
        }
        // The reply shows that the server has carried out all requests above, so another
        // connection can see the window as soon as make() returns.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); // round trip
        return w;
    }

    // Returns null when the window is not listed. The result points into `list` and must not be
    // used after the list is gone.
    static const PropertyList::Dictionary* entryFor(const PropertyList::Array& list, xcb_window_t w) {
        for (const PropertyList& e : list) {
            if (e.find(windowNumberKey)->integer() == std::int64_t(w)) {
                return e.dictionary();
            }
        }
        return nullptr;
    }

    static PrivateXServer* server_;
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
};

PrivateXServer* WindowServerTests::server_ = nullptr;

} // namespace

TEST_F(WindowServerTests, ListsWindowsFrontToBackWithOwnerLayerAlphaAndBounds) {
    xcb_window_t back = make({10, 20, 300, 200, 4242u, std::nullopt, true, false, nullptr, "Back"});
    xcb_window_t front = make({0, 0, 1280, 800, 77u, 0.5});
    xcb_window_t menu = make({50, 60, 40, 30, std::nullopt, std::nullopt, true, true});
    xcb_window_t hidden = make({0, 0, 10, 10, 5u, std::nullopt, false});
    xcb_window_t desktop =
        make({0, 0, 1280, 800, 9u, std::nullopt, true, false, "_NET_WM_WINDOW_TYPE_DESKTOP"});

    X11WindowServer x11(server_->name());
    // The first option drops `hidden`, the second drops `desktop`; neither may show up in `order`.
    auto list = x11.windowList(windowListOptionOnScreenOnly | windowListExcludeDesktopElements, 0);
    ASSERT_TRUE(list);
    std::vector<std::int64_t> order;
    for (const PropertyList& e : *list) {
        order.push_back(*e.find(windowNumberKey)->integer());
    }
    // Later windows lie above earlier ones, so the order of creation comes back reversed. `back`
    // is listed although `front` covers it completely.
    EXPECT_EQ(order, (std::vector<std::int64_t>{menu, front, back}));

    const auto* b = entryFor(*list, back);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->at(windowOwnerPIDKey).integer(), 4242);
    EXPECT_EQ(b->at(windowLayerKey).integer(), 0);
    // A window without the opacity property counts as fully opaque.
    EXPECT_EQ(b->at(windowAlphaKey).real(), 1.0);
    EXPECT_EQ(b->at(windowNameKey).string() ? *b->at(windowNameKey).string() : "", "Back");
    EXPECT_EQ(rectFromBoundsDictionary(b->at(windowBoundsKey)), Rect(10, 20, 300, 200));

    const auto* f = entryFor(*list, front);
    EXPECT_NEAR(*f->at(windowAlphaKey).real(), 0.5, 1e-6);
    const auto* m = entryFor(*list, menu);
    // The menu has no window type: being override-redirect is enough to put it in the pop-up
    // layer.
    EXPECT_EQ(m->at(windowLayerKey).integer(), popUpMenuWindowLayer);
    EXPECT_FALSE(m->count(windowOwnerPIDKey)); // no owner known: the key is left out

    // Without the filters the hidden and the desktop window appear, marked as such.
    auto all = x11.windowList(windowListOptionAll, 0);
    ASSERT_TRUE(all);
    const auto* h = entryFor(*all, hidden);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->at(windowIsOnscreenKey).boolean(), false);
    const auto* d = entryFor(*all, desktop);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->at(windowLayerKey).integer(), desktopWindowLayer);

    // Relative to a window: those above it, or below it.
    auto above = x11.windowList(windowListOptionOnScreenAboveWindow, front);
    ASSERT_TRUE(above);
    EXPECT_TRUE(entryFor(*above, menu));
    // The reference window itself is left out, unless windowListOptionIncludingWindow is added as
    // in the next query.
    EXPECT_FALSE(entryFor(*above, front));
    EXPECT_FALSE(entryFor(*above, back));
    auto below = x11.windowList(windowListOptionOnScreenBelowWindow | windowListOptionIncludingWindow, front);
    EXPECT_TRUE(entryFor(*below, front));
    EXPECT_TRUE(entryFor(*below, back));
    EXPECT_FALSE(entryFor(*below, menu));
}

namespace {

// The followed server's cached list must come to equal what a fresh connection reads.
std::vector<PropertyList> sorted(std::optional<PropertyList::Array> list) {
    // Keeps the list's order, so two results are equal only when the same windows are stacked the
    // same way. No list gives an empty vector.
    return list ? std::vector<PropertyList>(list->begin(), list->end()) : std::vector<PropertyList>{};
}

// `connection` is the one the test changed the windows on: a round trip on it first, so that the
// server has carried out those changes before the fresh connection reads (the server takes its
// clients' requests in no order between them, so a read could otherwise still see the old state
// and agree with a cache that has not seen the change yet).
bool settles(xcb_connection_t* connection, X11WindowServer& followed, X11WindowServer& direct,
             std::uint32_t options = windowListOptionAll) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // Both lists are read again at each check, since either may still be changing; if they do not
    // agree within three seconds, the caller's check fails.
    return platform::core::MainExecutor::shared().runUntil(
        [&] { return sorted(followed.windowList(options, 0)) == sorted(direct.windowList(options, 0)); },
        std::chrono::seconds(3));
}

} // namespace

TEST_F(WindowServerTests, FollowedStackTracksEveryChangeWithoutAWindowManager) {
    // `direct` never asks for changes(), so it serves as the reference for the list that
    // `followed` keeps.
    X11WindowServer followed(server_->name()), direct(server_->name());
    auto changes = followed.changes();
    ASSERT_TRUE(changes);
    ASSERT_TRUE(followed.isFollowing());
    int announced = 0;
    auto sink = changes->sink([&](WindowServerChange) { ++announced; });

    xcb_window_t a = make({10, 20, 300, 200, 11u, {}});
    xcb_window_t b = make({100, 100, 400, 300, 12u, 0.5});
    ASSERT_TRUE(settles(connection, followed, direct));
    // Waited for separately, as the list can be right before the sink has been called.
    EXPECT_TRUE(platform::core::MainExecutor::shared().runUntil([&] { return announced > 0; },
                                                                std::chrono::seconds(3)));

    struct Step {
        const char* what;
        std::function<void()> apply;
    };
    // The steps build on each other: `raise` needs `b` above `a`, `map` undoes `unmap`, and `b` is
    // destroyed last because resize and opacity still need it.
    const Step steps[] = {
        {"move",
         [&] {
             std::uint32_t xy[] = {500, 400};
             xcb_configure_window(connection, a, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
         }},
        {"resize",
         [&] {
             std::uint32_t wh[] = {640, 480};
             xcb_configure_window(connection, b, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wh);
         }},
        {"raise",
         [&] {
             std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
             xcb_configure_window(connection, a, XCB_CONFIG_WINDOW_STACK_MODE, above);
         }},
        {"opacity",
         [&] {
             // All bits set is 1.0, a real change from the 0.5 the window was made with.
             std::uint32_t v = 0xFFFFFFFFu;
             xcb_change_property(connection, XCB_PROP_MODE_REPLACE, b, atom("_NET_WM_WINDOW_OPACITY"),
                                 XCB_ATOM_CARDINAL, 32, 1, &v);
         }},
        {"unmap", [&] { xcb_unmap_window(connection, a); }},
        {"map", [&] { xcb_map_window(connection, a); }},
        {"destroy", [&] { xcb_destroy_window(connection, b); }},
    };
    for (const Step& step : steps) {
        // Taken before the step, so that announcements of earlier steps do not count for this one.
        const int before = announced;
        step.apply();
        xcb_flush(connection);
        EXPECT_TRUE(settles(connection, followed, direct)) << step.what;
        EXPECT_TRUE(platform::core::MainExecutor::shared().runUntil([&] { return announced > before; },
                                                                    std::chrono::seconds(3)))
            << step.what;
    }
    auto list = followed.windowList(windowListOptionOnScreenOnly, 0);
    ASSERT_TRUE(list);
    ASSERT_TRUE(entryFor(*list, a));
    // The position comes from the move step; the size is still the first one, because the resize
    // was applied to `b`.
    EXPECT_EQ(rectFromBoundsDictionary(entryFor(*list, a)->at(windowBoundsKey)), Rect(500, 400, 300, 200));
    EXPECT_FALSE(entryFor(*list, b));
}

TEST_F(WindowServerTests, FollowedStackUsesTheWindowManagersListAndFrames) {
    X11WindowServer followed(server_->name()), direct(server_->name());
    auto changes = followed.changes();
    ASSERT_TRUE(changes);
    std::vector<WindowServerChange> seen;
    auto sink = changes->sink([&](WindowServerChange change) { seen.push_back(change); });

    // The test plays the window manager: a frame around each client and the stacking list.
    auto framed = [&](int x, int y, std::uint32_t pid) {
        // The frame has no pid; only the client inside carries one. The client starts 20 below the
        // frame's top and is 130 high, which fills the frame's 150.
        xcb_window_t frame = make({x, y, 200, 150, std::nullopt, {}});
        xcb_window_t client = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, client, frame, 0, 20, 200, 130, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, client, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                            32, 1, &pid);
        xcb_map_window(connection, client);
        return std::pair{frame, client};
    };
    auto [frame1, client1] = framed(0, 0, 21u);
    auto [frame2, client2] = framed(300, 50, 22u);
    auto stacking = [&](std::vector<xcb_window_t> bottomToTop) {
        // This property lists windows from bottom to top, while windowList gives the front one
        // first: {client2, client1} must come back with client1 at index 0.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, screen->root,
                            atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32,
                            std::uint32_t(bottomToTop.size()), bottomToTop.data());
        xcb_flush(connection);
    };
    stacking({client1, client2});
    ASSERT_TRUE(settles(connection, followed, direct));
    stacking({client2, client1});
    ASSERT_TRUE(settles(connection, followed, direct));
    auto list = followed.windowList(windowListOptionOnScreenOnly, 0);
    // Two entries for four windows: each frame and its client count as one window, listed under
    // the client's number.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].find(windowNumberKey)->integer(), std::int64_t(client1));

    std::uint32_t xy[] = {600, 300};
    // Only the frame moves; the client keeps its place inside it. The expected bounds are the
    // frame's, (600, 300, 200, 150), not the client's own area of (600, 320, 200, 130).
    xcb_configure_window(connection, frame2, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
    xcb_flush(connection);
    ASSERT_TRUE(settles(connection, followed, direct));
    list = followed.windowList(windowListOptionOnScreenOnly, 0);
    EXPECT_EQ(rectFromBoundsDictionary(entryFor(*list, client2)->at(windowBoundsKey)),
              Rect(600, 300, 200, 150));

    // The client itself stays mapped, but without its frame it cannot be seen, so it must leave
    // the on-screen list.
    xcb_unmap_window(connection, frame1);
    xcb_flush(connection);
    ASSERT_TRUE(settles(connection, followed, direct, windowListOptionOnScreenOnly));
    EXPECT_FALSE(entryFor(*followed.windowList(windowListOptionOnScreenOnly, 0), client1));

    // The active window and the current desktop are announced as such.
    std::uint32_t active = client2, desktop = 1;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, screen->root, atom("_NET_ACTIVE_WINDOW"),
                        XCB_ATOM_WINDOW, 32, 1, &active);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, screen->root, atom("_NET_CURRENT_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &desktop);
    xcb_flush(connection);
    auto has = [&](WindowServerChange c) { return std::find(seen.begin(), seen.end(), c) != seen.end(); };
    // The two changes may arrive in either order and between others, so the wait looks through all
    // that was collected.
    EXPECT_TRUE(platform::core::MainExecutor::shared().runUntil(
        [&] { return has(WindowServerChange::activeWindow) && has(WindowServerChange::currentDesktop); },
        std::chrono::seconds(3)));
    // The root window outlives this connection, so the property would stay on the shared server
    // and name windows that are gone. The flush sends the request before TearDown disconnects.
    xcb_delete_property(connection, screen->root, atom("_NET_CLIENT_LIST_STACKING"));
    xcb_flush(connection);
}

// A client that gives a new window its opacity and maps it in one go (as a compositor's fade-in
// does) changes two things the follower hears as two events, the map applied at once and the
// opacity read again a moment later. A reader in between must not see the window on screen and
// opaque: the window below would count as covered for an instant (a preview hidden and shown).
// The client holds the server right after its requests, so the follower has heard both events
// but cannot read the window again until it lets go: whatever the list shows meanwhile must be
// a state the window really had.
TEST_F(WindowServerTests, FollowedListShowsOnlyStatesThatWereTrue) {
    X11WindowServer followed(server_->name());
    ASSERT_TRUE(followed.changes());
    const Rect underneath(100, 100, 200, 150);
    xcb_window_t below = make({100, 100, 200, 150, 31u, {}});
    const xcb_atom_t opacity = atom("_NET_WM_WINDOW_OPACITY");
    const std::uint32_t half = 0x7FFFFFFFu;
    auto& main = platform::core::MainExecutor::shared();
    // The follower must know the lower window first, or the coverage checks below would have
    // nothing to test.
    ASSERT_TRUE(main.runUntil([&] { return entryFor(*followed.windowList(windowListOptionAll, 0), below); },
                              std::chrono::seconds(3)));

    // What a reader may see of the glass: absent, not on screen, or on screen and translucent.
    auto opaqueOnScreen = [&](xcb_window_t glass) {
        auto list = followed.windowList(windowListOptionAll, 0);
        const auto* e = list ? entryFor(*list, glass) : nullptr;
        return e && e->at(windowIsOnscreenKey).boolean() == true && e->at(windowAlphaKey).real() == 1.0;
    };
    auto settledTranslucent = [&](xcb_window_t glass) {
        return main.runUntil(
            [&] {
                auto list = followed.windowList(windowListOptionOnScreenOnly, 0);
                const auto* e = list ? entryFor(*list, glass) : nullptr;
                return e && std::abs(*e->at(windowAlphaKey).real() - 0.5) < 1e-6;
            },
            std::chrono::seconds(3));
    };

    // Four rounds hold the server at the critical moment. The other six let it run, so that the
    // follower may meet the new window at any stage of its creation.
    for (const bool held : {true, true, true, true, false, false, false, false, false, false}) {
        // Spans 90 to 310 across and 90 to 260 down, and so encloses the lower window (100 to 300,
        // 100 to 250) on all sides: if it counted as opaque, that window would be covered. It
        // starts unmapped and without an opacity.
        xcb_window_t glass = make({90, 90, 220, 170, std::nullopt, std::nullopt, false});
        if (held) {
            // Known to the follower as an unmapped, opaque window before it changes.
            ASSERT_TRUE(main.runUntil(
                [&] { return entryFor(*followed.windowList(windowListOptionAll, 0), glass); },
                std::chrono::seconds(3)));
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, glass, opacity, XCB_ATOM_CARDINAL, 32, 1,
                            &half);
        xcb_map_window(connection, glass);
        if (held) {
            // Requests of one connection are carried out in order, so the opacity and the map take
            // effect before the grab; after it, other clients' requests wait.
            xcb_grab_server(connection);
        }
        xcb_flush(connection);
        bool sawOpaque = false, sawCovered = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(held ? 250 : 60);
        // Reads in a tight loop without running the executor, as a wrong state could last for an
        // instant only. One sighting is enough, because the flags are never cleared.
        while (std::chrono::steady_clock::now() < end) {
            sawOpaque = sawOpaque || opaqueOnScreen(glass);
            // No answer about the coverage counts as not covered.
            sawCovered = sawCovered || isWindowCovered(followed, below, underneath).value_or(false);
        }
        if (held) {
            // Has to be released and flushed before the wait below, since the follower cannot read
            // the opacity while the server is held.
            xcb_ungrab_server(connection);
            xcb_flush(connection);
        }
        EXPECT_FALSE(sawOpaque) << (held ? "while the server was held" : "while the window was made");
        EXPECT_FALSE(sawCovered) << (held ? "while the server was held" : "while the window was made");
        EXPECT_TRUE(settledTranslucent(glass));
        EXPECT_EQ(isWindowCovered(followed, below, underneath), false);
        // Takes the glass away, so that the next round starts with the lower window bare again.
        xcb_destroy_window(connection, glass);
        xcb_flush(connection);
    }
}

TEST_F(WindowServerTests, DisplaysCoverTheScreen) {
    X11WindowServer x11(server_->name());
    std::vector<std::uint32_t> ids = x11.activeDisplayList();
    ASSERT_FALSE(ids.empty());
    // The size is the one tryStart passes to Xvfb, 1280x800.
    EXPECT_EQ(x11.displayBounds(ids[0]), Rect(0, 0, 1280, 800));
    EXPECT_FALSE(x11.displayBounds(0xDEADBEEF));
}

TEST_F(WindowServerTests, PointerLocationIsWhereThePointerWasMoved) {
    // With the root window as destination, the coordinates are absolute screen positions.
    xcb_warp_pointer(connection, XCB_NONE, screen->root, 0, 0, 0, 0, 321, 123);
    // Makes sure that the pointer has moved before the other connection asks for it.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); // a round trip
    X11WindowServer x11(server_->name());
    EXPECT_EQ(x11.pointerLocation(), (platform::graphics::Point{321, 123}));
    // The query keeps its connection: it sees the pointer move again.
    xcb_warp_pointer(connection, XCB_NONE, screen->root, 0, 0, 0, 0, 17, 640);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    EXPECT_EQ(x11.pointerLocation(), (platform::graphics::Point{17, 640}));
}

TEST(WindowServerUnavailableTests, NoServerGivesNoList) {
    // Above the highest number PrivateXServer can try, 300 + 3999 * 8 + 7 = 32299. Construction
    // succeeds all the same; the failure shows in the empty results.
    X11WindowServer missing(":54321");
    EXPECT_FALSE(missing.pointerLocation());
    EXPECT_FALSE(missing.windowList(windowListOptionOnScreenOnly, 0));
    EXPECT_TRUE(missing.activeDisplayList().empty());
    UnavailableWindowServer none;
    EXPECT_FALSE(none.windowList(0, 0));
    EXPECT_FALSE(none.displayBounds(1));
}

TEST(WindowServerUnavailableTests, BoundsDictionaries) {
    EXPECT_EQ(rectFromBoundsDictionary(boundsDictionary(Rect(1, 2, 3, 4))), Rect(1, 2, 3, 4));
    // Whole numbers are accepted as well as the values that boundsDictionary writes.
    PropertyList::Dictionary ints{{"X", 1}, {"Y", 2}, {"Width", 30}, {"Height", 40}};
    EXPECT_EQ(rectFromBoundsDictionary(ints), Rect(1, 2, 30, 40));
    // All four keys are needed; a missing one gives no rectangle instead of a zero.
    PropertyList::Dictionary missing{{"X", 1}, {"Y", 2}, {"Width", 30}};
    EXPECT_FALSE(rectFromBoundsDictionary(missing));
    // Text is not converted, even when it reads as a number.
    PropertyList::Dictionary text{{"X", "1"}, {"Y", 2}, {"Width", 30}, {"Height", 40}};
    EXPECT_FALSE(rectFromBoundsDictionary(text));
    EXPECT_FALSE(rectFromBoundsDictionary(PropertyList("X")));
}

TEST(WindowServerUnavailableTests, SharedServerFollowsTheSession) {
    // Keeps and restores the variables it changes.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) {
        const char* v = getenv(name);
        // Copied, because the pointer from getenv may no longer hold the old value once the
        // variable is changed. nullopt stands for unset, which differs from empty when restoring.
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    struct Case {
        const char* display;
        const char* wayland;
        const char* session;
        bool x11;
    };
    // X11 needs a display name that is not empty and no sign of Wayland: ":5" alone is enough, but
    // with WAYLAND_DISPLAY set or a "wayland" session type it loses.
    const Case cases[] = {
        {":5", nullptr, nullptr, true},     {":5", "wayland-0", nullptr, false},
        {":5", nullptr, "wayland", false},  {":5", nullptr, "x11", true},
        {nullptr, nullptr, nullptr, false}, {"", nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        auto set = [](const char* name, const char* value) {
            if (value) {
                setenv(name, value, 1);
            } else {
                unsetenv(name);
            }
        };
        set("DISPLAY", c.display);
        set("WAYLAND_DISPLAY", c.wayland);
        set("XDG_SESSION_TYPE", c.session);
        // Drops the server chosen for the previous case, so that shared() chooses again from the
        // variables just set.
        WindowServer::setShared(nullptr);
        auto server = WindowServer::shared();
        // Only the type is compared, so nothing needs to run on display :5.
        EXPECT_EQ(dynamic_cast<X11WindowServer*>(server.get()) != nullptr, c.x11)
            << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
            << (c.session ? c.session : "-");
        if (!c.x11) {
            EXPECT_NE(dynamic_cast<UnavailableWindowServer*>(server.get()), nullptr);
        }
    }
    for (const Saved& s : saved) {
        if (s.value) {
            setenv(s.name, s.value->c_str(), 1);
        } else {
            unsetenv(s.name);
        }
    }
    // Comes after the restore, so that the next use of shared() does not get a server chosen from
    // the last case's variables.
    WindowServer::setShared(nullptr);
}
