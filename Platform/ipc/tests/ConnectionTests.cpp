/*
 * Exercises listeners, connections and typed routes over real sockets, with a temporary folder
 * standing in for the runtime folder. The fixture redirects the paths, a helper builds a server
 * with an echoing and a failing route, and the tests send requests to it or to a listener they set
 * up themselves. Peer checks run against a fake process table, so one test process can pose as
 * different executables. One test starts a server as a separate process to see what its crash does
 * to the client.
 */
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ipc/Route.hpp"
#include "Platform/ipc/tests/IpcTestSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <future>

using namespace platform;
using namespace platform::ipc;
using ipc::testing::await;

namespace {

const Route<std::string, std::string> echoRoute{"echo"};
const Route<NoMessage, bool> flagRoute{"flag"};
// Shares its name with flagRoute and differs only in the reply type, which is what the mismatch
// test needs.
const Route<NoMessage, std::string> flagAsTextRoute{"flag"};
// makeServer does not register this one; it is sent only to the server in the child process.
const Route<NoMessage, bool> crashRoute{"crash"};

class ConnectionTest : public ::testing::Test {
protected:
    foundation::TemporaryDirectory temporary;
    // Declared after the folder it points to: members are destroyed in reverse, so the override
    // ends before the folder is removed.
    foundation::Paths::ScopedOverride paths{temporary.path()};

    // Runs the task and gives back the code of its IpcError; other exceptions pass through and
    // fail the test. If the task succeeds, the failure is recorded and the returned code is only a
    // filler.
    IpcError::Code failureOf(core::Task<std::string> task) {
        try {
            await(std::move(task));
        } catch (const IpcError& error) {
            return error.code();
        }
        ADD_FAILURE() << "no IpcError";
        return IpcError::Code::malformed;
    }
    // The same for routes that reply with a bool, since the two task types are unrelated.
    IpcError::Code failureOf(core::Task<bool> task) {
        try {
            await(std::move(task));
        } catch (const IpcError& error) {
            return error.code();
        }
        ADD_FAILURE() << "no IpcError";
        return IpcError::Code::malformed;
    }
};

// Routes are registered before the start, so no client can meet a server that lacks them. The
// caller must keep the returned pointer for as long as the service is to answer.
std::unique_ptr<RouteServer> makeServer(const std::string& name, PeerRequirement requirement = {}) {
    auto server = std::make_unique<RouteServer>(name, ServiceScope::user, std::move(requirement));
    server->registerRoute<std::string, std::string>(echoRoute,
                                                    [](const std::string& m) { return "echo: " + m; });
    server->registerRoute<NoMessage, bool>(
        flagRoute, [](const NoMessage&) -> bool { throw std::runtime_error("flag handler failed"); });
    server->start();
    return server;
}

TEST_F(ConnectionTest, RoutesAnswerMatchingRequestsAndRefuseOthers) {
    auto server = makeServer("com.test.routes");
    RouteClient client("com.test.routes", ServiceScope::user, PeerRequirement::sameUser());

    EXPECT_EQ(await(client.send(echoRoute, std::string("hello"))), "echo: hello");
    // An empty string is a message like any other: the reply is just the prefix.
    EXPECT_EQ(await(client.send(echoRoute, std::string())), "echo: ");
    // Same name, other reply type: not the same route.
    EXPECT_EQ(failureOf(client.send(flagAsTextRoute)), IpcError::Code::routeMismatch);
    // An unregistered name gives the same code as a wrong reply type.
    EXPECT_EQ(failureOf(client.send(Route<std::string, std::string>{"nothing"}, std::string("x"))),
              IpcError::Code::routeMismatch);
    // A handler that throws reaches the caller as a remote failure with its text.
    try {
        await(client.send(flagRoute));
        // FAIL returns from the test, so it would not go on to the catch block or to later checks.
        FAIL() << "expected a failure";
    } catch (const IpcError& error) {
        EXPECT_EQ(error.code(), IpcError::Code::remoteFailure);
        EXPECT_STREQ(error.what(), "flag handler failed");
    }
}

TEST_F(ConnectionTest, ConcurrentRequestsGetTheirOwnReplies) {
    auto server = makeServer("com.test.concurrent");
    RouteClient client("com.test.concurrent", ServiceScope::user, PeerRequirement::sameUser());
    std::vector<core::TaskHandle<std::string>> handles;
    for (int i = 0; i < 20; ++i) {
        // All 20 requests are spawned before the first is waited for, so they can overlap on the
        // one client.
        handles.push_back(core::spawn(core::ThreadPool::shared(), client.send(echoRoute, std::to_string(i))));
    }
    for (int i = 0; i < 20; ++i) {
        // The limit turns a lost reply into a failed test instead of a hang. Handle 7 must hold
        // "echo: 7", so a reply given to the wrong request shows up.
        ASSERT_TRUE(handles[i].wait(std::chrono::seconds(10)));
        EXPECT_EQ(handles[i].result(), "echo: " + std::to_string(i));
    }
}

TEST_F(ConnectionTest, DescriptorsTravelWithTheMessage) {
    Listener listener("com.test.fds", ServiceScope::user);
    listener.setConnectionHandler([](const std::shared_ptr<Connection>& connection) {
        connection->setMessageHandler([](Message message, std::optional<Reply> reply) {
            // If no descriptor came or the read fails, n is -1 and the answer is an empty string.
            // The test then fails at its comparison rather than waiting for a reply.
            char buffer[64] = {};
            ssize_t n = message.descriptors.empty()
                            ? -1
                            : ::read(message.descriptors[0].get(), buffer, sizeof buffer);
            Message answer;
            answer.body["read"] = std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
            reply->send(std::move(answer));
        });
        connection->resume();
        return true;
    });
    listener.resume();

    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    // The text is 18 bytes and stays in the pipe's buffer, so the write end can be closed before
    // anything is sent. The handler's read then finds data, or the end of the pipe, and cannot
    // block.
    ASSERT_EQ(::write(pipeFds[1], "through the socket", 18), 18);
    ::close(pipeFds[1]);
    auto connection = Connection::toService("com.test.fds", ServiceScope::user);
    connection->resume();
    Message message;
    // The message takes over the read end here, which is why the test does not close it.
    message.descriptors.push_back(FileDescriptor::adopt(pipeFds[0]));
    Message reply = await(connection->sendWithReply(std::move(message)));
    // An assertion, because the next line dereferences the result.
    ASSERT_NE(reply.find("read"), nullptr);
    EXPECT_EQ(*reply.find("read")->string(), "through the socket");
}

TEST_F(ConnectionTest, ExportedMethodsAnswerCalls) {
    Listener listener("com.test.exported", ServiceScope::user);
    listener.setConnectionHandler([](const std::shared_ptr<Connection>& connection) {
        ExportedInterface interface;
        interface.methods["readyWithReply"] = [](const foundation::PropertyList::Array&) {
            return foundation::PropertyList(static_cast<std::int64_t>(::getpid()));
        };
        connection->exportInterface(std::move(interface));
        connection->resume();
        return true;
    });
    listener.resume();
    auto connection = Connection::toService("com.test.exported", ServiceScope::user);
    connection->resume();
    // Both sides run in this process, so the pid the method returns must be the test's own.
    EXPECT_EQ(await(connection->invoke("readyWithReply", {})).integer(), ::getpid());
    try {
        await(connection->invoke("notExported", {}));
        FAIL() << "expected a failure";
    } catch (const IpcError& error) {
        EXPECT_EQ(error.code(), IpcError::Code::routeMismatch);
    }
}

TEST_F(ConnectionTest, MissingServiceIsNotFoundAndTheNextCallTriesAgain) {
    // One client serves both calls: the failed first attempt must not spoil it for the second,
    // made once the server exists.
    RouteClient client("com.test.later", ServiceScope::user, PeerRequirement::sameUser());
    EXPECT_EQ(failureOf(client.send(echoRoute, std::string("early"))), IpcError::Code::serviceNotFound);
    auto server = makeServer("com.test.later");
    EXPECT_EQ(await(client.send(echoRoute, std::string("late"))), "echo: late");
}

TEST_F(ConnectionTest, ListenerRefusesPeersThatFailItsRequirement) {
    // Shared with the requirement inside the server, so an entry changed later takes effect while
    // the server is running.
    auto processes = std::make_shared<FakeProcessTable>();
    const std::filesystem::path bundle = temporary.path() / "Marivolt.app";
    // This process, as the fake table tells it, runs a file outside the bundle.
    processes->add("intruder", "/usr/local/bin/intruder", ::geteuid(), ::getpid());
    auto server = makeServer("com.test.bundle", PeerRequirement::insideBundle(bundle, processes));
    RouteClient client("com.test.bundle", ServiceScope::user, PeerRequirement::sameUser());
    // Only a mismatch is ruled out: that code would mean the request got as far as the routes. A
    // call that succeeds fails here too, through failureOf.
    EXPECT_NE(failureOf(client.send(echoRoute, std::string("x"))), IpcError::Code::routeMismatch);
    // Shows that it was the server that turned the peer away, and that it did so once.
    EXPECT_EQ(server->refusedCount(), 1u);

    // Moved inside the bundle, the same process is served.
    processes->add("Marivolt", bundle / "Contents/MacOS/Marivolt", ::geteuid(), ::getpid());
    // The same client and server are used again, so an earlier refusal must not stick to either.
    EXPECT_EQ(await(client.send(echoRoute, std::string("in"))), "echo: in");
}

TEST_F(ConnectionTest, PeerRequirementChecksUserAndExecutable) {
    auto processes = std::make_shared<FakeProcessTable>();
    const std::filesystem::path bundle = "/Applications/Marivolt.app";
    const uid_t me = ::geteuid();
    pid_t inside =
        processes->add("MarivoltDaemon", bundle / "Contents/Library/LaunchServices/MarivoltDaemon", me);
    pid_t outside = processes->add("other", "/Applications/Marivolt.app.evil/Contents/MacOS/x", me);
    pid_t root = processes->add("MarivoltDaemon", bundle / "Contents/MacOS/MarivoltDaemon", 0);
    pid_t otherUser = processes->add("Marivolt", bundle / "Contents/MacOS/Marivolt", me + 7);
    // The offsets from the own user id just make ids that differ from it: me + 7 owns these
    // entries, and me + 8 below matches no entry.
    pid_t otherUserOutside = processes->add("Marivolt", "/home/someone/Marivolt", me + 7);
    // Each row gives the peer as the socket reports it, the two switches of the requirement and
    // the expected outcome. The fake table supplies the other half, the user and executable of
    // that pid.
    struct Case {
        PeerCredentials peer;
        bool acceptRoot;
        bool anyUser;
        bool passes;
    } cases[] = {
        {{inside, me, 0}, false, false, true},
        {{outside, me, 0}, false, false, false},    // a sibling folder whose name starts like the bundle's
        {{inside, me + 1, 0}, false, false, false}, // another user
        {{root, 0, 0}, true, false, true},
        {{root, 0, 0}, false, false, me == 0},
        {{4242, me, 0}, false, false, false}, // no such process
        // Any user, as a privileged service takes its clients: the executable still decides.
        {{otherUser, me + 7, 0}, false, true, true},
        {{root, 0, 0}, false, true, true},
        {{otherUserOutside, me + 7, 0}, false, true, false},
        {{otherUser, me + 8, 0}, false, true, false}, // the socket's user is not the process's
        {{outside, me, 0}, false, true, false},
    };
    for (const auto& c : cases) {
        PeerRequirement requirement = c.anyUser ? PeerRequirement::anyUserInsideBundle(bundle, processes)
                                                : PeerRequirement::insideBundle(bundle, processes);
        // Set on every row, so the expected result does not depend on the factory's default.
        requirement.acceptRoot = c.acceptRoot;
        // check returns an optional that holds a value when the peer is refused; an empty one
        // means it passed.
        EXPECT_EQ(!requirement.check(c.peer).has_value(), c.passes)
            << "pid " << c.peer.pid << " uid " << c.peer.uid << " any user " << c.anyUser;
    }
}

// The counterpart of the listener's check: this server accepts its peer, and the client is the
// side that refuses. The server's pid is the test's own, which the table places in "/tmp".
TEST_F(ConnectionTest, ClientRefusesAServerOutsideTheBundle) {
    auto server = makeServer("com.test.server-check");
    auto processes = std::make_shared<FakeProcessTable>();
    processes->add("impostor", "/tmp/impostor", ::geteuid(), ::getpid());
    RouteClient client("com.test.server-check", ServiceScope::user,
                       PeerRequirement::insideBundle(temporary.path() / "Marivolt.app", processes));
    EXPECT_EQ(failureOf(client.send(echoRoute, std::string("x"))), IpcError::Code::peerRefused);
}

TEST_F(ConnectionTest, ServerInAnotherProcessRoundTripsAndItsCrashInterrupts) {
    auto environment = foundation::Process::currentEnvironment();
    // Hands the child the overridden runtime folder; the parent's override lives in memory and
    // would not reach another process. Both must agree on it to meet at the same socket.
    environment["MARIVOLT_RUNTIME_DIR"] = foundation::Paths::runtime().string();
    foundation::Process::Configuration configuration;
    configuration.executable = MARIVOLT_TEST_HELPER_DIR "/ipc_route_server";
    configuration.arguments = {"com.test.child"};
    configuration.environment = environment;
    configuration.standardInput = foundation::ProcessStream::pipe();
    configuration.standardOutput = foundation::ProcessStream::pipe();
    auto child = foundation::Process::start(configuration);
    char ready[6] = {};
    // The read blocks until the child has written to its output, so the client's first request
    // comes after that.
    ASSERT_EQ(::read(child.outputFd(), ready, 6), 6);

    RouteClient client("com.test.child", ServiceScope::user, PeerRequirement::sameUser());
    std::promise<void> interrupted;
    // Set before the first request, so the interruption cannot come before the handler. A second
    // call would make set_value throw, as a promise takes one value.
    client.connection()->setInterruptionHandler([&] { interrupted.set_value(); });
    EXPECT_EQ(await(client.send(echoRoute, std::string("across"))), "echo: across");
    ASSERT_TRUE(client.connection()->peer().has_value());
    // The peer's identity must be that of the child, not of the process holding the client.
    EXPECT_EQ(client.connection()->peer()->pid, child.pid());

    EXPECT_EQ(failureOf(client.send(crashRoute)), IpcError::Code::connectionInterrupted);
    // The request failing and the handler being called are two separate signals; the wait allows
    // for the second arriving a little later.
    EXPECT_EQ(interrupted.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Besides checking the exit status, this wait settles the order: the next request is made only
    // after the child has ended.
    EXPECT_EQ(child.wait().status, 3);
    // The listener is gone with its process: the next call finds no service.
    EXPECT_EQ(failureOf(client.send(echoRoute, std::string("again"))), IpcError::Code::serviceNotFound);
}

TEST_F(ConnectionTest, InvalidationFailsWaitingRequestsAndIsReportedOnce) {
    Listener listener("com.test.silent", ServiceScope::user);
    // The vector is shared with the message handler, so the replies outlive the call that received
    // them. The optional is dereferenced unchecked because the test sends only requests that
    // expect a reply.
    listener.setConnectionHandler([](const std::shared_ptr<Connection>& connection) {
        // Keeps every request unanswered.
        auto kept = std::make_shared<std::vector<Reply>>();
        connection->setMessageHandler(
            [kept](Message, std::optional<Reply> reply) { kept->push_back(std::move(*reply)); });
        connection->resume();
        return true;
    });
    listener.resume();
    auto connection = Connection::toService("com.test.silent", ServiceScope::user);
    // Atomic because the handler may run on a different thread from the one that reads the count.
    std::atomic<int> invalidations{0};
    connection->setInvalidationHandler([&] { ++invalidations; });
    connection->resume();
    // Spawned, not awaited: this request gets no answer, and the test must go on to invalidate the
    // connection.
    auto handle = core::spawn(core::ThreadPool::shared(), connection->sendWithReply(Message{}));
    // Waits until the peer is known, so the invalidation hits an established connection rather
    // than one still being made.
    while (!connection->peer()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    connection->invalidate();
    // The repeated call is deliberate: the count at the end must still be 1.
    connection->invalidate();
    ASSERT_TRUE(handle.wait(std::chrono::seconds(5)));
    try {
        handle.result();
        FAIL() << "expected a failure";
    } catch (const IpcError& error) {
        EXPECT_EQ(error.code(), IpcError::Code::connectionInvalid);
    }
    // A request made after the invalidation must fail as well, not wait for a peer.
    EXPECT_THROW(await(connection->sendWithReply(Message{})), IpcError);
    // Gives the handler 500 rounds of 2 ms, about a second, and stops as soon as it has run.
    for (int i = 0; i < 500 && invalidations.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(invalidations.load(), 1);
}

TEST_F(ConnectionTest, AListenerDestroyedInsideItsOwnHandlerStopsServing) {
    // The handler holds the last owner of the listener, as a service does that a test or its
    // process lets go of while a client connects: the accept thread ends the listener itself.
    auto owner = std::make_shared<std::unique_ptr<Listener>>(
        std::make_unique<Listener>("com.test.lastowner", ServiceScope::user));
    // Tells the test that the handler has let go of the listener; the checks on the socket file
    // wait for it.
    std::promise<void> handled;
    (*owner)->setConnectionHandler([owner, &handled](const std::shared_ptr<Connection>&) mutable {
        // Destroys the listener while its own connection handler is still on the stack.
        owner->reset();
        handled.set_value();
        return false;
    });
    (*owner)->resume();
    // Read while the listener still exists. No client has connected yet, so the handler has not
    // run.
    const auto socket = (*owner)->socketPath();
    // A weak pointer can watch the owner without keeping it alive, which would defeat the point of
    // the test.
    std::weak_ptr<std::unique_ptr<Listener>> watched = owner;
    owner.reset(); // the handler's copy is the last one now

    auto connection = Connection::toService("com.test.lastowner", ServiceScope::user);
    connection->resume();
    EXPECT_THROW(await(connection->sendWithReply(Message{})), IpcError) << "refused by the handler";
    ASSERT_EQ(handled.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket goes with the listener";
    // A second connection shows that the name no longer leads to a service, beyond the file being
    // gone.
    auto later = Connection::toService("com.test.lastowner", ServiceScope::user);
    EXPECT_THROW(await(later->sendWithReply(Message{})), IpcError);
    // Either the handler and its copy of the owner are gone, or the owner remains but is empty;
    // both mean the listener was destroyed.
    EXPECT_TRUE(watched.expired() || watched.lock()->get() == nullptr);
}

TEST_F(ConnectionTest, ServiceNamesMustBeSafe) {
    // Covers an empty name, the parent folder, names with a slash, and a leading dot, which is
    // refused although a dot is allowed further inside.
    for (const char* name : {"", "..", "../escape", "a/b", ".hidden"}) {
        EXPECT_THROW(Connection::toService(name, ServiceScope::user), std::invalid_argument) << name;
    }
    // The dots within the name are kept and ".sock" is added after them. The privileged folder is
    // placed under the system root in use, not under the real "/var/run".
    EXPECT_EQ(serviceSocketPath("com.pelwarn.MarivoltDaemon", ServiceScope::privileged),
              foundation::Paths::systemRoot() / "var/run/marivolt-services/com.pelwarn.MarivoltDaemon.sock");
}

} // namespace
