#include "DefaultsTestSupport.hpp"

#include "Platform/foundation/DarwinNotificationCenter.hpp"
#include "Platform/foundation/DistributedNotificationCenter.hpp"
#include "Platform/foundation/NotificationBus.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace platform::foundation {
namespace {

using testing::eventually;
using testing::HeldExecutor;
using testing::Received;
namespace fs = std::filesystem;

// --- local centre -------------------------------------------------------------------------------

TEST(NotificationCenterTest, ObserversMatchByNameAndObject) {
    struct Case {
        std::optional<std::string> observedName;
        std::optional<std::string> observedObject;
        Notification posted;
        bool delivered;
    };
    const std::vector<Case> cases = {
        {"a", std::nullopt, {"a", std::nullopt}, true},
        {"a", std::nullopt, {"a", "x"}, true},
        {"a", std::nullopt, {"b", std::nullopt}, false},
        {"a", "x", {"a", "x"}, true},
        {"a", "x", {"a", "y"}, false},
        {"a", "x", {"a", std::nullopt}, false},
        {std::nullopt, std::nullopt, {"anything", "z"}, true},
        {std::nullopt, "x", {"b", "x"}, true},
    };
    for (const auto& c : cases) {
        NotificationCenter center;
        std::vector<Notification> received;
        center.addObserver(c.observedName, c.observedObject, nullptr,
                           [&](const Notification& n) { received.push_back(n); });
        center.post(c.posted);
        EXPECT_EQ(received.size(), c.delivered ? 1u : 0u)
            << "observing " << c.observedName.value_or("*") << "/" << c.observedObject.value_or("*")
            << ", posted " << c.posted.name << "/" << c.posted.object.value_or("(none)");
        if (c.delivered && !received.empty()) {
            EXPECT_EQ(received.front(), c.posted);
        }
    }
}

TEST(NotificationCenterTest, RemovedObserverIsNotCalledEvenForQueuedNotifications) {
    NotificationCenter center;
    auto queue = HeldExecutor::make();
    int queuedCalls = 0;
    int directCalls = 0;
    auto queued = center.addObserver("n", std::nullopt, queue, [&](const Notification&) { ++queuedCalls; });
    auto direct = center.addObserver("n", std::nullopt, nullptr, [&](const Notification&) { ++directCalls; });

    center.post("n");
    EXPECT_EQ(directCalls, 1);
    EXPECT_EQ(queuedCalls, 0) << "a handler with a queue runs there, not on the posting thread";
    EXPECT_EQ(queue->pending(), 1u);

    center.removeObserver(queued);
    center.removeObserver(direct);
    queue->runAll();
    center.post("n");
    queue->runAll();
    EXPECT_EQ(queuedCalls, 0);
    EXPECT_EQ(directCalls, 1);
}

TEST(NotificationCenterTest, PublisherSubscriptionEndsWithItsCancellableEvenAfterTheCentre) {
    std::vector<Notification> received;
    reactive::AnyCancellable subscription;
    {
        NotificationCenter center;
        subscription = center.publisher("n", "x").sink([&](const Notification& n) { received.push_back(n); });
        center.post("n", "x");
        center.post("n", "y");
        subscription.cancel();
        center.post("n", "x");
        subscription = center.publisher("n").sink([&](const Notification& n) { received.push_back(n); });
    }
    subscription.cancel(); // the centre is gone; cancelling must still be safe
    EXPECT_EQ(received, (std::vector<Notification>{{"n", std::string("x")}}));
}

TEST(NotificationCenterTest, ObserverMayRemoveItselfAndPostWhileHandling) {
    NotificationCenter center;
    std::vector<std::string> order;
    NotificationObserverToken first;
    first = center.addObserver("ping", std::nullopt, nullptr, [&](const Notification&) {
        order.push_back("ping");
        center.removeObserver(first);
        center.post("pong");
    });
    center.addObserver("pong", std::nullopt, nullptr, [&](const Notification&) { order.push_back("pong"); });
    center.post("ping");
    center.post("ping");
    EXPECT_EQ(order, (std::vector<std::string>{"ping", "pong"}));
}

// --- the wire form ------------------------------------------------------------------------------

TEST(NotificationBusTest, WireFormRoundTripsAndRefusesMalformedBytes) {
    const std::vector<NotificationBus::Message> messages = {
        {NotificationBus::Kind::distributed, "com.pelwarn.Marivolt.TerminateClient", "123,456"},
        {NotificationBus::Kind::distributed, "n", std::string()},
        {NotificationBus::Kind::distributed, "n", std::nullopt},
        {NotificationBus::Kind::darwin, std::string(NotificationBus::maximumNameLength, 'x'), std::nullopt},
        {NotificationBus::Kind::distributed, "bytes", std::string("a\0b\xff", 4)},
    };
    for (const auto& message : messages) {
        EXPECT_EQ(NotificationBus::decode(NotificationBus::encode(message)), message) << message.name;
    }

    const std::string good = NotificationBus::encode({NotificationBus::Kind::distributed, "name", "obj"});
    auto with = [&](std::size_t at, char byte) {
        std::string bytes = good;
        bytes[at] = byte;
        return bytes;
    };
    const std::vector<std::pair<std::string, std::string>> malformed = {
        {"empty", ""},
        {"header only", good.substr(0, 12)},
        {"truncated", good.substr(0, good.size() - 1)},
        {"trailing byte", good + "!"},
        {"bad magic", with(0, 'X')},
        {"unknown kind", with(4, 9)},
        {"unknown flag", with(5, 3)},
        {"zero name length", with(6, 0)},
        {"object without flag", with(5, 0)},
    };
    for (const auto& [what, bytes] : malformed) {
        EXPECT_FALSE(NotificationBus::decode(bytes)) << what;
    }
}

TEST(NotificationBusTest, RefusesNamesAndObjectsOutsideTheLimits) {
    using Kind = NotificationBus::Kind;
    EXPECT_THROW(NotificationBus::encode({Kind::distributed, "", std::nullopt}), NotificationBusError);
    EXPECT_THROW(NotificationBus::encode(
                     {Kind::darwin, std::string(NotificationBus::maximumNameLength + 1, 'n'), std::nullopt}),
                 NotificationBusError);
    EXPECT_THROW(NotificationBus::encode(
                     {Kind::distributed, "n", std::string(NotificationBus::maximumObjectLength + 1, 'o')}),
                 NotificationBusError);
    EXPECT_NO_THROW(NotificationBus::encode(
        {Kind::distributed, "n", std::string(NotificationBus::maximumObjectLength, 'o')}));
}

// --- between processes --------------------------------------------------------------------------

class NotificationBusProcessTest : public ::testing::Test {
protected:
    TemporaryDirectory temporary{"notify"};
    fs::path folder = temporary / "bus";
};

TEST_F(NotificationBusProcessTest, DistributedNotificationFromAnotherProcessReachesObservers) {
    auto bus = std::make_shared<NotificationBus>(folder);
    DistributedNotificationCenter center(bus);
    Received<Notification> terminate;
    Received<Notification> all;
    auto subscription =
        center.publisher("com.pelwarn.Marivolt.TerminateClient").sink([&](const Notification& n) {
            terminate.add(n);
        });
    center.addObserver(std::nullopt, std::nullopt, nullptr, [&](const Notification& n) { all.add(n); });

    ASSERT_EQ(testing::runHelper("notification_poster", {folder.string(), "distributed",
                                                         "com.pelwarn.Marivolt.TerminateClient", "123,456"}),
              0);
    ASSERT_EQ(testing::runHelper("notification_poster", {folder.string(), "distributed", "other"}), 0);
    ASSERT_TRUE(eventually([&] { return all.size() == 2; }));
    EXPECT_EQ(terminate.values(),
              (std::vector<Notification>{{"com.pelwarn.Marivolt.TerminateClient", std::string("123,456")}}));
    EXPECT_EQ(all.values().back(), (Notification{"other", std::nullopt}));
}

TEST_F(NotificationBusProcessTest, NameOnlyAndDistributedChannelsStayApart) {
    auto bus = std::make_shared<NotificationBus>(folder);
    DistributedNotificationCenter distributed(bus);
    DarwinNotificationCenter darwin(bus);
    Received<std::string> darwinNames;
    Received<Notification> distributedNotes;
    darwin.addObserver("H8MW3TRV5N.group.com.pelwarn.Marivolt.stillsChanged", nullptr,
                       [&](const std::string& name) { darwinNames.add(name); });
    distributed.addObserver("H8MW3TRV5N.group.com.pelwarn.Marivolt.stillsChanged", std::nullopt, nullptr,
                            [&](const Notification& n) { distributedNotes.add(n); });

    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(testing::runHelper(
                      "notification_poster",
                      {folder.string(), "darwin", "H8MW3TRV5N.group.com.pelwarn.Marivolt.stillsChanged"}),
                  0);
    }
    // Posts from this process reach its own observers too.
    distributed.postNotificationName("H8MW3TRV5N.group.com.pelwarn.Marivolt.stillsChanged", "x");
    ASSERT_TRUE(eventually([&] { return darwinNames.size() == 3 && distributedNotes.size() == 1; }));
    EXPECT_EQ(distributedNotes.values().front().object, std::optional<std::string>("x"));
}

TEST_F(NotificationBusProcessTest, ObserverWithQueueGetsDeliveriesThere) {
    auto bus = std::make_shared<NotificationBus>(folder);
    DistributedNotificationCenter center(bus);
    auto queue = HeldExecutor::make();
    std::vector<Notification> received; // touched only by queue->runAll() on this thread
    center.addObserver("q", std::nullopt, queue, [&](const Notification& n) { received.push_back(n); });
    center.postNotificationName("q", "1");
    ASSERT_TRUE(eventually([&] { return queue->pending() == 1; }));
    EXPECT_TRUE(received.empty());
    queue->runAll();
    EXPECT_EQ(received, (std::vector<Notification>{{"q", std::string("1")}}));
}

// Two buses over one folder are two listening processes: a delivery to one's own observers
// stays in the poster, once, while an ordinary post after it still reaches the other.
TEST_F(NotificationBusProcessTest, OwnObserversDeliveryStaysInThePostingProcess) {
    DistributedNotificationCenter poster(std::make_shared<NotificationBus>(folder));
    DistributedNotificationCenter other(std::make_shared<NotificationBus>(folder));
    Received<Notification> own;
    Received<Notification> elsewhere;
    poster.addObserver("theme", std::nullopt, nullptr, [&](const Notification& n) { own.add(n); });
    other.addObserver(std::nullopt, std::nullopt, nullptr, [&](const Notification& n) { elsewhere.add(n); });

    poster.postToOwnObservers("theme");
    EXPECT_EQ(own.values(), (std::vector<Notification>{{"theme", std::nullopt}}));
    poster.postNotificationName("marker", std::nullopt);
    ASSERT_TRUE(eventually([&] { return elsewhere.size() == 1; }));
    EXPECT_EQ(elsewhere.values(), (std::vector<Notification>{{"marker", std::nullopt}}));
    EXPECT_EQ(own.size(), 1u);

    EXPECT_THROW(poster.postToOwnObservers(""), NotificationBusError);
    EXPECT_THROW(poster.postToOwnObservers("n", std::string(NotificationBus::maximumObjectLength + 1, 'o')),
                 NotificationBusError);
}

// A receiver accepts only its own user's datagrams. The check runs on the credentials the kernel
// reports for each datagram; here the receiver is told that its user is someone else, so this
// process's own posts arrive as another user's.
TEST_F(NotificationBusProcessTest, DatagramsOfAnotherUserAreDropped) {
    auto bus = std::make_shared<NotificationBus>(folder, ::geteuid() + 1);
    DistributedNotificationCenter center(bus);
    Received<Notification> received;
    center.addObserver(std::nullopt, std::nullopt, nullptr, [&](const Notification& n) { received.add(n); });
    ASSERT_EQ(testing::runHelper("notification_poster", {folder.string(), "distributed", "intruder", "1"}),
              0);
    center.postNotificationName("intruder", "2");
    ASSERT_TRUE(eventually([&] { return bus->refusedCount() == 2; }));
    EXPECT_EQ(received.size(), 0u);
}

// With the privilege to claim another identity (root may name any uid in the credentials it
// sends), a real datagram from "another user" is sent and must be dropped while the next one of
// the right user gets through.
TEST_F(NotificationBusProcessTest, ForgedCredentialsOfAnotherUserAreDropped) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can send credentials of another user";
    }
    auto bus = std::make_shared<NotificationBus>(folder);
    DistributedNotificationCenter center(bus);
    Received<Notification> received;
    center.addObserver(std::nullopt, std::nullopt, nullptr, [&](const Notification& n) { received.add(n); });

    fs::path socketPath;
    for (const auto& entry : fs::directory_iterator(folder)) {
        socketPath = entry.path();
    }
    ASSERT_FALSE(socketPath.empty());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    auto sendAs = [&](uid_t uid, const std::string& name) {
        const std::string bytes =
            NotificationBus::encode({NotificationBus::Kind::distributed, name, std::nullopt});
        iovec vector{const_cast<char*>(bytes.data()), bytes.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
        msghdr header{};
        header.msg_iov = &vector;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* item = CMSG_FIRSTHDR(&header);
        item->cmsg_level = SOL_SOCKET;
        item->cmsg_type = SCM_CREDENTIALS;
        item->cmsg_len = CMSG_LEN(sizeof(ucred));
        ucred credentials{::getpid(), uid, ::getegid()};
        std::memcpy(CMSG_DATA(item), &credentials, sizeof credentials);
        return ::sendmsg(fd, &header, 0);
    };
    ASSERT_GT(sendAs(4242, "forged"), 0);
    ASSERT_GT(sendAs(::geteuid(), "genuine"), 0);
    ::close(fd);

    ASSERT_TRUE(eventually([&] { return received.size() == 1; }));
    EXPECT_EQ(received.values().front().name, "genuine");
    EXPECT_EQ(bus->refusedCount(), 1u);
}

TEST_F(NotificationBusProcessTest, PostingRemovesSocketsNobodyHolds) {
    auto bus = std::make_shared<NotificationBus>(folder);
    // A socket left behind by a process that ended without cleaning up.
    const fs::path stale = folder / "99999-deadbeefdeadbeef.sock";
    {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    const fs::path unrelated = folder / "notes.txt";
    { std::ofstream(unrelated) << "keep"; }
    bus->post({NotificationBus::Kind::darwin, "n", std::nullopt});
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(unrelated));
}

TEST_F(NotificationBusProcessTest, RefusesFoldersThatAreNotPrivateToTheUser) {
    const fs::path real = temporary / "real";
    fs::create_directories(real);
    const fs::path link = temporary / "link";
    fs::create_directory_symlink(real, link);
    EXPECT_THROW(NotificationBus{link}, NotificationBusError);

    // A folder of ours that others may enter is tightened, not refused.
    const fs::path open = temporary / "open";
    fs::create_directories(open);
    ::chmod(open.c_str(), 0777);
    NotificationBus bus(open);
    struct stat info {};
    ASSERT_EQ(::stat(open.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    if (::geteuid() == 0) {
        const fs::path foreign = temporary / "foreign";
        fs::create_directories(foreign);
        ASSERT_EQ(::chown(foreign.c_str(), 4242, 4242), 0);
        EXPECT_THROW(NotificationBus{foreign}, NotificationBusError);
    }
}

} // namespace
} // namespace platform::foundation
