// The two sides of a service instance: the connection that starts the service's process, and the
// connection the started process makes of the socket it inherited.

#include "Platform/foundation/SystemLog.hpp"
#include "Platform/ipc/Connection.hpp"
#include "Platform/ipc/ServiceInstance.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

namespace platform::ipc {

namespace {

const foundation::SystemLog& log() {
    static const foundation::SystemLog logger("platform.ipc", "ServiceInstance");
    return logger;
}

// What the environment told this process, kept once the variables are gone. The descriptor is
// handed out a single time, while the identifier stays readable.
struct AdoptedInstance {
    std::mutex mutex; // guards every field below
    bool read = false;
    std::optional<int> descriptor;
    std::optional<foundation::UUID> identifier;
};

// Reads (once) and removes the variables the starting process set.
AdoptedInstance& adoptedInstance() {
    // The mutex covers the first read, so two threads cannot both parse and unset the variables.
    // It is released on return, so callers lock it again before touching a field.
    static AdoptedInstance value;
    std::lock_guard lock(value.mutex);
    if (!value.read) {
        value.read = true;
        if (const char* text = std::getenv(serviceInstanceDescriptorVariable)) {
            std::string_view digits(text);
            int fd = -1;
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
            // The whole text must be a number: "7" gives 7, while "7x" stops early and "-1" is
            // negative, so both leave the descriptor empty, as if the variable were not set.
            if (error == std::errc() && end == digits.data() + digits.size() && fd >= 0) {
                value.descriptor = fd;
            }
        }
        if (const char* text = std::getenv(serviceInstanceIdentifierVariable)) {
            value.identifier = foundation::UUID::fromString(text);
        }
        ::unsetenv(serviceInstanceDescriptorVariable);
        ::unsetenv(serviceInstanceIdentifierVariable);
    }
    return value;
}

} // namespace

// An IpcError while finding or starting the service is not thrown to the caller: it is kept in
// failure_ and the connection comes back already invalidated, with no process_.
std::shared_ptr<Connection> Connection::toServiceInstance(std::string serviceName,
                                                          foundation::UUID instance) {
    // The constructor is private, so std::make_shared could not call it.
    auto connection = std::shared_ptr<Connection>(
        new Connection(serviceName, ServiceScope::user, PeerRequirement::sameUser(), false));
    connection->instance_ = true;
    try {
        // Finding and starting the service happen before mutex_ is taken; the lock covers just the
        // storing of the results.
        auto executable = findServiceInstanceExecutable(serviceInstanceHostBundle(), serviceName);
        auto started = ServiceInstanceProcess::start(executable, serviceName, instance);
        std::lock_guard lock(connection->mutex_);
        connection->socket_ = started.socket;
        // Filled in from the started process and this process's own effective ids, not read from
        // the socket. The pid must be taken before started.process is moved from below.
        connection->peer_ = PeerCredentials{started.process->pid(), ::geteuid(), ::getegid()};
        connection->process_ = std::move(started.process);
    } catch (const IpcError& error) {
        log().log(foundation::LogType::error, error.what());
        std::lock_guard lock(connection->mutex_);
        connection->failure_ = error;
        connection->invalidated_ = true;
    }
    return connection;
}

std::shared_ptr<Connection> Connection::serviceInstanceConnection() {
    auto& adopted = adoptedInstance();
    int fd = -1;
    {
        std::lock_guard lock(adopted.mutex);
        if (!adopted.descriptor) {
            throw IpcError(IpcError::Code::connectionInvalid,
                           "this process was not started as a service instance");
        }
        fd = *adopted.descriptor;
        // Taken before the checks below, so a call that fails them uses the descriptor up too, and
        // a later call throws connectionInvalid.
        adopted.descriptor.reset(); // adopted once
    }
    struct stat status {};
    int type = 0;
    socklen_t length = sizeof type;
    // The number came from the environment and may name nothing or some other file, so it must
    // prove to be a sequenced-packet socket before it is used.
    if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode) ||
        ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
        throw IpcError(IpcError::Code::connectionInvalid, "the inherited service instance socket is missing");
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    auto credentials = peerCredentials(fd);
    // Unreadable credentials count as a refusal, so past the check below credentials always holds
    // a value.
    std::optional<std::string> refusal = credentials
                                             ? PeerRequirement::sameUser().check(*credentials)
                                             : std::optional<std::string>("peer credentials unreadable");
    if (refusal) {
        ::close(fd);
        log().log(foundation::LogType::error, "Refused the process that started this instance: " + *refusal);
        throw IpcError(IpcError::Code::peerRefused, "service instance peer refused: " + *refusal);
    }
    return adopt(fd, *credentials);
}

// May be called before or after serviceInstanceConnection(): whichever comes first reads both
// variables, and the descriptor is kept for the other.
std::optional<foundation::UUID> Connection::serviceInstanceIdentifier() {
    auto& adopted = adoptedInstance();
    std::lock_guard lock(adopted.mutex);
    return adopted.identifier;
}

bool Connection::signalInstance(int signal) const {
    std::lock_guard lock(mutex_);
    return process_ && process_->signal(signal);
}

int Connection::instanceProcessId() const {
    std::lock_guard lock(mutex_);
    return process_ ? process_->pid() : 0;
}

// mutex_ is held while `read` runs, so `read` must not call a method of this connection that locks
// it, such as instanceProcessId(): that would deadlock.
std::optional<std::uint64_t>
Connection::readInstanceProcess(const std::function<std::optional<std::uint64_t>(int pid)>& read) const {
    std::lock_guard lock(mutex_);
    if (!process_ || process_->waitForExit(std::chrono::milliseconds(0)))
        return std::nullopt;
    auto value = read(process_->pid());
    // A process that ended during `read` makes the value worthless, even when `read` returned one.
    if (process_->waitForExit(std::chrono::milliseconds(0)))
        return std::nullopt;
    return value;
}

// Empty as long as no failure has been recorded.
std::optional<IpcError> Connection::instanceFailure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

} // namespace platform::ipc
