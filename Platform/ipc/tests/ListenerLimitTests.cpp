/*
 * Checks how a listening service behaves when clients are turned away or cannot be served, and how
 * its log lines are thinned out. The fixture puts a log sink in memory, so a test can look for the
 * line a refusal should leave. Clients and servers run in this one process and meet through named
 * services, with await() turning each asynchronous send into a blocking call. The rate limit test
 * needs none of that and passes in its own times.
 */
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ipc/LogRateLimit.hpp"
#include "Platform/ipc/Route.hpp"
#include "Platform/ipc/tests/IpcTestSupport.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace platform;
using namespace platform::ipc;
using ipc::testing::await;

namespace {

const Route<std::string, std::string> echoRoute{"echo"};

class ListenerLimitTest : public ::testing::Test {
protected:
    foundation::TemporaryDirectory temporary;
    // Built from temporary, so it must stay declared after it; reverse destruction ends the
    // override before the directory goes.
    foundation::Paths::ScopedOverride paths{temporary.path()};
    std::shared_ptr<foundation::MemoryLogSink> sink = std::make_shared<foundation::MemoryLogSink>();
    // setSink() hands back the sink it replaces, which the destructor restores so that later tests
    // do not log into this one.
    std::shared_ptr<foundation::LogSink> previous = foundation::SystemLog::setSink(sink);
    ~ListenerLimitTest() override { foundation::SystemLog::setSink(previous); }

    bool logged(const std::string& text) const {
        for (const auto& entry : sink->entries()) {
            if (entry.message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Only an IpcError counts as not served. The runtime_error that await() throws on a timeout
    // passes through, so a hung request fails the test instead of passing for a refusal.
    static bool served(RouteClient& client) {
        try {
            return await(client.send(echoRoute, std::string("x"))) == "echo: x";
        } catch (const IpcError&) {
            return false;
        }
    }
};

TEST_F(ListenerLimitTest, ConnectionsPastABoundAreRefusedUntilOthersEnd) {
    struct Case {
        const char* name;
        // The first number bounds all connections, the second those of one peer. Every client here
        // comes from this process, so {10, 3} reaches the peer bound first and {3, 10} the total.
        ConnectionLimits limits;
        std::string logLine;
    } cases[] = {
        {"per peer", {10, 3}, "holds 3 connections, the most one peer may"},
        {"in all", {3, 10}, "the service holds 3 connections, the most it keeps"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "com.test.bounded" + std::to_string(round++);
        RouteServer server(name, ServiceScope::user, PeerRequirement::sameUser());
        server.registerRoute<std::string, std::string>(echoRoute,
                                                       [](const std::string& m) { return "echo: " + m; });
        server.setConnectionLimits(c.limits);
        server.start();
        std::vector<std::unique_ptr<RouteClient>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(
                std::make_unique<RouteClient>(name, ServiceScope::user, PeerRequirement::sameUser()));
            // The round trip shows that the server has taken this client on, so all three slots
            // are filled before the extra one tries.
            EXPECT_TRUE(served(*clients.back())) << i;
        }
        RouteClient extra(name, ServiceScope::user, PeerRequirement::sameUser());
        EXPECT_FALSE(served(extra));
        EXPECT_EQ(server.refusedCount(), 1u);
        EXPECT_EQ(server.connectionCount(), 3u);
        EXPECT_TRUE(logged("Refused a client of " + name + ": ")) << c.logLine;
        EXPECT_TRUE(logged(c.logLine));

        // One of them ends: its slot comes back once the server has seen it go.
        clients.erase(clients.begin());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The server notices the closed client in its own time. Running out of time is not
        // reported here; the next check fails instead.
        while (server.connectionCount() > 2 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The same client object that was refused is used again, so a refusal must not be final
        // for it.
        EXPECT_TRUE(served(extra));
        EXPECT_TRUE(served(*clients.front()));
        server.stop();
    }
}

TEST_F(ListenerLimitTest, AConnectionThatCannotBeServedIsClosedAndTheListenerGoesOn) {
    Listener listener("com.test.faulty", ServiceScope::user);
    std::atomic<int> calls{0};
    listener.setConnectionHandler([&](const std::shared_ptr<Connection>& connection) {
        // fetch_add() returns the old value, so only the first connection meets the exception.
        if (calls.fetch_add(1) == 0) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "no thread");
        }
        connection->setMessageHandler([](Message message, std::optional<Reply> reply) {
            if (reply) {
                reply->send(std::move(message));
            }
        });
        connection->resume();
        return true;
    });
    listener.resume();
    auto first = Connection::toService("com.test.faulty", ServiceScope::user);
    first->resume();
    Message ping;
    ping.body["text"] = std::string("one");
    // The client must get an IpcError promptly; a connection left open would end in await()'s
    // runtime_error, which does not match.
    EXPECT_THROW(await(first->sendWithReply(ping)), IpcError);
    auto second = Connection::toService("com.test.faulty", ServiceScope::user);
    second->resume();
    ping.body["text"] = std::string("two");
    const Message answer = await(second->sendWithReply(ping));
    ASSERT_NE(answer.find("text"), nullptr);
    EXPECT_EQ(*answer.find("text")->string(), "two");
    EXPECT_TRUE(logged("Cannot serve a client of com.test.faulty: no thread"));
    EXPECT_EQ(listener.connectionCount(), 1u) << "the failed connection kept its slot";
    first->invalidate();
    second->invalidate();
}

TEST(LogRateLimitTest, PassesABurstThenOneLinePerIntervalAndCountsWhatItHeldBack) {
    using namespace std::chrono_literals;
    LogRateLimit limit(3, 1s);
    const auto t0 = LogRateLimit::Clock::time_point{} + 100s;
    // The steps share one limiter, so their order matters. An empty admitted means the line is
    // held back; a number means it passes and tells how many were held since the last one that
    // passed. The lines at 0 s and 100 ms make the 2 told at 1100 ms, and the one at 1500 ms makes
    // the 1 at 2200 ms.
    struct Step {
        LogRateLimit::Clock::duration at;
        std::optional<std::uint64_t> admitted;
    } steps[] = {
        {0s, 0},
        {0s, 0},
        {0s, 0},
        {0s, std::nullopt},
        {100ms, std::nullopt},
        {1100ms, 2},            // one earned back: the two held are told
        {1500ms, std::nullopt}, // not yet the next
        {2200ms, 1},
        {60s, 0},
        {60s, 0},
        {60s, 0},
        {60s, std::nullopt}, // a quiet minute refills the burst only
    };
    for (const auto& step : steps) {
        EXPECT_EQ(limit.admit(t0 + step.at), step.admitted)
            << std::chrono::duration_cast<std::chrono::milliseconds>(step.at).count() << " ms";
    }
}

} // namespace
