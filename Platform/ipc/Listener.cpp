#include "Platform/ipc/Listener.hpp"

#include "Platform/foundation/LogText.hpp"
#include "Platform/foundation/SystemLog.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <variant>

namespace platform::ipc {

namespace fs = std::filesystem;

namespace {

const foundation::SystemLog& log() {
    static const foundation::SystemLog logger("platform.ipc", "Listener");
    return logger;
}

IpcError failure(const std::string& what, int error = 0) {
    return IpcError(IpcError::Code::connectionInvalid,
                    error != 0 ? what + ": " + std::strerror(error) : what);
}

// The sockets' folder: ours, a real folder, and writable by nobody else (private for the user's
// services; others may enter a privileged folder to reach its services).
void prepareFolder(const fs::path& folder, ServiceScope scope) {
    std::error_code error;
    fs::create_directories(folder.parent_path(), error);
    const mode_t mode = scope == ServiceScope::user ? 0700 : 0755;
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
        throw failure("cannot create " + folder.string(), errno);
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw failure(folder.string() + " is not a folder");
    }
    if (info.st_uid != ::geteuid()) {
        throw failure(folder.string() + " belongs to another user");
    }
    if ((info.st_mode & 07777) != mode && ::chmod(folder.c_str(), mode) != 0) {
        throw failure("cannot set the mode of " + folder.string(), errno);
    }
}

sockaddr_un addressOf(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof(address.sun_path)) {
        throw failure("socket path too long: " + path.string());
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

} // namespace

// The connections accepted and not yet ended, in all and per peer process.
struct Listener::Admissions {
    mutable std::mutex mutex; // guards every field
    ConnectionLimits limits;
    std::size_t total = 0;
    std::map<pid_t, std::size_t> perPeer;

    // A slot for a connection of `pid`, or why there is none.
    std::variant<std::shared_ptr<void>, std::string> admit(const std::shared_ptr<Admissions>& self,
                                                           pid_t pid) {
        std::lock_guard lock(mutex);
        if (total >= limits.total) {
            return "the service holds " + std::to_string(total) + " connections, the most it keeps";
        }
        auto& mine = perPeer[pid];
        if (mine >= limits.perPeer) {
            return "peer " + std::to_string(pid) + " holds " + std::to_string(mine) +
                   " connections, the most one peer may";
        }
        ++mine;
        ++total;
        return std::shared_ptr<void>(std::make_shared<Slot>(self, pid));
    }

    struct Slot {
        Slot(std::shared_ptr<Admissions> admissions, pid_t pid)
            : admissions(std::move(admissions)), pid(pid) {}
        ~Slot() {
            std::lock_guard lock(admissions->mutex);
            --admissions->total;
            if (auto it = admissions->perPeer.find(pid);
                it != admissions->perPeer.end() && --it->second == 0) {
                admissions->perPeer.erase(it);
            }
        }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        std::shared_ptr<Admissions> admissions;
        pid_t pid;
    };
};

Listener::Listener(std::string name, ServiceScope scope, PeerRequirement clientRequirement)
    : name_(std::move(name)), scope_(scope), requirement_(std::move(clientRequirement)),
      path_(serviceSocketPath(name_, scope_)), admissions_(std::make_shared<Admissions>()) {}

Listener::~Listener() {
    invalidate();
}

void Listener::setConnectionHandler(ConnectionHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void Listener::setConnectionLimits(ConnectionLimits limits) {
    std::lock_guard lock(admissions_->mutex);
    admissions_->limits = limits;
}

std::size_t Listener::connectionCount() const {
    std::lock_guard lock(admissions_->mutex);
    return admissions_->total;
}

void Listener::resume() {
    std::lock_guard lock(mutex_);
    if (socket_ >= 0) {
        return;
    }
    prepareFolder(path_.parent_path(), scope_);
    const sockaddr_un address = addressOf(path_);
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw failure("cannot make a socket", errno);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EADDRINUSE) {
            int error = errno;
            ::close(fd);
            throw failure("cannot bind " + path_.string(), error);
        }
        // Someone's socket is there: a live service keeps it, a dead one's is replaced.
        int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        bool live = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (live) {
            ::close(fd);
            throw failure("service " + name_ + " is served by another process");
        }
        ::unlink(path_.c_str());
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            int error = errno;
            ::close(fd);
            throw failure("cannot bind " + path_.string(), error);
        }
    }
    ::chmod(path_.c_str(), scope_ == ServiceScope::user ? 0600 : 0666);
    if (::listen(fd, 64) != 0) {
        int error = errno;
        ::close(fd);
        throw failure("cannot listen on " + path_.string(), error);
    }
    socket_ = fd;
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    abandoned_ = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, abandoned = abandoned_] { acceptLoop(abandoned); });
}

void Listener::invalidate() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        if (socket_ < 0) {
            return;
        }
        if (thread_.get_id() == std::this_thread::get_id()) {
            // Called from the handler (its owner let go of the listener there): the thread cannot
            // join itself, so it is let go and closes the sockets when the handler returns.
            abandoned_->store(true);
            thread_.detach();
            ::unlink(path_.c_str());
            socket_ = -1;
            wake_ = -1;
            return;
        }
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
        thread = std::move(thread_);
    }
    if (thread.joinable()) {
        thread.join();
    }
    std::lock_guard lock(mutex_);
    ::unlink(path_.c_str());
    ::close(socket_);
    ::close(wake_);
    socket_ = -1;
    wake_ = -1;
}

void Listener::acceptLoop(std::shared_ptr<std::atomic<bool>> abandoned) {
    int listening;
    int wake;
    {
        std::lock_guard lock(mutex_);
        listening = socket_;
        wake = wake_;
    }
    for (;;) {
        pollfd fds[2] = {{listening, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if (!acceptOne(listening, abandoned)) {
            // The listener may be gone: only what this frame holds is used from here on.
            ::close(listening);
            ::close(wake);
            return;
        }
    }
}

bool Listener::acceptOne(int listening, const std::shared_ptr<std::atomic<bool>>& abandoned) {
    int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors or memory: the client waits in the backlog; give others time to
            // end rather than spinning on it.
            logLimited(failureLog_, "Cannot accept a client of " + name_ + ": " + std::strerror(errno));
            ::poll(nullptr, 0, 100);
        }
        return true;
    }
    std::shared_ptr<Connection> connection;
    bool accepted = false;
    try {
        auto credentials = peerCredentials(fd);
        std::optional<std::string> refusal = credentials
                                                 ? requirement_.check(*credentials)
                                                 : std::optional<std::string>("credentials unreadable");
        if (refusal) {
            refuse(fd, *refusal);
            return true;
        }
        auto slot = admissions_->admit(admissions_, credentials->pid);
        if (auto* reason = std::get_if<std::string>(&slot)) {
            refuse(fd, *reason);
            return true;
        }
        wire::sizeBuffers(fd);
        connection = Connection::adopt(fd, *credentials, std::get<std::shared_ptr<void>>(std::move(slot)));
        fd = -1;
        ConnectionHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        accepted = handler && handler(connection);
    } catch (const std::exception& error) {
        // No thread or memory for it, or a handler that failed: this client is not served, the
        // others are.
        if (!abandoned->load()) {
            logLimited(failureLog_, "Cannot serve a client of " + name_ + ": " + error.what());
        } else {
            log().log(foundation::LogType::error, std::string("Cannot serve a client: ") + error.what());
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    if (connection && !accepted) {
        connection->invalidate();
    }
    return !abandoned->load();
}

void Listener::refuse(int fd, const std::string& reason) {
    // Counted before the close: the refused client may look at the count as soon as it sees its
    // connection end.
    refused_.fetch_add(1);
    ::close(fd);
    // The reason may name the peer's executable, whose path the peer chose: escaped, so that it
    // cannot forge a line.
    logLimited(refusalLog_, "Refused a client of " + name_ + ": " + foundation::logSafeText(reason, 2048));
}

void Listener::logLimited(LogRateLimit& limit, const std::string& line) {
    if (auto held = limit.admit()) {
        log().log(foundation::LogType::error,
                  *held == 0 ? line : line + " (" + std::to_string(*held) + " like lines not logged)");
    }
}

} // namespace platform::ipc
