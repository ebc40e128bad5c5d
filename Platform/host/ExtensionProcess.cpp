/*
 * Starts a program with one end of a socket pair as its descriptor 3, then signals, awaits and
 * reaps it through a pidfd. start() prepares all memory before the fork and hands out an object
 * only if the pidfd could be opened. From then on `reaped_` rules what may still be done: reap()
 * and kill() set it, and after that no method signals, waits for or inspects the pid again. The
 * destructor kills a child still running, so the child does not outlive its object.
 * checkProcessExecutable() also serves the extension's side, which checks its host with it.
 */
#include "Platform/host/ExtensionProcess.hpp"

#include "Platform/foundation/Paths.hpp"
#include "Platform/ipc/ProcessTable.hpp"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace platform::host {

namespace fs = std::filesystem;

namespace {

int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

fs::path wallpaperServiceExecutable() {
    return foundation::Paths::systemPath(
        "/System/Library/CoreServices/WallpaperAgent.app/Contents/MacOS/WallpaperService");
}

// The result is the reason for a refusal, so an empty one means the process passed. The expected
// path is resolved first because the comparison at the end is of exact paths.
std::optional<std::string> checkProcessExecutable(pid_t pid, const fs::path& executable) {
    std::error_code error;
    const auto expected = fs::canonical(executable, error);
    if (error) {
        return "the expected executable " + executable.string() + " does not exist";
    }
    const auto info = ipc::ProcessTable::system()->lookup(pid);
    if (!info) {
        return "process " + std::to_string(pid) + " is gone or cannot be inspected";
    }
    if (info->uid != ::geteuid()) {
        return "process " + std::to_string(pid) + " belongs to user " + std::to_string(info->uid);
    }
    if (info->executable != expected) {
        return "process " + std::to_string(pid) + " runs " + info->executable.string() + ", not " +
               expected.string();
    }
    return std::nullopt;
}

std::unique_ptr<ExtensionProcess>
ExtensionProcess::start(const fs::path& executable,
                        const std::map<std::string, std::string>& extraEnvironment, std::string& error) {
    std::error_code fsError;
    // Resolved once and kept: the path executed here is the same one checkPeer() later compares
    // the running process with.
    const auto resolved = fs::canonical(executable, fsError);
    if (fsError || !fs::is_regular_file(resolved, fsError) || ::access(resolved.c_str(), X_OK) != 0) {
        error = "no runnable executable at " + executable.string();
        return nullptr;
    }
    // The type has to match the other side: ExtensionHostConnection::connect() refuses anything
    // but SOCK_SEQPACKET.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return nullptr;
    }
    // Everything the child needs is prepared before the fork: after it only async-signal-safe
    // calls run.
    std::vector<std::string> environment;
    // Inherited entries that extraEnvironment names are left out, as a name must not occur twice.
    // With LANG=C inherited and LANG=de given, the child gets LANG=de alone.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const auto name = text.substr(0, text.find('='));
        if (!extraEnvironment.contains(name) && name != "MARIVOLT_EXTENSION_HOST_FD") {
            environment.push_back(text);
        }
    }
    for (const auto& [name, value] : extraEnvironment) {
        environment.push_back(name + "=" + value);
    }
    environment.push_back("MARIVOLT_EXTENSION_HOST_FD=3");
    // These pointers lead into the strings of `environment`, so that vector must not change
    // between here and the execve().
    std::vector<char*> envp;
    for (auto& text : environment) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    const std::string path = resolved.string();
    std::string argv0 = resolved.filename().string();
    char* argv[] = {argv0.data(), nullptr};
    // Read before the fork for the child to compare with. If this process dies early, the child
    // gets another parent and its getppid() no longer matches.
    const pid_t parent = ::getpid();

    // The request to end (SIGTERM) is held from the fork on: the child starts with it blocked, so
    // one sent while the extension still loads (its libraries, its start-up) waits until the
    // extension unblocks it with its stop handler in place, instead of ending it by the signal.
    // Blocked in this thread across the fork, so not even the child's first instructions take it.
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &held, &previous);
    const pid_t pid = ::fork();
    // Also true for a failed fork (-1), so this thread gets its old signal mask back in either
    // case.
    if (pid != 0) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        ::close(pair[0]);
        ::close(pair[1]);
        return nullptr;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127); // the service ended before the death signal was armed
        }
        // execve() resets handlers by itself but keeps ignored signals ignored, hence the explicit
        // reset. The calls for SIGKILL and SIGSTOP simply fail.
        for (int s = 1; s < NSIG; ++s) {
            ::signal(s, SIG_DFL);
        }
        ::sigprocmask(SIG_SETMASK, &held, nullptr);
        if (::dup2(pair[1], 3) < 0) {
            ::_exit(127);
        }
        ::close_range(4, ~0u, 0);
        ::execve(path.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(pair[1]);
    auto process = std::unique_ptr<ExtensionProcess>(new ExtensionProcess());
    process->pid_ = pid;
    process->socket_ = pair[0];
    process->executable_ = resolved;
    process->pidfd_ = openPidfd(pid);
    if (process->pidfd_ < 0) {
        // Unwatchable: a child the service cannot hold safely is not kept.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // The child was waited for by pid just above, so the destructor has only the socket left
        // to close.
        process->reaped_ = true;
        error = std::string("pidfd_open: ") + std::strerror(errno);
        return nullptr;
    }
    ::fcntl(process->pidfd_, F_SETFD, FD_CLOEXEC);
    return process;
}

// The socket is closed here only if takeSocket() was not called. The pidfd is closed in any case,
// so a value got from pidfd() must not be used after this.
ExtensionProcess::~ExtensionProcess() {
    kill();
    if (socket_ >= 0) {
        ::close(socket_);
    }
    if (pidfd_ >= 0) {
        ::close(pidfd_);
    }
}

int ExtensionProcess::takeSocket() {
    const int socket = socket_;
    socket_ = -1;
    return socket;
}

// Built by hand because socketpair() made both ends in this process: the kernel's peer credentials
// would name the service, not the child.
ipc::PeerCredentials ExtensionProcess::credentials() const {
    return ipc::PeerCredentials{pid_, ::geteuid(), ::getegid()};
}

std::optional<std::string> ExtensionProcess::checkPeer() const {
    if (reaped_) {
        return std::string("the process has ended");
    }
    // The child is not reaped, so its pid cannot name another process meanwhile.
    return checkProcessExecutable(pid_, executable_);
}

bool ExtensionProcess::signal(int signal) const {
    if (reaped_ || pidfd_ < 0) {
        return false;
    }
    return ::syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) == 0;
}

std::optional<ExtensionProcess::Exit> ExtensionProcess::reap() {
    if (reaped_ || pidfd_ < 0) {
        return std::nullopt;
    }
    // Zeroed because waitid() with WNOHANG also returns 0 while the child still runs. An si_pid of
    // 0 then tells "nothing yet" from a real exit.
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) != 0 ||
        info.si_pid == 0) {
        return std::nullopt;
    }
    reaped_ = true;
    Exit exit;
    // si_status is the signal's number in these two cases and the exit status otherwise: exit(2)
    // gives {false, 2}, a death by SIGKILL {true, 9}.
    exit.signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    exit.code = info.si_status;
    return exit;
}

std::optional<ExtensionProcess::Exit> ExtensionProcess::stop(std::chrono::milliseconds grace) {
    if (reaped_ || pidfd_ < 0) {
        return std::nullopt;
    }
    signal(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        // Worked out anew each round, so an interrupted poll() does not restart the grace: of 500
        // ms, an interruption after 200 leaves about 300. Past the deadline the value is raised to
        // 0, since a negative timeout would make poll() wait without limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{pidfd_, POLLIN, 0};
        const int count = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (count > 0) {
            return reap();
        }
        if (count == 0 || errno != EINTR) {
            break;
        }
    }
    // The exit of a killed child is dropped, so the caller gets the same empty result as for a
    // process reaped earlier.
    kill();
    return std::nullopt;
}

// Blocks until the child has ended, as waitid() gets no WNOHANG here. A child that ended by itself
// but was not yet reaped is reaped here too.
void ExtensionProcess::kill() {
    if (reaped_ || pidfd_ < 0) {
        return;
    }
    signal(SIGKILL);
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED) != 0 &&
           errno == EINTR) {
    }
    reaped_ = true;
}

} // namespace platform::host
