// The protocol channel over a socket pair, both ends in this process: calls reach the exported
// method with their payloads, a call holding a class outside what the method allows is answered
// with an error and never reaches it, and a reply holding one reaches the caller as an error.
#include "Platform/host/ExtensionChannel.hpp"
#include "Platform/host/WallpaperPayloads.hpp"
#include "Platform/host/runtime/WallpaperPayloadClasses.hpp"
#include "Platform/host/tests/ExtensionRequestReader.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

namespace platform::host {
namespace {

class ChannelPair : public ::testing::Test {
protected:
    void SetUp() override {
        objc::registerWallpaperPayloadClasses();
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        const ipc::PeerCredentials self{::getpid(), ::geteuid(), ::getegid()};
        service = ExtensionChannel::make(ipc::Connection::adopt(pair[0], self));
        extension = ExtensionChannel::make(ipc::Connection::adopt(pair[1], self));
    }
    void TearDown() override {
        service->invalidate();
        extension->invalidate();
    }

    ExtensionReply callAndWait(const std::string& selector, std::vector<objc::Value> arguments,
                               AllowedClasses replyClasses) {
        auto promise = std::make_shared<std::promise<ExtensionReply>>();
        auto future = promise->get_future();
        service->call(selector, std::move(arguments), std::move(replyClasses),
                      [promise](ExtensionReply reply) { promise->set_value(std::move(reply)); });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        return future.get();
    }

    std::shared_ptr<ExtensionChannel> service;
    std::shared_ptr<ExtensionChannel> extension;
};

TEST_F(ChannelPair, CallsCarryPayloadsAndRefusedClassesNeverReachTheMethod) {
    std::atomic<int> reached{0};
    std::string seenIdentifier;
    testing::RequestInfo seenRequest;
    const auto allowed = allowedClasses({"WallpaperIDXPC", "WallpaperCreationRequestXPC"});
    extension->exportMethod(
        "acquireWithId:request:reply:",
        [&](std::vector<objc::Value> arguments, ExtensionChannel::Responder respond) {
            ++reached;
            seenIdentifier = testing::wallpaperIdentifier(arguments.at(0));
            seenRequest = testing::readRequest(arguments.at(1));
            auto context = objc::ClassRegistry::shared().makeBareInstance("WallpaperRemoteContextXPC");
            context->set("box", objc::UInt32{0}); // no context to export: nothing goes ahead of the reply
            respond({{context}, std::nullopt});
        },
        allowed, 2);
    service->resume();
    extension->resume();

    const foundation::UUID uuid;
    auto reply = callAndWait(
        "acquireWithId:request:reply:",
        {WallpaperPayloads::identifier(uuid),
         WallpaperPayloads::creationRequest({false, 800, 600, 2, 9, "locked", "suspended", "dark"})},
        allowedClasses({"WallpaperRemoteContextXPC"}));
    EXPECT_FALSE(reply.error);
    ASSERT_EQ(reply.values.size(), 1u);
    EXPECT_EQ(reply.values[0].get<objc::ObjectRef>()->get()->className(), "WallpaperRemoteContextXPC");
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(seenIdentifier, uuid.uuidString());
    EXPECT_EQ(seenRequest.displayID, 9u);
    EXPECT_EQ(seenRequest.mode, "locked");

    // An argument of a class the method does not allow: refused before the method.
    reply = callAndWait("acquireWithId:request:reply:",
                        {WallpaperPayloads::identifier(uuid),
                         objc::ClassRegistry::shared().makeBareInstance("WallpaperSnapshotXPC")},
                        basicAllowedClasses());
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->domain, extensionChannelErrorDomain);
    EXPECT_NE(reply.error->description.find("WallpaperSnapshotXPC"), std::string::npos)
        << reply.error->description;
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(extension->refusedCount(), 1u);

    // A reply whose object the caller does not allow reaches it as an error, without the object.
    reply = callAndWait("acquireWithId:request:reply:",
                        {WallpaperPayloads::identifier(uuid), WallpaperPayloads::creationRequest({})},
                        allowedClasses({"WallpaperSnapshotXPC"}));
    ASSERT_TRUE(reply.error);
    EXPECT_TRUE(reply.values.empty());
    EXPECT_EQ(service->refusedCount(), 1u);

    // An unknown selector is answered with an error too.
    reply = callAndWait("noSuchSelector:", {}, basicAllowedClasses());
    ASSERT_TRUE(reply.error);
}

TEST_F(ChannelPair, AMethodThatNeverAnswersFailsTheCallOnceItsResponderIsGone) {
    extension->exportMethod(
        "snapshotWithId:reply:", [](std::vector<objc::Value>, ExtensionChannel::Responder) {},
        allowedClasses({"WallpaperIDXPC"}), 1);
    service->resume();
    extension->resume();
    const auto reply =
        callAndWait("snapshotWithId:reply:", {WallpaperPayloads::identifier(foundation::UUID())},
                    allowedClasses({"WallpaperSnapshotXPC"}));
    ASSERT_TRUE(reply.error);
    EXPECT_TRUE(reply.values.empty());
}

} // namespace
} // namespace platform::host
