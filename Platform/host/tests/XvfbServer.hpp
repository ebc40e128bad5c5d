#pragma once

// An X server of a test's own (Xvfb on a display it picks itself), with screenshots of its root
// window. Empty name() when Xvfb is not installed.

#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform::host::testing {

// Xvfb writes its display number and the line end in two writes, and stops with a fatal error
// when the second finds the pipe closed: the pipe stays open up to the line end (or Xvfb's end).
inline std::string displayNumberFrom(int fd) {
    std::string number;
    for (char c = 0;;) {
        const auto got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || c == '\n') {
            return number;
        }
        number += c;
    }
}

class XServer {
public:
    XServer() {
        if (::access("/usr/bin/Xvfb", X_OK) != 0) {
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x360x24",
                    "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        const std::string number = displayNumberFrom(fds[0]);
        ::close(fds[0]);
        if (!number.empty()) {
            name_ = ":" + number;
        }
        // Ready once a client gets through (up to 20 s: a loaded machine starts it slowly).
        for (int attempt = 0; attempt < 400 && !name_.empty(); ++attempt) {
            auto* c = xcb_connect(name_.c_str(), nullptr);
            const bool connected = c && !xcb_connection_has_error(c);
            if (c) {
                xcb_disconnect(c);
            }
            if (connected) {
                ready_ = true;
                break;
            }
            ::usleep(50 * 1000);
        }
    }
    ~XServer() { stop(); }
    /// Ends the server (as a session's end does).
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    const std::string& name() const { return name_; }
    /// A client got through after the start.
    bool isReady() const { return ready_; }

    // The root window's pixels (BGRX rows).
    std::vector<std::uint8_t> screenshot() const {
        auto* c = xcb_connect(name_.c_str(), nullptr);
        std::vector<std::uint8_t> pixels;
        if (c && !xcb_connection_has_error(c)) {
            const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            auto* reply =
                xcb_get_image_reply(c,
                                    xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                                  screen->width_in_pixels, screen->height_in_pixels, ~0u),
                                    nullptr);
            if (reply) {
                const auto* data = xcb_get_image_data(reply);
                pixels.assign(data, data + xcb_get_image_data_length(reply));
                std::free(reply);
            }
        }
        if (c) {
            xcb_disconnect(c);
        }
        return pixels;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
    bool ready_ = false;
};

} // namespace platform::host::testing
