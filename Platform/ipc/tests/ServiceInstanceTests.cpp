/*
 * Starts real helper processes as service instances and checks their whole life: start, messages,
 * failure and end. The fixture builds a host bundle on disk with a working service in it, and
 * tests add others that are broken in one way each. A connection is made, given its handlers,
 * resumed and then asked to run named operations, while the process behind it is watched through
 * its pid. Events and process ends arrive asynchronously, so most checks on them wait with a time
 * limit.
 */
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ipc/Connection.hpp"
#include "Platform/ipc/ServiceInstance.hpp"
#include "Platform/ipc/tests/IpcTestSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace platform;
using namespace platform::ipc;
using ipc::testing::await;
namespace fs = std::filesystem;

namespace {

// The build supplies the directory. Tests run copies of this file, except where a link points
// straight at it.
const fs::path helper = fs::path(MARIVOLT_TEST_HELPER_DIR) / "ipc_instance_service";
constexpr const char* serviceName = "com.example.InstanceEcho";

// Writes only the property list and the folders, not the executable. The executable name goes in
// unchecked, which lets a test store a path there instead of a plain name.
void writeInfo(const fs::path& serviceBundle, const std::string& identifier, const std::string& executable) {
    foundation::PropertyList::Dictionary info;
    info["CFBundleIdentifier"] = identifier;
    info["CFBundleExecutable"] = executable;
    fs::create_directories(serviceBundle / "Contents" / "MacOS");
    foundation::writeFileAtomically(serviceBundle / "Contents" / "Info.plist",
                                    foundation::writePropertyList(info, foundation::PropertyListFormat::XML));
}

// An ended process keeps its /proc entry until its parent has waited for it, so false means reaped
// and not merely dead.
bool processExists(pid_t pid) {
    return fs::exists("/proc/" + std::to_string(pid));
}

// Waits (real time, bounded) until `condition` holds.
template <class F> bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // The condition is tested again after every sleep and before the clock is looked at, so a
        // change during the last sleep still counts, and even a zero limit gives one test.
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

Message op(const std::string& name) {
    Message message;
    message.body["op"] = name;
    return message;
}

// A host bundle "Host.app" with the test service "Echo.xpc" (a copy of the helper) inside.
class ServiceInstanceTest : public ::testing::Test {
protected:
    foundation::TemporaryDirectory temporary;
    foundation::Paths::ScopedOverride paths{temporary.path()};
    // Initialised in declaration order: temporary must come before paths and host, and host before
    // services.
    fs::path host = temporary / "Host.app";
    fs::path services = host / "Contents" / "XPCServices";

    void SetUp() override {
        addService("Echo", serviceName, "Echo");
        // The setting lies outside the fixture object, so TearDown() has to clear it or the next
        // test would look into a deleted directory.
        setServiceInstanceHostBundleForTesting(host);
    }
    void TearDown() override { setServiceInstanceHostBundleForTesting(std::nullopt); }

    // Makes a complete, runnable service and returns its bundle, so that a test can then damage
    // exactly one thing in it.
    fs::path addService(const std::string& folder, const std::string& identifier,
                        const std::string& executable) {
        const fs::path bundle = services / (folder + ".xpc");
        writeInfo(bundle, identifier, executable);
        fs::copy_file(helper, bundle / "Contents" / "MacOS" / executable,
                      fs::copy_options::overwrite_existing);
        return bundle;
    }

    // Blocks until the reply is there. An IpcError from the connection passes through to the
    // caller, which the failure tests rely on.
    Message call(const std::shared_ptr<Connection>& connection, const std::string& name) {
        return await(connection->sendWithReply(op(name)));
    }
};

TEST_F(ServiceInstanceTest, EachConnectionIsAProcessOfItsOwnWithOnlyItsSocketInherited) {
    // A descriptor of this process without close-on-exec must not reach the service.
    int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    const foundation::UUID first;
    const foundation::UUID second;
    // The process is started here and not in resume(), as the peer's pid can be read before
    // resuming. That is why leaky has to stay open until both connections exist.
    auto a = Connection::toServiceInstance(serviceName, first);
    auto b = Connection::toServiceInstance(serviceName, second);
    ::close(leaky);
    a->resume();
    b->resume();

    const Message whoA = call(a, "whoami");
    const Message whoB = call(b, "whoami");
    const auto pidA = whoA.find("pid")->integer();
    const auto pidB = whoB.find("pid")->integer();
    // Both are optional values, so they are checked before being dereferenced below.
    ASSERT_TRUE(pidA && pidB);
    EXPECT_NE(*pidA, *pidB);
    EXPECT_NE(*pidA, ::getpid());
    ASSERT_TRUE(a->peer());
    // Compares two sources: the pid the connection holds for its peer and the one the process
    // reports about itself.
    EXPECT_EQ(a->peer()->pid, *pidA);
    EXPECT_EQ(a->peer()->uid, ::geteuid());
    EXPECT_EQ(*whoA.find("instance")->string(), first.uuidString());
    EXPECT_EQ(*whoB.find("instance")->string(), second.uuidString());
    // The service lists the descriptors it was given, and only 3 may appear, the first number
    // after the standard streams 0 to 2. An inherited leaky would add another entry.
    EXPECT_EQ(*whoA.find("inherited"), foundation::PropertyList(foundation::PropertyList::Array{3}));
}

TEST_F(ServiceInstanceTest, ADescriptorPassesInAReply) {
    auto connection = Connection::toServiceInstance(serviceName, foundation::UUID());
    connection->resume();
    Message reply = call(connection, "pipe");
    ASSERT_EQ(reply.descriptors.size(), 1u);
    char buffer[64] = {};
    // get() only lends the descriptor; the reply keeps owning it and has to outlive the read.
    ssize_t count = ::read(reply.descriptors[0].get(), buffer, sizeof buffer - 1);
    // Must come before the cast below, where a failed read's -1 would turn into a huge length.
    ASSERT_GT(count, 0);
    // The pid in the text shows that this very instance wrote into the pipe.
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)),
              "hello from " + std::to_string(connection->peer()->pid));
}

TEST_F(ServiceInstanceTest, ServicesThatCannotStartAreInvalid) {
    const fs::path missing = addService("Missing", "com.example.Missing", "Missing");
    fs::remove(missing / "Contents" / "MacOS" / "Missing");
    const fs::path plain = addService("Plain", "com.example.Plain", "Plain");
    fs::permissions(plain / "Contents" / "MacOS" / "Plain", fs::perms::owner_read | fs::perms::owner_write);
    // The executable is a link to a file outside the service bundle (here, the helper itself).
    const fs::path linked = addService("Linked", "com.example.Linked", "Linked");
    fs::remove(linked / "Contents" / "MacOS" / "Linked");
    // The target is a working executable, so the start can fail only because of the link, not
    // because of what it points to.
    fs::create_symlink(helper, linked / "Contents" / "MacOS" / "Linked");
    // The executable's name climbs out of Contents/MacOS.
    const fs::path climbing = services / "Climbing.xpc";
    // From Climbing.xpc/Contents/MacOS the three steps up lead to XPCServices, and from there the
    // path reaches the working Echo executable. The file exists and could run, so only a check of
    // the name or the resolved path can stop it.
    writeInfo(climbing, "com.example.Climbing", "../../../Echo.xpc/Contents/MacOS/Echo");

    for (const std::string name : {"com.example.Absent", "com.example.Missing", "com.example.Plain",
                                   "com.example.Linked", "com.example.Climbing"}) {
        SCOPED_TRACE(name);
        // A failed start does not throw here. It shows in the empty peer, in the replies, in the
        // invalidation handler and in instanceFailure().
        auto connection = Connection::toServiceInstance(name, foundation::UUID());
        std::atomic<int> invalidations{0};
        std::atomic<int> interruptions{0};
        connection->setInvalidationHandler([&] { ++invalidations; });
        connection->setInterruptionHandler([&] { ++interruptions; });
        connection->resume();
        EXPECT_FALSE(connection->peer());
        // Signal 0 delivers nothing and only asks whether a process can be signalled, so false
        // fits there being no instance.
        EXPECT_FALSE(connection->signalInstance(0));
        // The second attempt shows that the failure is lasting and that a later call gets the same
        // code as the first.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                call(connection, "whoami");
                ADD_FAILURE() << "a reply from a service that cannot start";
            } catch (const IpcError& error) {
                EXPECT_EQ(error.code(), IpcError::Code::connectionInvalid) << error.what();
            }
        }
        // The handler may run after the failed calls have returned, hence the wait.
        ASSERT_TRUE(eventually([&] { return invalidations.load() == 1; }));
        EXPECT_EQ(interruptions.load(), 0);
        ASSERT_TRUE(connection->instanceFailure());
        EXPECT_EQ(connection->instanceFailure()->code(), IpcError::Code::connectionInvalid);
    }
}

TEST_F(ServiceInstanceTest, AnEndedInstanceIsInterruptedAndDeliversNothingMore) {
    struct Case {
        const char* name;
        bool killed; // killed through the connection, or ended on its own
    };
    for (const Case c : {Case{"killed", true}, Case{"exited", false}}) {
        SCOPED_TRACE(c.name);
        auto connection = Connection::toServiceInstance(serviceName, foundation::UUID());
        // Guards the counters and the flag below, which the handlers change while the test thread
        // reads them.
        std::mutex mutex;
        std::condition_variable changed;
        int events = 0;
        int eventsAfterInterruption = 0;
        bool interrupted = false;
        int invalidations = 0;
        connection->setMessageHandler([&](Message, std::optional<Reply>) {
            std::lock_guard lock(mutex);
            ++events;
            // Decided under the same lock that sets interrupted, so an event is counted as late
            // only if its handler ran after the interruption handler.
            if (interrupted) {
                ++eventsAfterInterruption;
            }
            changed.notify_all();
        });
        connection->setInterruptionHandler([&] {
            std::lock_guard lock(mutex);
            interrupted = true;
            changed.notify_all();
        });
        connection->setInvalidationHandler([&] {
            std::lock_guard lock(mutex);
            ++invalidations;
        });
        connection->resume();
        // Kept now, while the instance is running, for the check at the end that the process was
        // reaped.
        const pid_t pid = connection->peer()->pid;
        connection->send(op("stream"));
        {
            std::unique_lock lock(mutex);
            // Three events prove that the stream is flowing, so the end really cuts it off in the
            // middle.
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return events >= 3; }));
        }
        if (c.killed) {
            EXPECT_TRUE(connection->signalInstance(SIGKILL));
        } else {
            connection->send(op("exit"));
        }
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return interrupted; }));
        }
        // Ten periods of the stream, enough for a late event to show up if one were still
        // delivered.
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the stream ran every 5 ms
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(eventsAfterInterruption, 0);
            // The end of the process interrupts the connection but does not invalidate it; the two
            // handlers report different things.
            EXPECT_EQ(invalidations, 0);
        }
        try {
            call(connection, "whoami");
            ADD_FAILURE() << "a reply after the interruption";
        } catch (const IpcError& error) {
            // Differs from a service that never started, where the same call reports
            // connectionInvalid.
            EXPECT_EQ(error.code(), IpcError::Code::connectionInterrupted);
        }
        ASSERT_TRUE(connection->instanceFailure());
        EXPECT_EQ(connection->instanceFailure()->code(), IpcError::Code::connectionInterrupted);
        EXPECT_TRUE(eventually([&] { return !processExists(pid); })) << "the ended process was not reaped";
    }
}

TEST_F(ServiceInstanceTest, NoProcessOutlivesItsConnection) {
    // Dropped while running, dropped without ever being resumed, and invalidated.
    auto running = Connection::toServiceInstance(serviceName, foundation::UUID());
    running->resume();
    // The reply proves that the instance is up and serving before the connection is dropped.
    const pid_t runningPid = static_cast<pid_t>(*call(running, "whoami").find("pid")->integer());
    running.reset();
    // Checked at once, without eventually(): dropping the last reference must have ended and
    // reaped the process by the time reset() returns.
    EXPECT_FALSE(processExists(runningPid));

    auto idle = Connection::toServiceInstance(serviceName, foundation::UUID());
    // Read without resume(), so the process already exists although no message was ever exchanged.
    const pid_t idlePid = idle->peer()->pid;
    ASSERT_TRUE(processExists(idlePid));
    idle.reset();
    EXPECT_FALSE(processExists(idlePid));

    auto cancelled = Connection::toServiceInstance(serviceName, foundation::UUID());
    std::atomic<int> invalidations{0};
    cancelled->setInvalidationHandler([&] { ++invalidations; });
    cancelled->resume();
    const pid_t cancelledPid = static_cast<pid_t>(*call(cancelled, "whoami").find("pid")->integer());
    cancelled->invalidate();
    // Here the connection object lives on and invalidate() may return before the process is gone,
    // so the check polls.
    EXPECT_TRUE(eventually([&] { return !processExists(cancelledPid); }, std::chrono::seconds(3)));
    EXPECT_TRUE(eventually([&] { return invalidations.load() == 1; }));
    try {
        call(cancelled, "whoami");
        ADD_FAILURE() << "a reply after invalidate()";
    } catch (const IpcError& error) {
        // Ending the connection from this side gives connectionInvalid, not the
        // connectionInterrupted of an instance that ended by itself.
        EXPECT_EQ(error.code(), IpcError::Code::connectionInvalid);
    }
}

TEST_F(ServiceInstanceTest, AProcessNotStartedAsAnInstanceHasNoInstanceConnection) {
    try {
        // The test program was not launched as a service instance, so asking for the connection to
        // its host must throw and not return an empty one.
        Connection::serviceInstanceConnection();
        ADD_FAILURE() << "an instance connection in a process that is none";
    } catch (const IpcError& error) {
        EXPECT_EQ(error.code(), IpcError::Code::connectionInvalid);
    }
}

} // namespace
