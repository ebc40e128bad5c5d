/*
 * Implements the process table twice: over /proc and pidfds for the real system, and in memory for
 * tests. The system version opens a pidfd first, reads /proc by number, then asks the pidfd
 * whether its process still exists; lookup, listing and signalling all rest on that sequence. The
 * fake keeps its processes, recorded signals and callback under one mutex, and applies the same
 * executable check before it records a signal.
 */
#include "Platform/ipc/ProcessTable.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>

namespace platform::ipc {

namespace fs = std::filesystem;

namespace {

int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Signal 0 delivers nothing and only tests for existence. EPERM still means that the process
// exists, just that this one may not signal it.
bool pidfdAlive(int pidfd) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0 || errno == EPERM;
}

// Owns the descriptor and closes it at scope exit; a copy would close the same number twice.
// Opening can fail, which leaves a negative value that readProc() turns into nullopt.
class Pidfd {
public:
    explicit Pidfd(pid_t pid) : fd_(openPidfd(pid)) {}
    ~Pidfd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Pidfd(const Pidfd&) = delete;
    Pidfd& operator=(const Pidfd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads /proc/<pid> while `pidfd` pins the process; nullopt when it is gone afterwards (the pid
// may then name another process, so what was read cannot be trusted).
std::optional<ProcessInfo> readProc(pid_t pid, const Pidfd& pidfd) {
    if (pidfd.get() < 0) {
        return std::nullopt;
    }
    const fs::path folder = fs::path("/proc") / std::to_string(pid);
    ProcessInfo info;
    info.pid = pid;
    std::error_code error;
    // An unreadable link does not end the read: executable is left empty, whereas a failing stat
    // of the folder below gives nullopt.
    info.executable = fs::read_symlink(folder / "exe", error);
    std::ifstream comm(folder / "comm");
    std::getline(comm, info.name);
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        return std::nullopt;
    }
    info.uid = status.st_uid;
    // Has to follow the last read: a process that still exists now has held its pid since the
    // pidfd was opened, so the pid cannot have been reused in between.
    if (!pidfdAlive(pidfd.get())) {
        return std::nullopt;
    }
    return info;
}

class SystemProcessTable final : public ProcessTable {
public:
    std::vector<ProcessInfo> list() override {
        std::vector<ProcessInfo> result;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            pid_t pid = 0;
            auto [end, parseError] = std::from_chars(name.data(), name.data() + name.size(), pid);
            // Only names that are a number to the last character are processes: "1234" passes,
            // "self" does not parse and "12ab" stops early.
            if (parseError != std::errc() || end != name.data() + name.size()) {
                continue;
            }
            // A process that ended since the folder was listed gives nullopt and is left out.
            if (auto info = lookup(pid)) {
                result.push_back(std::move(*info));
            }
        }
        return result;
    }

    std::optional<ProcessInfo> lookup(pid_t pid) override {
        if (pid <= 0) {
            return std::nullopt;
        }
        Pidfd pidfd(pid);
        return readProc(pid, pidfd);
    }

    bool signalIfExecutable(pid_t pid, const fs::path& expectedExecutable, int signal) override {
        if (pid <= 0) {
            return false;
        }
        Pidfd pidfd(pid);
        auto info = readProc(pid, pidfd);
        // A pidfd that could not be opened also ends here, because readProc() returns nullopt for
        // it; the signal call below gets a valid descriptor.
        if (!info || info->executable != expectedExecutable) {
            return false;
        }
        return ::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0) == 0;
    }
};

} // namespace

std::shared_ptr<ProcessTable> ProcessTable::system() {
    static const std::shared_ptr<ProcessTable> table = std::make_shared<SystemProcessTable>();
    return table;
}

pid_t FakeProcessTable::add(std::string name, fs::path executable, uid_t uid, pid_t pid) {
    std::lock_guard lock(mutex_);
    // Pid 0 asks for a free id: if 1000 and 1001 were added by hand, next_ moves on to 1002, hands
    // it out and becomes 1003. An explicit pid already in the table replaces its entry.
    if (pid == 0) {
        while (processes_.count(next_) != 0) {
            ++next_;
        }
        pid = next_++;
    }
    processes_[pid] = ProcessInfo{pid, std::move(name), std::move(executable), uid};
    return pid;
}

void FakeProcessTable::remove(pid_t pid) {
    std::lock_guard lock(mutex_);
    processes_.erase(pid);
}

void FakeProcessTable::setSignalHandler(std::function<void(pid_t, int)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<FakeProcessTable::SentSignal> FakeProcessTable::sentSignals() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::vector<ProcessInfo> FakeProcessTable::list() {
    std::lock_guard lock(mutex_);
    std::vector<ProcessInfo> result;
    for (const auto& [pid, info] : processes_) {
        result.push_back(info);
    }
    return result;
}

std::optional<ProcessInfo> FakeProcessTable::lookup(pid_t pid) {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool FakeProcessTable::signalIfExecutable(pid_t pid, const fs::path& expectedExecutable, int signal) {
    std::function<void(pid_t, int)> handler;
    {
        std::lock_guard lock(mutex_);
        auto it = processes_.find(pid);
        if (it == processes_.end() || it->second.executable != expectedExecutable) {
            return false;
        }
        sent_.push_back(SentSignal{pid, signal});
        // Copied so that it runs after the lock is released; a callback that calls remove() would
        // otherwise lock mutex_ a second time and deadlock.
        handler = handler_;
    }
    if (handler) {
        handler(pid, signal);
    }
    return true;
}

} // namespace platform::ipc
