/*
 * Gives the scene tests their fixtures: hand-built archives and manifests, a throwaway host
 * bundle, and a session that owns one runtime connection. Requests with a reply go through
 * request(), which blocks for up to 10 s, while ticks and other one-way messages go through send()
 * and show their effect in events. The message handler appends those events under the mutex;
 * waitFor() and countOf() read the same list, and nothing removes from it, so counts run from the
 * session's start. Pixels come from the shared surface in the reply, read with latest().
 */
#pragma once

// Starts the real MarivoltMetal from a test bundle of its own and talks to it as the agent does:
// an archive written by hand, "start" and "attach" with replies, events collected as they come.

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/ipc/Connection.hpp"
#include "Platform/ipc/ServiceInstance.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform::scene::testing {

namespace fs = std::filesystem;

/// An unnamed archive of `files` (name, content) in the scene archive format, its offset left at
/// the end as the agent leaves it.
inline int writeArchive(const std::vector<std::pair<std::string, std::string>>& files) {
    // O_TMPFILE takes a directory, not a file name, and the file has no name to clean up: it
    // vanishes when its last descriptor closes. The caller owns the returned descriptor.
    const int fd = ::open(fs::temp_directory_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    std::string bytes = "FESCENE1";
    // Writes the low `count` bytes of a value, least significant first, whatever the machine's
    // byte order: 300 in 4 bytes becomes 2C 01 00 00.
    auto put = [&](std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i) {
            bytes.push_back(char(value >> (8 * i)));
        }
    };
    // An entry is a 4-byte name length, the name, an 8-byte content length and the content. The
    // entry ("m", "{}") takes 4 + 1 + 8 + 2 = 15 bytes after the 8 bytes of magic.
    for (const auto& [name, content] : files) {
        put(name.size(), 4);
        bytes += name;
        put(content.size(), 8);
        bytes += content;
    }
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    return fd;
}

// The arguments are pasted in as raw JSON, apart from `type`, which lands between quotes. That
// lets a test pass "null" or an out-of-range option as the shader value.
inline std::string manifest(const std::string& shaderOptions = R"({"language": "msl"})",
                            const std::string& type = "shader", const std::string& settings = "[]") {
    return R"({"schemaVersion": 1, "id": "test.shader", "type": ")" + type +
           R"(", "runtimeABI": 1, "entry": "scene.metal", "title": "Test", "shader": )" + shaderOptions +
           R"(, "settings": )" + settings + "}";
}

/// A host bundle holding a copy of the built MarivoltMetal.xpc, made once per test program.
inline const fs::path& hostBundle() {
    // Must stay ahead of `host`, whose initialiser builds its paths from this directory.
    static foundation::TemporaryDirectory directory("metal-host");
    static const fs::path host = [] {
        const fs::path bundle = directory / "Host.app" / "Contents" / "XPCServices" / "MarivoltMetal.xpc";
        fs::create_directories(bundle / "Contents" / "MacOS");
        fs::copy_file(MARIVOLT_METAL_INFO_TEMPLATE, bundle / "Contents" / "Info.plist");
        fs::copy_file(MARIVOLT_METAL_EXECUTABLE, bundle / "Contents" / "MacOS" / "MarivoltMetal");
        return directory / "Host.app";
    }();
    return host;
}

// Size in points; pixels are points times scale, so the defaults ask for 64 x 32 pixels.
struct Geometry {
    double width = 32, height = 16, scale = 2, x = 0, y = 0;
};

/// One runtime process, driven like the agent drives it.
class RuntimeSession {
public:
    // `display` stays 0 when the message carries none, so such events count as display 0's.
    // `frame` stays empty unless the message has an integer there.
    struct Event {
        std::string name;
        std::uint64_t display = 0;
        std::optional<std::uint64_t> frame;
        std::string message;
    };
    // The outcome of "start" or "attach": `error` is empty on success, and `surface` is null
    // unless the reply named a valid descriptor.
    struct Opened {
        std::uint64_t context = 0;
        std::string error;
        std::unique_ptr<graphics::SharedSurfaceReader> surface;
        ipc::FileDescriptor surfaceDescriptor;
    };

    // The time step goes into the environment and the host bundle is set before the connection is
    // made, since the runtime inherits the environment. The handler is installed before resume()
    // so that no early event is missed.
    RuntimeSession() {
        ::setenv("MARIVOLT_SHADER_TIME_STEP", "0.1", 1);
        ipc::setServiceInstanceHostBundleForTesting(hostBundle());
        connection = ipc::Connection::toServiceInstance("com.pelwarn.MarivoltMetal", foundation::UUID());
        connection->setMessageHandler([this](ipc::Message message, std::optional<ipc::Reply>) {
            Event event;
            if (const auto* name = message.find("event"); name && name->string()) {
                event.name = *name->string();
            }
            if (const auto* display = message.find("display"); display && display->integer()) {
                event.display = std::uint64_t(*display->integer());
            }
            if (const auto* frame = message.find("frame"); frame && frame->integer()) {
                event.frame = std::uint64_t(*frame->integer());
            }
            if (const auto* text = message.find("message"); text && text->string()) {
                event.message = *text->string();
            }
            // The event is built without the lock; the mutex covers just the list that the test
            // thread searches.
            std::lock_guard lock(mutex);
            events.push_back(std::move(event));
            changed.notify_all();
        });
        connection->resume();
    }
    ~RuntimeSession() {
        // The handler holds a raw `this`, so the connection is invalidated while the event list
        // and the mutex still exist.
        connection->invalidate();
        ipc::setServiceInstanceHostBundleForTesting(std::nullopt);
    }

    static ipc::Message withGeometry(const char* op, const Geometry& geometry, const std::string& state) {
        ipc::Message message;
        message.body["op"] = op;
        message.body["width"] = geometry.width;
        message.body["height"] = geometry.height;
        message.body["scale"] = geometry.scale;
        message.body["x"] = geometry.x;
        message.body["y"] = geometry.y;
        message.body["state"] = state;
        return message;
    }

    Opened request(ipc::Message message) {
        // Shared with both callbacks because a reply may come after the 10 s are over and this
        // call has returned. A connection error is turned into a message with an "error" text, so
        // both outcomes are parsed by the same code below.
        auto promise = std::make_shared<std::promise<ipc::Message>>();
        auto future = promise->get_future();
        connection->sendWithReply(
            std::move(message), [promise](ipc::Message reply) { promise->set_value(std::move(reply)); },
            [promise](const ipc::IpcError& error) {
                ipc::Message failed;
                failed.body["error"] = std::string("connection: ") + error.what();
                promise->set_value(std::move(failed));
            });
        Opened opened;
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            opened.error = "no reply in 10 s";
            return opened;
        }
        const ipc::Message reply = future.get();
        if (const auto* error = reply.find("error"); error && error->string()) {
            opened.error = *error->string();
        }
        if (const auto* context = reply.find("context"); context && context->integer()) {
            opened.context = std::uint64_t(*context->integer());
        }
        const auto* surface = reply.find("surface");
        // "surface" is an index into the reply's descriptors. A negative one becomes a huge
        // std::size_t and fails the comparison, leaving the surface null.
        if (surface && surface->integer() && std::size_t(*surface->integer()) < reply.descriptors.size()) {
            opened.surfaceDescriptor = reply.descriptors[std::size_t(*surface->integer())];
            opened.surface = std::make_unique<graphics::SharedSurfaceReader>(opened.surfaceDescriptor.get());
        }
        return opened;
    }

    // "scene" is the index of the archive among the message's descriptors, 0 because it is the
    // first one pushed. The descriptor is adopted here, so the caller must not close it.
    Opened start(int archive, const Geometry& geometry, const std::string& state = "{}") {
        ipc::Message message = withGeometry("start", geometry, state);
        message.body["scene"] = std::int64_t(0);
        message.descriptors.push_back(ipc::FileDescriptor::adopt(archive));
        message.body["fps"] = 30.0;
        message.body["locale"] = "en-US";
        message.body["timeZone"] = "UTC";
        return request(std::move(message));
    }

    Opened attach(std::uint64_t display, const Geometry& geometry, const std::string& state = "{}") {
        ipc::Message message = withGeometry("attach", geometry, state);
        message.body["display"] = std::int64_t(display);
        return request(std::move(message));
    }

    // Sets "op" on whatever body it is given. Display 0 is expressed by leaving the key out, which
    // mirrors the default in Event.
    void send(const char* op, std::uint64_t display, ipc::Message message = {}) {
        message.body["op"] = op;
        if (display != 0) {
            message.body["display"] = std::int64_t(display);
        }
        connection->send(std::move(message));
    }

    void tick(std::uint64_t display = 0, std::optional<foundation::Data> audio = std::nullopt) {
        ipc::Message message;
        message.body["covered"] = false;
        if (audio) {
            message.body["audio"] = *audio;
        }
        send("tick", display, std::move(message));
    }

    /// Waits (at most 10 s) for the count-th event named `name` of `display`, from the start.
    std::optional<Event> waitFor(const std::string& name, std::uint64_t display = 0, std::size_t count = 1) {
        // The whole list is searched again at each wake-up, so an event that arrived before the
        // call counts too. With four frames already in, a count of 5 waits for the next one. On
        // timeout the result is empty.
        std::unique_lock lock(mutex);
        std::optional<Event> found;
        changed.wait_for(lock, std::chrono::seconds(10), [&] {
            std::size_t seen = 0;
            for (const auto& event : events) {
                if (event.name == name && event.display == display && ++seen == count) {
                    found = event;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // A snapshot that does not wait: call it after waitFor() has shown that the work in question
    // is over.
    std::size_t countOf(const std::string& name, std::uint64_t display) {
        std::lock_guard lock(mutex);
        std::size_t seen = 0;
        for (const auto& event : events) {
            seen += event.name == name && event.display == display;
        }
        return seen;
    }

    std::shared_ptr<ipc::Connection> connection;
    // Guards `events`; `changed` is notified after each append.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;
};

/// The newest frame of a surface (it must have one).
inline graphics::SharedSurfaceReader::Frame latest(graphics::SharedSurfaceReader& surface) {
    graphics::SharedSurfaceReader::Frame frame;
    // A read can end in something other than a frame, so it is tried up to 100 times without a
    // pause. Failing that, the test is marked failed but goes on with whatever `frame` holds.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (surface.read(frame) == graphics::SharedSurfaceReader::Outcome::frame) {
            return frame;
        }
    }
    ADD_FAILURE() << "no whole frame on the surface";
    return frame;
}

} // namespace platform::scene::testing
