// Revealing a file: a stand-in file manager on a private session bus receives the file's URL;
// with no file manager on the bus, the opener is run on the file's folder.
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/system/RunningApplication.hpp"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace platform::system;
using platform::foundation::Process;
using platform::foundation::ProcessStream;

namespace {

// Returns one line without its line end. The result is empty after about ten seconds, at the end
// of the stream or on a read error, and a partly read line is then dropped.
std::optional<std::string> readLine(int fd) {
    std::string line;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 100 ms brings the loop back to its time limit even if nothing is
        // ever written. A poll cut short by a signal takes the same path.
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c = 0;
        // A closed pipe also wakes poll; read then returns 0, so a daemon that exits early is
        // noticed without waiting for the limit.
        if (read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line.push_back(c);
    }
    return std::nullopt;
}

class FileViewer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/dbus-daemon"))
            GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
        const auto config = folder.path() / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << (folder.path() / "bus").string()
            << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        Process::Configuration daemon;
        daemon.executable = "/usr/bin/dbus-daemon";
        // --nofork keeps the daemon as the direct child, so terminate() reaches it.
        // --print-address=1 writes the address to standard output, the pipe read below, and its
        // arrival also tells that the bus is up.
        daemon.arguments = {"--config-file=" + config.string(), "--nofork", "--print-address=1"};
        daemon.standardOutput = ProcessStream::pipe();
        daemon.standardError = ProcessStream::null();
        bus = std::make_unique<Process>(Process::start(daemon));
        auto line = readLine(bus->outputFd());
        ASSERT_TRUE(line) << "the bus did not start";
        address = *line;
        // Copied before setenv, which may invalidate the pointer, so that TearDown can put the old
        // address back.
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            previous = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // The space in the name is deliberate test input: it has to become %20 in the URL but stay
        // as it is in a path.
        file = folder.path() / "my clip.mp4";
        std::ofstream(file) << "x";
    }
    void TearDown() override {
        // The thread is stopped and joined before the bus is terminated, so it closes its
        // connection while the daemon still runs. joinable() is false if no manager was started or
        // the test has already joined it.
        stop = true;
        if (manager.joinable())
            manager.join();
        if (previous)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previous->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Null when SetUp skipped before starting the daemon, since TearDown runs after a skip
        // too.
        if (bus)
            bus->terminate();
    }

    // Plays the file manager on its own connection and thread; records ShowItems' URLs.
    void startFileManager() {
        // A local captured by reference: the thread may use it because this function does not
        // return until it is true, and the thread does not touch it after setting it.
        std::atomic<bool> ready = false;
        manager = std::thread([this, &ready] {
            sd_bus* connection = nullptr;
            sd_bus_new(&connection);
            sd_bus_set_address(connection, address.c_str());
            // Makes the connection greet the daemon and receive a unique name, without which it
            // could not request a well-known one. It has to be set before sd_bus_start.
            sd_bus_set_bus_client(connection, 1);
            sd_bus_start(connection);
            sd_bus_slot* slot = nullptr;
            // The lambda captures nothing because sd-bus takes a plain C function pointer; the
            // fixture travels as the user data pointer instead.
            sd_bus_add_object(
                connection, &slot, "/org/freedesktop/FileManager1",
                [](sd_bus_message* m, void* self, sd_bus_error*) -> int {
                    bool items =
                        sd_bus_message_is_method_call(m, "org.freedesktop.FileManager1", "ShowItems");
                    bool folders =
                        sd_bus_message_is_method_call(m, "org.freedesktop.FileManager1", "ShowFolders");
                    // Returning 0 tells sd-bus that the message was not handled here, so it goes
                    // on to its other handlers.
                    if (!items && !folders)
                        return 0;
                    auto* test = static_cast<FileViewer*>(self);
                    {
                        std::lock_guard lock(test->mutex);
                        test->methods.push_back(items ? "ShowItems" : "ShowFolders");
                    }
                    // The first argument is an array of strings. Reading inside it returns 0 at
                    // its end, which finishes the loop.
                    sd_bus_message_enter_container(m, 'a', "s");
                    const char* uri = nullptr;
                    while (sd_bus_message_read(m, "s", &uri) > 0) {
                        std::lock_guard lock(test->mutex);
                        // The string belongs to the message, so it is copied into the vector here.
                        test->received.push_back(uri);
                    }
                    // The reply goes out after the recording, so a caller that waits for it finds
                    // the vectors already filled.
                    return sd_bus_reply_method_return(m, "");
                },
                this);
            // The name is claimed after the object is in place, so a call addressed to the name
            // cannot arrive before there is something to answer it. Only then is ready set.
            sd_bus_request_name(connection, "org.freedesktop.FileManager1", 0);
            ready = true;
            while (!stop) {
                while (sd_bus_process(connection, nullptr) > 0) {
                }
                // Sleeps for at most 50000 microseconds once the queue is empty, so stop is
                // noticed within about 50 ms.
                sd_bus_wait(connection, 50'000);
            }
            sd_bus_slot_unref(slot);
            sd_bus_flush_close_unref(connection);
        });
        while (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Declared first and so destroyed last: the socket, the configuration and the test file
    // outlive the other members.
    platform::foundation::TemporaryDirectory folder{"file-viewer-test"};
    std::unique_ptr<Process> bus;
    std::string address;
    std::optional<std::string> previous;
    std::filesystem::path file;
    std::thread manager;
    std::atomic<bool> stop = false;
    // Guards received and methods, which the manager's thread fills and the test reads.
    std::mutex mutex;
    std::vector<std::string> received;
    std::vector<std::string> methods;
};

TEST_F(FileViewer, TheFileManagerOnTheSessionBusGetsTheFilesUrl) {
    startFileManager();
    const auto opener = folder.path() / "never-run";
    // The opener's path names no existing file, so success has to come through the bus.
    ASSERT_TRUE(Workspace::activateFileViewerSelecting({file}, opener.string()));
    std::lock_guard lock(mutex);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], "file://" + (folder.path() / "my%20clip.mp4").string());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "opened"));
}

TEST_F(FileViewer, WithoutAFileManagerTheOpenerGetsTheFolder) {
    const auto opener = folder.path() / "opener";
    // The script records its argument count and first argument in a file next to itself, found
    // through $0, so it needs no path written into it.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/opened\"\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    ASSERT_TRUE(Workspace::activateFileViewerSelecting({file}, opener.string()));
    // Read straight after the call, so the opener has to have finished by the time
    // activateFileViewerSelecting returns.
    std::ifstream in(folder.path() / "opened");
    std::string count, argument;
    std::getline(in, count);
    std::getline(in, argument);
    EXPECT_EQ(count, "1") << "one argument, however the path is spelt";
    EXPECT_EQ(argument, folder.path().string());
}

TEST_F(FileViewer, AFolderIsShownWithNothingSelectedOrOpenedWithoutAFileManager) {
    auto shown = folder.path() / "my exports";
    std::filesystem::create_directory(shown);
    startFileManager();
    ASSERT_TRUE(Workspace::openFileViewerRootedAt(shown, (folder.path() / "never-run").string()));
    {
        // The inner scope releases the mutex before the join below. The callback takes the same
        // mutex, so joining with it held could block for ever.
        std::lock_guard lock(mutex);
        EXPECT_EQ(methods, std::vector<std::string>{"ShowFolders"});
        ASSERT_EQ(received.size(), 1u);
        // rfind with position 0 tests for a prefix, so a URL with a trailing slash passes too.
        EXPECT_EQ(received[0].rfind("file://" + (folder.path() / "my%20exports").string(), 0), 0u)
            << received[0];
    }
    // Ending the thread closes its connection, and the bus then drops the file manager's name. The
    // next call therefore finds no manager and turns to the opener.
    stop = true;
    manager.join();

    // No file manager: the opener gets the folder itself.
    const auto opener = folder.path() / "opener";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$(dirname \"$0\")/opened\"\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    ASSERT_TRUE(Workspace::openFileViewerRootedAt(shown, opener.string()));
    std::ifstream in(folder.path() / "opened");
    std::string argument;
    std::getline(in, argument);
    EXPECT_EQ(argument, shown.string());

    // A recorder (tests of the callers) takes the folder instead.
    std::vector<std::filesystem::path> recorded;
    Workspace::setFileViewerRecorder([&](const std::filesystem::path& f) { recorded.push_back(f); });
    EXPECT_TRUE(Workspace::openFileViewerRootedAt(shown, (folder.path() / "never-run").string()));
    // The recorder holds a reference to the local vector, so it is removed before that vector goes
    // away.
    Workspace::setFileViewerRecorder(nullptr);
    EXPECT_EQ(recorded, std::vector<std::filesystem::path>{shown});
}

} // namespace
