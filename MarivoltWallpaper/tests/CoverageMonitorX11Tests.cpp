// The window-server coverage monitor of the agent on a private X server, in a child process that
// runs the toolkit on that server, while this test maps, moves and unmaps windows of other
// processes and of a process inside a bundle of the main application.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path kHelpers = MARIVOLT_TEST_HELPER_DIR;

// A child with its input and output on pipes; killed and reaped with the object.
class Child {
public:
    // Starts `program` with its standard input and output on pipes. When a pipe can't be made,
    // `pid_` and both descriptors keep -1 and the destructor has nothing to end or close.
    Child(const fs::path& program, std::vector<std::string> args, std::vector<std::string> environment) {
        int in[2], out[2];
        // O_CLOEXEC keeps the pipe ends out of children started later. The copies that dup2 puts
        // on 0 and 1 lose the flag, so the child's own ends survive execv.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int devnull = ::open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            for (const auto& e : environment) {
                // putenv keeps the pointer, not a copy; `environment` outlives it up to execv.
                // This runs after fork, so the test's own environment stays unchanged.
                putenv(const_cast<char*>(e.c_str()));
            }
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            // Reached only when execv failed. _exit skips the exit handlers and buffered output
            // inherited from the test process.
            _exit(127);
        }
        // The parent gives up the child's ends. If it kept out[1], read() would never report the
        // end of output after the child has exited.
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    // waitpid has no time limit, so a program started here has to end on SIGTERM. The output pipe
    // stays open until the child is reaped.
    ~Child() {
        if (input_ >= 0) {
            close(input_);
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            close(output_);
        }
    }
    // A failed ASSERT here leaves send() but not the calling test, which then goes on to its next
    // step.
    void send(const std::string& line) {
        std::string text = line + "\n";
        ASSERT_EQ(write(input_, text.data(), text.size()), ssize_t(text.size()));
    }
    // The next line, or none within `timeout`.
    std::optional<std::string> line(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        // One deadline for the whole call, so output arriving in pieces doesn't restart the
        // timeout.
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            // The buffer is searched before the clock is read: a line that has already arrived is
            // returned even with no time left. What follows the newline stays for the next call.
            auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{output_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, int(left)) <= 0) {
                return std::nullopt;
            }
            char chunk[512];
            ssize_t n = read(output_, chunk, sizeof chunk);
            // End of output or an error. An unfinished last line stays in `buffer_` and isn't
            // returned.
            if (n <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, std::size_t(n));
        }
    }
    // Lines up to and including the first that starts with `prefix` (none when it does not come).
    std::vector<std::string> until(const std::string& prefix,
                                   std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        std::vector<std::string> lines;
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            auto l = line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
            if (!l) {
                break;
            }
            lines.push_back(*l);
            // rfind with position 0 matches at the start only. The prefix "fractions" thus accepts
            // both the bare word and "fractions 1=0.5000".
            if (l->rfind(prefix, 0) == 0) {
                return lines;
            }
        }
        // The lines read so far are dropped and can't be read again; callers recognise the failure
        // by the empty vector.
        return {};
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
    std::string buffer_;
};

class CoverageMonitorX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            GTEST_SKIP() << "Xvfb is missing (scripts/setup installs it)";
        }
        // With -displayfd 1 the server picks a free display number and writes it to its standard
        // output, which is the pipe. -noreset keeps it from resetting when its last client
        // disconnects.
        server_ =
            std::make_unique<Child>("/usr/bin/Xvfb",
                                    std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1280x800x24",
                                                             "-nolisten", "tcp", "-noreset"},
                                    std::vector<std::string>{});
        auto number = server_->line(std::chrono::milliseconds(10000));
        ASSERT_TRUE(number) << "Xvfb did not report its display";
        display_ = ":" + *number;
        connection = xcb_connect(display_.c_str(), nullptr);
        // xcb_connect returns an object even on failure, so the error has to be asked for.
        ASSERT_FALSE(xcb_connection_has_error(connection));
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        folder_ = fs::temp_directory_path() / ("coverage-x11-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    // Also runs after a skipped or failed SetUp, hence the check for a connection. The client
    // disconnects before the server is stopped.
    void TearDown() override {
        if (connection) {
            xcb_disconnect(connection);
        }
        server_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::vector<std::string> environment() const {
        return {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + folder_.string(),
                "HOME=" + folder_.string()};
    }

    // Maps a window that claims `pid` as its owner. The server stores the number unchecked, so
    // 4242 need not be a running process, and with no window manager the window stays where it is
    // put.
    xcb_window_t make(int x, int y, int w, int h, std::uint32_t pid) {
        xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(x),
                          std::int16_t(y), std::uint16_t(w), std::uint16_t(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const char* name = "_NET_WM_PID";
        auto* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        // Set before the window is mapped, so whoever reacts to the mapping already finds the
        // process number.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1,
                            &pid);
        free(atom);
        xcb_map_window(connection, window);
        xcb_flush(connection);
        return window;
    }
    void move(xcb_window_t window, int x, int y, int w, int h) {
        // The server takes the values in the order of the mask bits: x, y, width, height.
        std::uint32_t values[] = {std::uint32_t(x), std::uint32_t(y), std::uint32_t(w), std::uint32_t(h)};
        xcb_configure_window(connection, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(connection);
    }

    // A bundle of the main application whose executable is the probe.
    fs::path mainApplicationBundle() {
        const fs::path bundle = folder_ / "Marivolt.app";
        fs::create_directories(bundle / "Contents" / "MacOS");
        const fs::path executable = bundle / "Contents" / "MacOS" / "Marivolt";
        std::error_code error;
        // A hard link gives the probe a real path inside the bundle, where a symbolic link would
        // resolve back to the helper folder. Linking fails across file systems, and then the file
        // is copied.
        fs::create_hard_link(kHelpers / "coverage_probe", executable, error);
        if (error) {
            fs::copy_file(kHelpers / "coverage_probe", executable);
        }
        std::ofstream(bundle / "Contents" / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            << "<key>CFBundleIdentifier</key><string>com.pelwarn.Marivolt</string>"
            << "<key>CFBundleExecutable</key><string>Marivolt</string></dict></plist>\n";
        return executable;
    }

    std::unique_ptr<Child> server_;
    std::string display_;
    fs::path folder_;
    xcb_connection_t* connection = nullptr;
    // Points into the setup data of `connection` and is valid until the disconnect.
    xcb_screen_t* screen = nullptr;
};

// The number of reads the probe reports.
int reads(Child& probe) {
    // Gives -1 when no answer comes, and "reads 12" gives 12. Lines printed before the answer are
    // consumed with it.
    auto lines = probe.until("reads ");
    return lines.empty() ? -1 : std::stoi(lines.back().substr(6));
}

} // namespace

TEST_F(CoverageMonitorX11, FollowsTheWindowsUnderTheToolkitsNumbers) {
    Child probe(kHelpers / "coverage_probe", {"monitor"}, environment());
    auto start = probe.until("ready", std::chrono::milliseconds(10000));
    ASSERT_FALSE(start.empty()) << "the probe did not start";
    std::string number;
    for (const auto& l : start) {
        if (l.rfind("screen ", 0) == 0) {
            // 7 is the length of "screen ". For "screen 3 0 0 1280 800" the next space is at 8,
            // which leaves " 0 0 1280 800" as the geometry and "3" as the number.
            ASSERT_EQ(l.substr(l.find(' ', 7)), " 0 0 1280 800") << l;
            number = l.substr(7, l.find(' ', 7) - 7);
        }
    }
    ASSERT_FALSE(number.empty()) << "the toolkit knows no screen";

    // Nothing is read while nobody subscribes.
    xcb_window_t other = make(0, 0, 640, 800, 4242);
    // Longer than the 0.3 s delay, so a read wrongly set off by the new window would be counted by
    // now.
    usleep(400'000);
    probe.send("reads");
    EXPECT_EQ(reads(probe), 0);

    probe.send("subscribe");
    // The window mapped before the subscription counts at once: 640x800 of 1280x800 is 0.5.
    EXPECT_EQ(probe.until("fractions").back(), "fractions " + number + "=0.5000");

    // Each change is measured 0.3 s after it, under the toolkit's number.
    auto moved = Clock::now();
    move(other, 0, 0, 1280, 800);
    auto lines = probe.until("fractions");
    ASSERT_FALSE(lines.empty());
    EXPECT_GE(Clock::now() - moved, std::chrono::milliseconds(250));
    EXPECT_EQ(lines.back(), "fractions " + number + "=1.0000");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "covered " + number), lines.end());

    // Both changes fall within one delay and are expected in a single report: 640x400 of 1280x800
    // is 0.25.
    xcb_window_t second = make(640, 0, 640, 400, 4343);
    xcb_unmap_window(connection, other);
    xcb_flush(connection);
    lines = probe.until("fractions");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "fractions " + number + "=0.2500");
    // The bare word means that no display is covered any more.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "covered"), lines.end());
    xcb_destroy_window(connection, second);
    xcb_flush(connection);
    EXPECT_EQ(probe.until("fractions").back(), "fractions " + number + "=0.0000");

    // The main application's full-screen window covers the display but adds no fraction.
    Child own(mainApplicationBundle(), {"window", "0", "0", "1280", "800"}, environment());
    ASSERT_EQ(own.line(std::chrono::milliseconds(5000)), "mapped");
    lines = probe.until("covered " + number);
    ASSERT_FALSE(lines.empty());
    // Leaves time for a late fraction line. The answer to "reads" then marks the end of what the
    // probe printed meanwhile, and that must hold no fraction.
    usleep(500'000);
    probe.send("reads");
    lines = probe.until("reads ");
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) {
        EXPECT_NE(l.rfind("fractions", 0), 0u) << l;
    }

    // The last unsubscribe empties both values, and nothing is read any more.
    probe.send("unsubscribe");
    lines = probe.until("fractions");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "fractions");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "covered"), lines.end());
    probe.send("reads");
    // The count so far is the baseline; a window mapped after the last unsubscribe must not raise
    // it, even after twice the delay.
    const int idle = reads(probe);
    make(100, 100, 200, 200, 4444);
    usleep(600'000);
    probe.send("reads");
    EXPECT_EQ(reads(probe), idle);
}
