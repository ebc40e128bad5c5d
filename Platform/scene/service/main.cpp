// MarivoltMetal: the shader scene runtime, started by the agent as a service instance (one
// process per running scene). Messages arrive on the connection's executor and are handed to
// this thread, which owns the GL context and answers them in arrival order.
#include "Platform/ipc/Connection.hpp"
#include "Platform/scene/ShaderRuntime.hpp"
#include "Platform/system/WindowServer.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

using namespace platform;

int main() {
    std::shared_ptr<ipc::Connection> connection;
    try {
        connection = ipc::Connection::serviceInstanceConnection();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "MarivoltMetal: %s\n", error.what());
        return 2;
    }
    struct Item {
        ipc::Message message;
        std::optional<ipc::Reply> reply;
    };
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Item> queue;
    bool gone = false;

    // The handlers refer to the locals above and are set before resume, so that no message arrives
    // without a queue to take it.
    connection->setInvalidationHandler([&] {
        std::lock_guard lock(mutex);
        gone = true;
        arrived.notify_all();
    });
    connection->setMessageHandler([&](ipc::Message message, std::optional<ipc::Reply> reply) {
        std::lock_guard lock(mutex);
        queue.push_back({std::move(message), std::move(reply)});
        arrived.notify_all();
    });

    scene::ShaderRuntime::Environment environment;
    std::weak_ptr<ipc::Connection> weak = connection;
    // The weak pointer keeps the runtime from holding the connection alive; once it is gone, a
    // message is dropped.
    environment.send = [weak](ipc::Message message) {
        if (auto strong = weak.lock()) {
            strong->send(std::move(message));
        }
    };
    environment.pointer = [] { return system::WindowServer::shared()->pointerLocation(); };
    if (const char* step = std::getenv("MARIVOLT_SHADER_TIME_STEP")) {
        char* end = nullptr;
        const double value = std::strtod(step, &end);
        // A text without a leading number (end == step), a negative value, a NaN or one above
        // maxTimeStep is ignored and the default stays.
        if (end != step && value >= 0 && value <= scene::ShaderRuntime::maxTimeStep) {
            environment.fixedTimeStep = value;
        }
    }
    scene::ShaderRuntime runtime(std::move(environment));
    connection->resume();

    for (;;) {
        Item item;
        {
            std::unique_lock lock(mutex);
            // gone alone does not end the loop: with two messages still queued both are handled
            // first, and the break comes when the queue is empty.
            arrived.wait(lock, [&] { return gone || !queue.empty(); });
            if (queue.empty()) {
                break;
            }
            item = std::move(queue.front());
            queue.pop_front();
        }
        // Outside the lock, so the handlers can queue further messages while this one is being
        // handled.
        runtime.handle(item.message, std::move(item.reply));
    }
    return 0;
}
