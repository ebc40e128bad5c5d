/*
 * Starts a child process with chosen standard streams, exchanges data over its pipes, and waits
 * for it or signals it. start() collects spawn actions and attributes, spawns, and gives the
 * Process the pid, a pidfd and the parent's pipe ends; run() is start(), communicate() and wait()
 * in that order. isRunning() and wait() collect the child's end and store it in termination_
 * through reap(), after which no signal is sent. A descriptor of -1 means none is held.
 */
#include "Platform/foundation/Process.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::foundation {

namespace {

// The descriptor stands for this very process rather than a number, and becomes readable when the
// process ends, which waitFor() polls for.
int pidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int sig) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

void closeFd(int& fd) noexcept {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The status must come from a child that has ended: exit code 3 gives Exit with 3, and death by
// SIGKILL gives UncaughtSignal with 9.
ProcessTermination terminationFrom(int status) {
    if (WIFSIGNALED(status))
        return {ProcessTermination::Reason::UncaughtSignal, WTERMSIG(status)};
    return {ProcessTermination::Reason::Exit, WEXITSTATUS(status)};
}

// Owns the descriptors made while starting, so a failure closes them all.
struct Pipes {
    std::array<int, 2> in{-1, -1}, out{-1, -1}, err{-1, -1};
    ~Pipes() {
        for (auto* p : {&in, &out, &err})
            for (int& fd : *p)
                closeFd(fd);
    }
};

// Close-on-exec is set as the pipe is made, so a child started meanwhile by another thread does
// not keep the ends. The dup2 actions give the child its standard streams without that flag.
void makePipe(std::array<int, 2>& fds) {
    int raw[2];
    if (::pipe2(raw, O_CLOEXEC) != 0)
        throw ProcessError(std::string("cannot create a pipe: ") + std::strerror(errno), errno);
    fds = {raw[0], raw[1]};
}

// Writes with SIGPIPE blocked for this thread, so a child that closed its input gives EPIPE
// rather than stopping this process; a SIGPIPE raised by the write is consumed.
ssize_t writeWithoutSigpipe(int fd, const char* bytes, std::size_t count) {
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    // A SIGPIPE that was pending before the write is not ours and must not be consumed below.
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const ssize_t n = ::write(fd, bytes, count);
    const int error = errno;
    // This happens while the signal is still blocked, since restoring the mask first would deliver
    // it. The zero timeout keeps the call from waiting.
    if (n < 0 && error == EPIPE && !alreadyPending) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // The calls above may change errno, which callers read to tell EINTR and EAGAIN from real
    // failures.
    errno = error;
    return n;
}

} // namespace

ProcessPipe::ProcessPipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0)
        throw ProcessError(std::string("cannot create a pipe: ") + std::strerror(errno), errno);
}

ProcessPipe::~ProcessPipe() {
    closeRead();
    closeWrite();
}

ProcessPipe::ProcessPipe(ProcessPipe&& other) noexcept {
    std::swap(fds_[0], other.fds_[0]);
    std::swap(fds_[1], other.fds_[1]);
}

ProcessPipe& ProcessPipe::operator=(ProcessPipe&& other) noexcept {
    if (this != &other) {
        closeRead();
        closeWrite();
        std::swap(fds_[0], other.fds_[0]);
        std::swap(fds_[1], other.fds_[1]);
    }
    return *this;
}

void ProcessPipe::closeRead() {
    closeFd(fds_[0]);
}

void ProcessPipe::closeWrite() {
    closeFd(fds_[1]);
}

std::map<std::string, std::string> Process::currentEnvironment() {
    std::map<std::string, std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        // Splits at the first "=", so "A=b=c" gives A the value "b=c". Of duplicate names, emplace
        // keeps the first.
        const auto eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0)
            continue;
        out.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return out;
}

Process Process::start(const Configuration& c) {
    if (c.executable.empty())
        throw ProcessError("no executable given", EINVAL);
    if (c.standardInput.kind() == ProcessStream::Kind::ToOutput ||
        c.standardOutput.kind() == ProcessStream::Kind::ToOutput)
        throw ProcessError("only standard error can follow standard output", EINVAL);

    Pipes pipes;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    struct ActionsGuard {
        posix_spawn_file_actions_t* a;
        ~ActionsGuard() { posix_spawn_file_actions_destroy(a); }
    } actionsGuard{&actions};

    const auto route = [&](const ProcessStream& stream, int target, std::array<int, 2>& pipe,
                           bool childReads) {
        switch (stream.kind()) {
        case ProcessStream::Kind::Inherit:
            break;
        case ProcessStream::Kind::Null:
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", childReads ? O_RDONLY : O_WRONLY,
                                             0);
            break;
        case ProcessStream::Kind::Pipe:
            makePipe(pipe);
            posix_spawn_file_actions_adddup2(&actions, childReads ? pipe[0] : pipe[1], target);
            break;
        case ProcessStream::Kind::Descriptor:
            if (stream.fd() < 0)
                throw ProcessError("invalid descriptor for a standard stream", EBADF);
            // The descriptor stays the caller's and is not closed here.
            posix_spawn_file_actions_adddup2(&actions, stream.fd(), target);
            break;
        case ProcessStream::Kind::ToOutput:
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, target);
            break;
        }
    };
    // The child carries out the actions in the order they are added. Output must come before
    // error, as ToOutput copies whatever descriptor 1 is by then.
    route(c.standardInput, STDIN_FILENO, pipes.in, true);
    route(c.standardOutput, STDOUT_FILENO, pipes.out, false);
    route(c.standardError, STDERR_FILENO, pipes.err, false);
    if (c.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, c.workingDirectory->c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    struct AttrGuard {
        posix_spawnattr_t* a;
        ~AttrGuard() { posix_spawnattr_destroy(a); }
    } attrGuard{&attributes};
    // The child starts with no blocked signals and default handlers, whatever this process set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A new session also brings a new process group, so the flags are not combined. Group 0 means
    // a group whose id is the child's own pid.
    if (c.newSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (c.newProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);

    const std::string path = c.executable.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : c.arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    // An absent environment passes on this process's own, while an empty map gives the child an
    // empty one.
    if (c.environment) {
        for (const auto& [k, v] : *c.environment) {
            if (k.empty() || k.find('=') != std::string::npos)
                throw ProcessError("invalid environment variable name: " + k, EINVAL);
            envStrings.push_back(k + "=" + v);
        }
        // Pointers are taken after the last push_back, because growth of the vector can move the
        // strings.
        for (auto& s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    // posix_spawn does not search PATH, and a relative path is resolved after the change to
    // workingDirectory. It returns the error number instead of setting errno.
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(),
                                 c.environment ? envp.data() : environ);
    if (rc != 0)
        throw ProcessError("cannot start " + path + ": " + std::strerror(rc), rc);

    Process p;
    p.pid_ = pid;
    // The child stays a zombie until this object reaps it, so its pid cannot be reused before.
    p.pidfd_ = pidfdOpen(pid);
    if (p.pidfd_ < 0) {
        // Saved first, since kill and waitpid may overwrite errno.
        const int error = errno;
        ::kill(pid, SIGKILL);
        int status;
        ::waitpid(pid, &status, 0);
        throw ProcessError(std::string("cannot watch the child process: ") + std::strerror(error), error);
    }
    // The swaps leave -1 in pipes, whose destructor then closes this process's copies of the
    // child's ends. If the write end of an output pipe stayed open here, reading would never reach
    // the end.
    std::swap(p.input_, pipes.in[1]);
    std::swap(p.output_, pipes.out[0]);
    std::swap(p.error_, pipes.err[0]);
    return p;
}

Process::Result Process::run(Configuration c, std::optional<std::string_view> input) {
    c.standardOutput = ProcessStream::pipe();
    if (c.standardError.kind() != ProcessStream::Kind::ToOutput)
        c.standardError = ProcessStream::pipe();
    if (input)
        c.standardInput = ProcessStream::pipe();
    Process p = start(c);
    Result result;
    // Reading to the end comes before waiting, because a child blocked on a full pipe would never
    // exit. An input that is present but empty still gives the child a pipe, which is closed at
    // once.
    std::tie(result.output, result.error) = p.communicate(input.value_or(std::string_view{}));
    result.termination = p.wait();
    return result;
}

Process::Process(Process&& o) noexcept
    : pid_(o.pid_), pidfd_(o.pidfd_), input_(o.input_), output_(o.output_), error_(o.error_),
      detached_(o.detached_), termination_(o.termination_) {
    o.pid_ = -1;
    o.pidfd_ = o.input_ = o.output_ = o.error_ = -1;
}

Process& Process::operator=(Process&& o) noexcept {
    if (this != &o) {
        // A child still running and not detached is killed and reaped as this block ends, so the
        // assignment may wait for it.
        Process previous(std::move(*this)); // ends the child this object held, if any
        std::swap(pid_, o.pid_);
        std::swap(pidfd_, o.pidfd_);
        std::swap(input_, o.input_);
        std::swap(output_, o.output_);
        std::swap(error_, o.error_);
        std::swap(detached_, o.detached_);
        std::swap(termination_, o.termination_);
    }
    return *this;
}

Process::~Process() {
    // The wait after the kill keeps the child from staying a zombie. detach() opts out of both.
    if (pid_ > 0 && !termination_ && !detached_) {
        pidfdSendSignal(pidfd_, SIGKILL);
        int status;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    closeAll();
}

void Process::closeAll() noexcept {
    closeFd(input_);
    closeFd(output_);
    closeFd(error_);
    closeFd(pidfd_);
}

// write may take part of the bytes, so the loop goes on with the rest. It can block while the pipe
// is full, and false may come after some bytes were sent.
bool Process::writeInput(std::string_view bytes) {
    if (input_ < 0)
        return false;
    while (!bytes.empty()) {
        const ssize_t n = writeWithoutSigpipe(input_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Process::closeInput() {
    closeFd(input_);
}

std::pair<std::string, std::string> Process::communicate(std::string_view input) {
    std::string out, err;
    if (input_ >= 0 && input.empty())
        closeInput();
    // A blocking write could wait for a child that is itself waiting for its full output pipe to
    // be read.
    if (input_ >= 0)
        ::fcntl(input_, F_SETFL, ::fcntl(input_, F_GETFL) | O_NONBLOCK);
    char buffer[65536];
    while (input_ >= 0 || output_ >= 0 || error_ >= 0) {
        pollfd fds[3];
        nfds_t n = 0;
        // Closed streams are left out, so positions in fds shift and the loop below goes by
        // descriptor.
        if (input_ >= 0)
            fds[n++] = {input_, POLLOUT, 0};
        if (output_ >= 0)
            fds[n++] = {output_, POLLIN, 0};
        if (error_ >= 0)
            fds[n++] = {error_, POLLIN, 0};
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw ProcessError(std::string("poll failed: ") + std::strerror(errno), errno);
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == input_) {
                // If 65536 of 100000 bytes are taken, 34464 stay for the next round. EAGAIN and
                // EINTR lead to another poll; other errors drop the rest of the input without a
                // throw.
                const ssize_t w = writeWithoutSigpipe(input_, input.data(), input.size());
                if (w > 0)
                    input.remove_prefix(static_cast<std::size_t>(w));
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || input.empty())
                    closeInput(); // written, or the child stopped reading
                continue;
            }
            int& fd = fds[i].fd == output_ ? output_ : error_;
            std::string& sink = fds[i].fd == output_ ? out : err;
            // A hang-up without data also lands here: read returns 0 and the stream is closed,
            // which lets the outer loop finish.
            const ssize_t r = ::read(fd, buffer, sizeof buffer);
            if (r > 0)
                sink.append(buffer, static_cast<std::size_t>(r));
            else if (r == 0 || (errno != EINTR && errno != EAGAIN))
                closeFd(fd);
        }
    }
    return {std::move(out), std::move(err)};
}

// Call this only after waitpid has returned the child. Its pid may be reused from then on, so the
// pidfd is closed and signal() refuses.
void Process::reap(int status) {
    termination_ = terminationFrom(status);
    closeFd(pidfd_);
}

bool Process::isRunning() {
    if (termination_ || pid_ <= 0)
        return false;
    int status = 0;
    // Asks without blocking, and 0 means still running. A child that has ended is reaped here, so
    // a mere query can set termination_.
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        reap(status);
        return false;
    }
    return r == 0;
}

// Later calls return the stored result. A child that reads its input pipe to the end will not exit
// while the pipe is open here, so call closeInput() first.
ProcessTermination Process::wait() {
    if (termination_)
        return *termination_;
    if (pid_ <= 0)
        throw ProcessError("no process to wait for", ECHILD);
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid_, &status, 0);
        if (r == pid_)
            break;
        if (r < 0 && errno != EINTR)
            throw ProcessError(std::string("waiting for the child failed: ") + std::strerror(errno), errno);
    }
    reap(status);
    return *termination_;
}

std::optional<ProcessTermination> Process::waitFor(std::chrono::milliseconds timeout) {
    if (termination_)
        return termination_;
    if (pid_ <= 0)
        throw ProcessError("no process to wait for", ECHILD);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (!isRunning())
            return termination_;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        // The cast cuts fractions, so 5.7 ms counts as 5, and 1 is added to avoid waking early.
        // The cap keeps the value within poll's int; a longer timeout goes round the loop again.
        pollfd fd{pidfd_, POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 1 << 30)));
    }
}

// Reaches the child alone, not the rest of its process group.
bool Process::signal(int signalNumber) {
    if (termination_ || pidfd_ < 0)
        return false;
    return pidfdSendSignal(pidfd_, signalNumber) == 0;
}

bool Process::terminate() {
    return signal(SIGTERM);
}

bool Process::kill() {
    return signal(SIGKILL);
}

// Changes what the destructor does: the child is left running, but the pipe ends held here are
// still closed.
void Process::detach() {
    detached_ = true;
}

} // namespace platform::foundation
