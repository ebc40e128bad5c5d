/*
 * Sends log entries to one process-wide sink, filtered by one process-wide threshold. A log call
 * checks the threshold, fills an entry, fetches the sink and writes to it. The sink is chosen on
 * first need, the journal socket if it can be connected and standard error otherwise, unless one
 * was set before. Threshold and sink live in function-local statics, so they are ready even for
 * logging during static initialisation.
 */
#include "Platform/foundation/SystemLog.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::foundation {

namespace {

// Indexed by the numeric value of LogType and searched to turn a name back into one, so the order
// must follow the enum.
constexpr std::string_view kTypeNames[] = {"debug", "info", "default", "error", "fault"};

// syslog priorities the journal understands.
int priorityOf(LogType type) {
    // Here a smaller number is more severe, the reverse of the LogType order that the threshold
    // compares.
    switch (type) {
    case LogType::debug:
        return 7;
    case LogType::info:
        return 6;
    case LogType::default_:
        return 5;
    case LogType::error:
        return 3;
    case LogType::fault:
        return 2;
    }
    return 5;
}

void appendField(std::string& out, std::string_view name, std::string_view value) {
    // The short form ends at the first line feed, so it can only carry values without one.
    if (value.find('\n') == std::string_view::npos) {
        out.append(name).push_back('=');
        out.append(value).push_back('\n');
        return;
    }
    // Values holding a line feed are sent as the name, a line feed, the length as a 64-bit
    // little-endian number and the raw bytes.
    out.append(name).push_back('\n');
    std::uint64_t size = value.size();
    for (int i = 0; i < 8; ++i) {
        // Lowest byte first, whatever the machine's byte order: a size of 300 gives 0x2C, 0x01 and
        // six zero bytes.
        out.push_back(static_cast<char>((size >> (8 * i)) & 0xff));
    }
    out.append(value).push_back('\n');
}

// A write may take only part of the text, so the rest is offered again until nothing is left.
// Errors other than an interruption drop the remainder silently.
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
}

std::atomic<int>& thresholdStorage() {
    // The environment is read once, on first use; later changes to the variable have no effect. An
    // unset or unknown name, such as "warning", leaves the threshold at info.
    static std::atomic<int> value = [] {
        LogType initial = LogType::info;
        if (const char* env = std::getenv("MARIVOLT_LOG_LEVEL")) {
            if (auto parsed = logTypeFromString(env)) {
                initial = *parsed;
            }
        }
        return static_cast<int>(initial);
    }();
    return value;
}

struct SinkSlot {
    std::mutex mutex; // guards sink
    std::shared_ptr<LogSink> sink;
};

SinkSlot& sinkSlot() {
    static SinkSlot slot;
    return slot;
}

} // namespace

std::string_view toString(LogType type) {
    return kTypeNames[static_cast<int>(type)];
}

// The comparison is exact, so "Error" or an empty text gives nullopt.
std::optional<LogType> logTypeFromString(std::string_view text) {
    for (int i = 0; i < 5; ++i) {
        if (kTypeNames[i] == text) {
            return static_cast<LogType>(i);
        }
    }
    return std::nullopt;
}

// MARK: journal

std::string JournalLogSink::socketPath() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("MARIVOLT_JOURNAL_SOCKET"); env && *env) {
        return env;
    }
    return "/run/systemd/journal/socket";
}

std::unique_ptr<JournalLogSink> JournalLogSink::connect(const std::string& path) {
    sockaddr_un address{};
    // A path as long as sun_path is refused too, which keeps room for the terminating zero that
    // the zeroed address supplies.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        return nullptr;
    }
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The sink now owns the descriptor and closes it in its destructor.
    return std::unique_ptr<JournalLogSink>(new JournalLogSink(fd));
}

JournalLogSink::~JournalLogSink() {
    ::close(fd_);
}

// Each entry becomes one datagram of consecutive fields. The extra 160 bytes are only a
// reservation for the fields beside the message; longer ones make the string grow.
std::string JournalLogSink::encode(const LogEntry& entry) {
    std::string out;
    out.reserve(entry.message.size() + 160);
    appendField(out, "MESSAGE", entry.message);
    appendField(out, "PRIORITY", std::to_string(priorityOf(entry.type)));
    appendField(out, "SYSLOG_IDENTIFIER", entry.process);
    appendField(out, "SYSLOG_PID", std::to_string(entry.pid));
    appendField(out, "LOG_SUBSYSTEM", entry.subsystem);
    appendField(out, "LOG_CATEGORY", entry.category);
    appendField(out, "LOG_TYPE", toString(entry.type));
    return out;
}

void JournalLogSink::write(const LogEntry& entry) {
    std::string datagram = encode(entry);
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that could
        // end the process.
        sent = ::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        // An entry the journal did not take, for instance because it is too large for a datagram,
        // goes to standard error instead of being lost.
        StreamLogSink(2).write(entry);
    }
}

// MARK: stream

std::string StreamLogSink::format(const LogEntry& entry) {
    // After the time, a line reads like "app[42] <error> net:http: refused", with subsystem and
    // category joined by a colon.
    std::string line = entry.time.iso8601String(true);
    line += ' ';
    line += entry.process;
    line += '[';
    line += std::to_string(entry.pid);
    line += "] <";
    line += toString(entry.type);
    line += "> ";
    line += entry.subsystem;
    line += ':';
    line += entry.category;
    line += ": ";
    line += entry.message;
    line += '\n';
    return line;
}

void StreamLogSink::write(const LogEntry& entry) {
    writeAll(fd_, format(entry));
}

// MARK: memory

struct MemoryLogSink::State {
    mutable std::mutex mutex; // guards entries
    std::vector<LogEntry> entries;
};

MemoryLogSink::MemoryLogSink() : state_(std::make_shared<State>()) {}

void MemoryLogSink::write(const LogEntry& entry) {
    std::lock_guard lock(state_->mutex);
    state_->entries.push_back(entry);
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on writing.
std::vector<LogEntry> MemoryLogSink::entries() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries;
}

void MemoryLogSink::clear() {
    std::lock_guard lock(state_->mutex);
    state_->entries.clear();
}

// MARK: logger

SystemLog::SystemLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool SystemLog::isEnabled(LogType type) const {
    // Types compare by enum value: with the threshold at error, only error and fault pass. Relaxed
    // order is enough because the threshold guards no other data.
    return static_cast<int>(type) >= thresholdStorage().load(std::memory_order_relaxed);
}

void SystemLog::log(LogType type, std::string_view message) const {
    if (!isEnabled(type)) {
        return;
    }
    LogEntry entry;
    entry.subsystem = subsystem_;
    entry.category = category_;
    entry.type = type;
    entry.process = processName();
    entry.pid = static_cast<int>(::getpid());
    entry.time = Date::now();
    entry.message = std::string(message);
    // The write happens outside the slot's lock, and the returned shared pointer keeps the sink
    // alive even if another thread replaces it meanwhile. Sinks may therefore be called from
    // several threads at once.
    sink()->write(entry);
}

LogType SystemLog::threshold() {
    return static_cast<LogType>(thresholdStorage().load());
}

void SystemLog::setThreshold(LogType type) {
    thresholdStorage().store(static_cast<int>(type));
}

// The previous sink is handed back so that a caller can restore it. Passing null empties the slot,
// and the next log call that passes the threshold chooses a default again.
std::shared_ptr<LogSink> SystemLog::setSink(std::shared_ptr<LogSink> sink) {
    auto& slot = sinkSlot();
    std::lock_guard lock(slot.mutex);
    auto previous = std::move(slot.sink);
    slot.sink = std::move(sink);
    return previous;
}

std::shared_ptr<LogSink> SystemLog::sink() {
    auto& slot = sinkSlot();
    {
        std::lock_guard lock(slot.mutex);
        if (slot.sink) {
            return slot.sink;
        }
    }
    // Choose outside the lock (connecting may take a moment); the first chooser wins.
    auto chosen = defaultSink();
    std::lock_guard lock(slot.mutex);
    // Another thread may have filled the slot in the meantime, by choosing or through setSink; its
    // sink stays and this one is dropped. Since chosen was declared before the lock, it is
    // destroyed after the lock is released.
    if (!slot.sink) {
        slot.sink = std::move(chosen);
    }
    return slot.sink;
}

// Once stored by sink(), the fallback stays in use: the journal is not tried again until the slot
// is emptied.
std::shared_ptr<LogSink> SystemLog::defaultSink() {
    if (auto journal = JournalLogSink::connect(JournalLogSink::socketPath())) {
        return std::shared_ptr<LogSink>(std::move(journal));
    }
    return std::make_shared<StreamLogSink>(2);
}

std::string SystemLog::processName() {
    // The executable's file name in full (the kernel's comm field is cut at 15 characters).
    static const std::string name = [] {
        std::string value = program_invocation_short_name ? program_invocation_short_name : "";
        return value.empty() ? std::string("unknown") : value;
    }();
    return name;
}

} // namespace platform::foundation
