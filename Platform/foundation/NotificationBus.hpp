#pragma once

// The per-user bus that carries distributed and name-only notifications between processes.
//
// Every process that listens binds one datagram socket in a folder private to the user (by default
// "notifications" in the user's runtime folder). Posting sends one datagram to every socket of that
// folder, the poster's own included, so a process sees its own posts as well. The kernel attaches
// the sender's credentials to each datagram; a receiver delivers only those sent by its own user
// and drops the rest, as well as anything malformed or carrying file descriptors.

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace platform::foundation {

class NotificationBusError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NotificationBus {
public:
    enum class Kind : std::uint8_t {
        distributed = 1, // a name and an optional string object
        darwin = 2,      // a name only
    };

    struct Message {
        Kind kind = Kind::distributed;
        std::string name;
        std::optional<std::string> object;
        bool operator==(const Message&) const = default;
    };

    // Who sent a datagram, as the kernel reports it.
    struct Sender {
        pid_t pid = 0;
        uid_t uid = 0;
        gid_t gid = 0;
    };

    using Receiver = std::function<void(const Message&, const Sender&)>;

    static constexpr std::size_t maximumNameLength = 1024;
    static constexpr std::size_t maximumObjectLength = 64 * 1024;

    // A bus whose sockets live in `folder` (created private to the user when missing; refused
    // when it belongs to someone else or is a symbolic link). Only datagrams sent by
    // `acceptedUser` are delivered.
    explicit NotificationBus(std::filesystem::path folder, uid_t acceptedUser = ::geteuid());
    ~NotificationBus();
    NotificationBus(const NotificationBus&) = delete;
    NotificationBus& operator=(const NotificationBus&) = delete;

    // The process-wide bus in defaultFolder(), made on first use.
    static std::shared_ptr<NotificationBus> shared();

    // "notifications" in the user's runtime folder (Paths::runtime()).
    static std::filesystem::path defaultFolder();

    const std::filesystem::path& folder() const { return folder_; }

    // Sends the message to every listening process of the folder. Throws NotificationBusError for
    // an empty or over-long name or an over-long object. Sockets that no process holds any more
    // are removed on the way.
    void post(const Message& message);

    // Adds a receiver; the first one makes this process listen. Receivers run on the bus's own
    // thread, one message at a time, in the order each sender posted.
    std::uint64_t addReceiver(Receiver receiver);
    void removeReceiver(std::uint64_t id);

    // Datagrams refused since this bus started listening (another user, malformed, truncated).
    std::uint64_t refusedCount() const { return refused_.load(); }

    // The wire form of one message; decode refuses anything malformed.
    static std::string encode(const Message& message);
    static std::optional<Message> decode(std::string_view bytes);

private:
    void startListening(); // with mutex_ held
    void receiveLoop();
    void deliver(const Message& message, const Sender& sender);

    std::filesystem::path folder_;
    uid_t acceptedUser_;

    std::mutex mutex_; // guards receivers_, nextId_, socket_, socketPath_, thread_
    std::map<std::uint64_t, std::shared_ptr<Receiver>> receivers_;
    std::uint64_t nextId_ = 1;
    int socket_ = -1;
    int wakeFd_ = -1;
    std::filesystem::path socketPath_;
    std::thread thread_;
    std::atomic<std::uint64_t> refused_{0};
};

} // namespace platform::foundation
