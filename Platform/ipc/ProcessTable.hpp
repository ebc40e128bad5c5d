#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::ipc {

/// One running process as the process table sees it.
struct ProcessInfo {
    pid_t pid = 0;
    std::string name;                 // the short command name
    std::filesystem::path executable; // the resolved executable file
    uid_t uid = 0;
    bool operator==(const ProcessInfo&) const = default;
};

/// The running processes: listing, looking one up and signalling one. Lookups and signals go
/// through a pidfd, so what is read and what is signalled is the same process even if the pid is
/// reused meanwhile. Tests use FakeProcessTable; nothing else may stand in for the system's.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    virtual std::vector<ProcessInfo> list() = 0;
    /// The process, or nullopt when no process has that id (or it cannot be inspected).
    virtual std::optional<ProcessInfo> lookup(pid_t pid) = 0;
    /// Sends `signal` to `pid` only while it runs `expectedExecutable`: the check and the signal
    /// go through one pidfd. False (and nothing sent) when the process is gone or runs another file.
    virtual bool signalIfExecutable(pid_t pid, const std::filesystem::path& expectedExecutable,
                                    int signal) = 0;

    /// /proc and pidfds of this machine.
    static std::shared_ptr<ProcessTable> system();
};

/// An in-memory table for tests: processes are added and removed by hand, signals are recorded
/// and handed to an optional callback (which may remove the process, as the signal would).
class FakeProcessTable final : public ProcessTable {
public:
    struct SentSignal {
        pid_t pid;
        int signal;
        bool operator==(const SentSignal&) const = default;
    };

    /// Adds a process with the next free id (from 1000 up) unless `pid` is given; returns the id.
    pid_t add(std::string name, std::filesystem::path executable, uid_t uid, pid_t pid = 0);
    void remove(pid_t pid);
    /// Called with every signal delivered (outside the table's lock).
    void setSignalHandler(std::function<void(pid_t, int)> handler);
    std::vector<SentSignal> sentSignals() const;

    std::vector<ProcessInfo> list() override;
    std::optional<ProcessInfo> lookup(pid_t pid) override;
    bool signalIfExecutable(pid_t pid, const std::filesystem::path& expectedExecutable, int signal) override;

private:
    mutable std::mutex mutex_; // guards every field below
    std::map<pid_t, ProcessInfo> processes_;
    pid_t next_ = 1000;
    std::vector<SentSignal> sent_;
    std::function<void(pid_t, int)> handler_;
};

} // namespace platform::ipc
