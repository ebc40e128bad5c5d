// A service started per connection (laid out in a test bundle by the tests). Answers requests by
// their "op":
//   "whoami"  {"pid", "instance", "inherited": the descriptors above 2 it was started with}
//   "pipe"    a reply carrying the read end of a pipe that holds "hello from <pid>"
//   "stream"  no reply; sends {"event": "tick", "n": 1, 2, ...} every 5 ms from then on
//   "exit"    ends the process with status 3 without answering
// It ends when the connection to the process that started it goes away.
#include "Platform/ipc/Connection.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace platform;
using namespace platform::ipc;

namespace {

foundation::PropertyList::Array inheritedDescriptors() {
    foundation::PropertyList::Array out;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) {
        return out;
    }
    while (auto* entry = ::readdir(folder)) {
        int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd > 2 && fd != ::dirfd(folder)) {
            out.emplace_back(fd);
        }
    }
    ::closedir(folder);
    return out;
}

} // namespace

int main() {
    const auto inherited = inheritedDescriptors(); // before anything of ours opens one
    std::shared_ptr<Connection> connection;
    try {
        connection = Connection::serviceInstanceConnection();
    } catch (const IpcError& error) {
        std::fprintf(stderr, "ipc_instance_service: %s\n", error.what());
        return 2;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool gone = false;
    std::atomic<bool> streaming{false};
    std::weak_ptr<Connection> weak = connection;

    connection->setInvalidationHandler([&] {
        std::lock_guard lock(mutex);
        gone = true;
        changed.notify_all();
    });
    connection->setMessageHandler([&, weak](Message message, std::optional<Reply> reply) {
        const auto* op = message.find("op");
        const std::string name = op && op->string() ? *op->string() : std::string();
        if (name == "whoami" && reply) {
            Message answer;
            answer.body["pid"] = static_cast<std::int64_t>(::getpid());
            auto identifier = Connection::serviceInstanceIdentifier();
            answer.body["instance"] = identifier ? identifier->uuidString() : std::string();
            answer.body["inherited"] = inherited;
            reply->send(std::move(answer));
        } else if (name == "pipe" && reply) {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                return;
            }
            const std::string text = "hello from " + std::to_string(::getpid());
            (void)!::write(ends[1], text.data(), text.size());
            ::close(ends[1]);
            Message answer;
            answer.descriptors.push_back(FileDescriptor::adopt(ends[0]));
            reply->send(std::move(answer));
        } else if (name == "stream") {
            streaming = true;
        } else if (name == "exit") {
            ::_exit(3);
        }
    });
    connection->resume();

    std::int64_t n = 0;
    std::unique_lock lock(mutex);
    while (!gone) {
        changed.wait_for(lock, std::chrono::milliseconds(5));
        if (streaming && !gone) {
            Message event;
            event.body["event"] = "tick";
            event.body["n"] = ++n;
            connection->send(std::move(event));
        }
    }
    return 0;
}
