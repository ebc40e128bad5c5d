#pragma once

#include "Platform/foundation/Date.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// The five types of an entry in the system log, lowest first.
enum class LogType { debug, info, default_, error, fault };

// "debug", "info", "default", "error", "fault".
std::string_view toString(LogType type);
std::optional<LogType> logTypeFromString(std::string_view text);

// One entry as it reaches a sink: who wrote it, under which subsystem and category, when, and
// the message text (kept whole; nothing in it is redacted).
struct LogEntry {
    std::string subsystem;
    std::string category;
    LogType type = LogType::default_;
    std::string process;
    int pid = 0;
    Date time;
    std::string message;

    bool operator==(const LogEntry&) const = default;
};

// Where entries go. The process holds one sink; `SystemLog::defaultSink()` picks the journal when
// one is reachable and standard error otherwise.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogEntry& entry) = 0;
};

// Structured entries to the systemd journal over its native datagram socket. Fields:
// MESSAGE, PRIORITY, SYSLOG_IDENTIFIER (the process), SYSLOG_PID, LOG_SUBSYSTEM, LOG_CATEGORY
// and LOG_TYPE; the journal stamps the time itself. An entry the journal refuses (too large,
// socket gone) goes to standard error instead, so nothing is dropped silently.
class JournalLogSink : public LogSink {
public:
    // The journal's socket path: $MARIVOLT_JOURNAL_SOCKET, else /run/systemd/journal/socket.
    static std::string socketPath();

    // A sink when the socket at `path` accepts a connection, else null.
    static std::unique_ptr<JournalLogSink> connect(const std::string& path);

    ~JournalLogSink() override;
    void write(const LogEntry& entry) override;

    // The datagram the sink sends for an entry (the journal's native field format).
    static std::string encode(const LogEntry& entry);

private:
    explicit JournalLogSink(int fd) : fd_(fd) {}
    int fd_;
};

// One line per entry on standard error (or any descriptor):
//   2026-12-21 17:30:00.123Z marivolt[4242] <default> com.pelwarn.app:main: the message
class StreamLogSink : public LogSink {
public:
    explicit StreamLogSink(int fd = 2) : fd_(fd) {}
    void write(const LogEntry& entry) override;
    static std::string format(const LogEntry& entry);

private:
    int fd_;
};

// Keeps entries in memory; for tests and for diagnostics screens.
class MemoryLogSink : public LogSink {
public:
    MemoryLogSink();
    void write(const LogEntry& entry) override;
    std::vector<LogEntry> entries() const;
    void clear();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A logger for one (subsystem, category) pair. Cheap to make: it holds two strings, and the
// process-wide sink and threshold are read on every call.
class SystemLog {
public:
    SystemLog(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // Whether entries of this type are kept: the type is at or above the process threshold.
    bool isEnabled(LogType type) const;

    // Writes one entry when its type is enabled.
    void log(LogType type, std::string_view message) const;

    // The threshold below which entries are dropped. Its first value comes from
    // $MARIVOLT_LOG_LEVEL (one of the type names); without it, debug entries are dropped and
    // everything from info up is kept.
    static LogType threshold();
    static void setThreshold(LogType type);

    // Replaces the process sink; null restores the default choice. Returns the previous sink.
    static std::shared_ptr<LogSink> setSink(std::shared_ptr<LogSink> sink);
    static std::shared_ptr<LogSink> sink();

    // The journal when reachable, else standard error.
    static std::shared_ptr<LogSink> defaultSink();

    // The process name entries carry (the executable's file name).
    static std::string processName();

private:
    std::string subsystem_;
    std::string category_;
};

} // namespace platform::foundation
