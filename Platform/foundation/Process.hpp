#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace platform::foundation {

class ProcessError : public std::runtime_error {
public:
    ProcessError(const std::string& message, int error) : std::runtime_error(message), error_(error) {}
    // The errno value behind the failure (ENOENT for a missing executable, ...), 0 when none.
    int error() const { return error_; }

private:
    int error_;
};

// How the process ended: exited with a status, or stopped by a signal.
struct ProcessTermination {
    enum class Reason { Exit, UncaughtSignal };
    Reason reason = Reason::Exit;
    int status = 0; // the exit status, or the signal number

    bool succeeded() const { return reason == Reason::Exit && status == 0; }
    bool operator==(const ProcessTermination&) const = default;
};

// Where one of the child's standard streams goes.
class ProcessStream {
public:
    enum class Kind { Inherit, Null, Pipe, Descriptor, ToOutput };
    static ProcessStream inherit() { return ProcessStream(Kind::Inherit); }
    static ProcessStream null() { return ProcessStream(Kind::Null); }
    // A pipe to this process: write the child's input, read its output or error.
    static ProcessStream pipe() { return ProcessStream(Kind::Pipe); }
    // An open descriptor of this process (the caller keeps it; it is duplicated into the child).
    static ProcessStream descriptor(int fd) { return ProcessStream(Kind::Descriptor, fd); }
    // Standard error only: the same place as standard output.
    static ProcessStream toOutput() { return ProcessStream(Kind::ToOutput); }

    Kind kind() const { return kind_; }
    int fd() const { return fd_; }

private:
    explicit ProcessStream(Kind kind, int fd = -1) : kind_(kind), fd_(fd) {}
    Kind kind_;
    int fd_;
};

// A pipe for joining processes ("a | b"): give writeFd() to one child's output and readFd() to
// the next one's input, then close both ends here once both children started. Both descriptors
// are close-on-exec, so only the children that were handed one keep it.
class ProcessPipe {
public:
    ProcessPipe();
    ~ProcessPipe();
    ProcessPipe(ProcessPipe&& other) noexcept;
    ProcessPipe& operator=(ProcessPipe&& other) noexcept;
    ProcessPipe(const ProcessPipe&) = delete;
    ProcessPipe& operator=(const ProcessPipe&) = delete;

    int readFd() const { return fds_[0]; }
    int writeFd() const { return fds_[1]; }
    void closeRead();
    void closeWrite();

private:
    int fds_[2] = {-1, -1};
};

// A child process started from an executable and an argument vector (never through a shell).
// Signals go through a pidfd, so they never reach a process that reused the pid after this one
// was reaped. One owner uses it at a time. When the object goes while the child still runs, the
// child is killed and reaped, unless detach() was called.
class Process {
public:
    struct Configuration {
        std::filesystem::path executable;   // absolute, or relative to the working folder
        std::vector<std::string> arguments; // after argv[0], which is the executable's path
        // The whole environment of the child; nullopt keeps this process's environment.
        std::optional<std::map<std::string, std::string>> environment;
        std::optional<std::filesystem::path> workingDirectory;
        ProcessStream standardInput = ProcessStream::null();
        ProcessStream standardOutput = ProcessStream::inherit();
        ProcessStream standardError = ProcessStream::inherit();
        bool newProcessGroup = false; // the child leads a process group of its own
        // The child leads a session of its own (setsid): no terminal or process group of this
        // process reaches it. Takes the place of newProcessGroup.
        bool newSession = false;
    };

    struct Result {
        ProcessTermination termination;
        std::string output;
        std::string error;
    };

    // Starts the child; throws ProcessError when it cannot (missing executable, no permission).
    static Process start(const Configuration& configuration);

    // Starts the child with piped output and error (and piped input when `input` is given),
    // feeds it `input`, collects everything it writes and waits for it to end.
    static Result run(Configuration configuration, std::optional<std::string_view> input = std::nullopt);

    // This process's environment as a map, to edit and pass as Configuration::environment.
    static std::map<std::string, std::string> currentEnvironment();

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t pid() const { return pid_; }
    // Readable when the child has ended (for event loops); -1 once reaped.
    int pidfd() const { return pidfd_; }
    // The parent's ends of the pipes, -1 for streams that are not piped (or already closed).
    int inputFd() const { return input_; }
    int outputFd() const { return output_; }
    int errorFd() const { return error_; }

    // Writes all of `bytes` to the child's input; false when the child closed its end.
    bool writeInput(std::string_view bytes);
    void closeInput();

    // Feeds `input` (then closes the input pipe), reads output and error until both end, without
    // deadlocking on full pipes. Returns what was read; does not wait for the child.
    std::pair<std::string, std::string> communicate(std::string_view input = {});

    bool isRunning();
    ProcessTermination wait();
    // nullopt when the child is still running after `timeout`.
    std::optional<ProcessTermination> waitFor(std::chrono::milliseconds timeout);
    // The termination once the child was reaped.
    std::optional<ProcessTermination> termination() const { return termination_; }

    // Sends SIGTERM / SIGKILL / any signal; false (and nothing sent) once the child has been reaped.
    bool terminate();
    bool kill();
    bool signal(int signalNumber);

    // Lets the child outlive this object (it is neither killed nor waited for).
    void detach();

private:
    Process() = default;
    void reap(int status);
    void closeAll() noexcept;

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    bool detached_ = false;
    std::optional<ProcessTermination> termination_;
};

} // namespace platform::foundation
