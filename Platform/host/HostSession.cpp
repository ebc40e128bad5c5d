/*
 * Finds, starts and stops the one service manager process of a system root, and watches an X
 * display. The manager is known by its lock file: whoever holds the exclusive lock is running and
 * the text is its pid, so start() and stop() both build on runningManager(). start() uses a
 * systemd user unit or a detached child, falling back to the child when systemd-run fails, and
 * polls until the services are up. stop() signals through a pidfd and waits on it. DisplayWatch
 * stands apart: it keeps an X connection open and reports its loss.
 */
#include "Platform/host/HostSession.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/host/HostServiceManager.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

namespace platform::host {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

bool isExecutable(const fs::path& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> systemdRun() {
    for (const char* candidate : {"/usr/bin/systemd-run", "/bin/systemd-run"}) {
        if (isExecutable(candidate)) {
            return fs::path(candidate);
        }
    }
    return std::nullopt;
}

bool userManagerAnswers() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) {
        return false;
    }
    // Looks only for the socket and does not connect to it. A user manager that then refuses the
    // unit shows as a failed systemd-run, which start() handles by going detached.
    struct stat status {};
    return ::stat((fs::path(runtime) / "systemd" / "private").c_str(), &status) == 0 &&
           S_ISSOCK(status.st_mode);
}

// The last lines of a detached manager's output, for an error message.
std::string lastWords() {
    std::string text;
    try {
        text = foundation::readFile(HostSession::logFile()).toString();
    } catch (const std::exception&) {
        // An unreadable log gives an empty string, so the error this text is appended to still
        // gets reported.
        return {};
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    // Trailing blanks are cut first so that they do not use up the limit. Of 1000 remaining bytes,
    // "..." and bytes 400 to 999 are kept.
    if (text.size() > 600) {
        text = "..." + text.substr(text.size() - 600);
    }
    return text.empty() ? std::string() : ": " + text;
}

// Waits until the manager runs its services: its lock is held and it has recorded them. `ended`
// tells that the process started for it has ended (it lost a race, or failed).
std::optional<pid_t> waitForManager(std::chrono::milliseconds timeout, const std::function<bool()>& ended) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (auto pid = HostSession::runningManager()) {
            // The pid alone is not enough: the manager takes the lock before it launches anything
            // and writes the status file after the last launch.
            std::error_code missing;
            if (fs::exists(HostServiceManager::statusFile(), missing)) {
                return pid;
            }
        } else if (ended && ended()) {
            // Asked once more, because another manager may have taken the lock between the check
            // above and the end of this process. Still nullopt when none did.
            return HostSession::runningManager();
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

} // namespace

std::optional<pid_t> HostSession::runningManager() {
    const int fd = ::open(HostServiceManager::lockFile().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    // The lock serves as a probe: if a shared lock is granted, no manager holds the exclusive one.
    // Being shared, two probes at the same time do not take each other for a manager. Only
    // EWOULDBLOCK counts as held; other errors mean "none".
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
        ::close(fd); // nobody holds it (closing releases the shared lock)
        return std::nullopt;
    }
    char text[32] = {};
    // One byte less than the zeroed buffer is read, so the text is always terminated for strtol,
    // which stops at the line break: "4321\n" gives 4321.
    const ssize_t count = ::pread(fd, text, sizeof text - 1, 0);
    ::close(fd);
    if (count <= 0) {
        return std::nullopt; // locked, its pid not written yet
    }
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (pid <= 0 || end == text) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

HostSession::Mode HostSession::chooseMode() {
    // An empty variable counts as unset, and a value other than "unit" gives detached.
    if (const char* chosen = std::getenv("MARIVOLT_HOST_SESSION"); chosen && *chosen) {
        return std::string_view(chosen) == "unit" ? Mode::userUnit : Mode::detached;
    }
    return userManagerAnswers() && systemdRun() ? Mode::userUnit : Mode::detached;
}

std::string HostSession::unitName() {
    // Normalised first, so that "/srv/./sim" and "/srv/sim" lead to the same unit. Twelve hex
    // digits of the hash keep the name short and free of path characters.
    const auto root = foundation::Paths::systemRoot().lexically_normal().string();
    return "marivolt-host-" + foundation::Sha256::hex(root).substr(0, 12) + ".service";
}

fs::path HostSession::logFile() {
    return foundation::Paths::systemPath("/var/log/marivolt-host/services.log");
}

std::map<std::string, std::string> HostSession::unitEnvironment() {
    auto environment = foundation::Process::currentEnvironment();
    for (const char* shells : {"PWD", "OLDPWD", "SHLVL", "_"}) {
        environment.erase(shells);
    }
    for (auto it = environment.begin(); it != environment.end();) {
        // A variable whose value holds a line break is left out whole. erase() returns the next
        // element, so the loop must not advance again in that case.
        it = it->second.find('\n') != std::string::npos ? environment.erase(it) : std::next(it);
    }
    return environment;
}

std::vector<std::string> HostSession::unitArguments(const fs::path& command) {
    // KillMode=process: stopping the unit ends the manager, which ends its own services; the jobs
    // they started (launch agents) outlive them, as they do when the manager runs detached.
    std::vector<std::string> arguments{"--user", "--unit=" + unitName(), "--collect", "--quiet",
                                       "--property=KillMode=process"};
    for (const auto& [name, value] : unitEnvironment()) {
        arguments.push_back("--setenv=" + name + "=" + value);
    }
    // Made absolute because the unit does not start in this process's working directory. It comes
    // after the options: what follows the program is passed to it as its own arguments.
    arguments.push_back(fs::absolute(command).string());
    arguments.push_back("run");
    return arguments;
}

HostSession::Started HostSession::start(const fs::path& command, std::chrono::milliseconds timeout) {
    if (auto pid = runningManager()) {
        // The mode here is the one that would be chosen now; how the running manager was really
        // started is not known.
        return {*pid, chooseMode(), true};
    }
    fs::create_directories(logFile().parent_path());
    if (chooseMode() == Mode::userUnit) {
        foundation::Process::Configuration configuration;
        configuration.executable = *systemdRun();
        configuration.arguments = unitArguments(command);
        const auto result = foundation::Process::run(configuration);
        if (result.termination.succeeded()) {
            // systemd-run's success only means the unit was accepted, so the lock and record are
            // awaited as well. There is no child to watch here, hence the empty function: only the
            // timeout ends the wait. Running late throws instead of going detached, as the unit
            // may still come up.
            if (auto pid = waitForManager(timeout, {})) {
                return {*pid, Mode::userUnit, false};
            }
            throw std::runtime_error("the unit " + unitName() + " started no service manager in time");
        }
        // A user manager that refuses the unit: the services run detached instead.
        std::fprintf(stderr, "marivolt-host: systemd-run refused the unit (%s); starting detached\n",
                     result.error.empty() ? "no reason given" : result.error.c_str());
    }

    // Emptied at each detached start, so lastWords() quotes this attempt and not an earlier one.
    const int log = ::open(logFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) {
        throw std::runtime_error("cannot write " + logFile().string() + ": " + std::strerror(errno));
    }
    foundation::Process::Configuration configuration;
    configuration.executable = fs::absolute(command);
    configuration.arguments = {"run"};
    configuration.standardInput = foundation::ProcessStream::null();
    configuration.standardOutput = foundation::ProcessStream::descriptor(log);
    configuration.standardError = foundation::ProcessStream::descriptor(log);
    configuration.newSession = true; // no terminal's hang-up or signals reach it
    std::optional<foundation::Process> process;
    try {
        process.emplace(foundation::Process::start(configuration));
    } catch (...) {
        ::close(log);
        throw;
    }
    ::close(log);
    std::optional<foundation::ProcessTermination> ended;
    const auto pid = waitForManager(timeout, [&] {
        // Asks without waiting and keeps the answer, which later tells whether there is still a
        // child to end.
        ended = process->waitFor(0ms);
        return ended.has_value();
    });
    // Success only when the lock holder is the child started here; a different pid belongs to a
    // manager started by someone else.
    if (pid && *pid == process->pid()) {
        process->detach(); // it outlives this command
        return {*pid, Mode::detached, false};
    }
    // The child is alive but is not the manager, or did not come up in time. It is ended before
    // returning or throwing, by force after three seconds, so that it cannot take the lock later.
    if (!ended) {
        process->terminate();
        if (!process->waitFor(3s)) {
            process->kill();
            process->wait();
        }
    }
    if (pid) {
        return {*pid, Mode::detached, true}; // another start won the race
    }
    throw std::runtime_error("the simulated system's services did not start" + lastWords());
}

bool HostSession::stop(std::chrono::milliseconds timeout) {
    const auto pid = runningManager();
    if (!pid) {
        return false;
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
    if (pidfd < 0) {
        return false; // it ended meanwhile
    }
    // The pidfd is the lock holder's own only while it still holds the lock: checked after opening
    // it, so a pid used again by another process is never signalled.
    if (runningManager() != pid) {
        ::close(pidfd);
        return false;
    }
    if (::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) != 0) {
        ::close(pidfd);
        return false;
    }
    pollfd fd{pidfd, POLLIN, 0};
    // A pidfd becomes readable when its process ends, which also works for a process that is not a
    // child and cannot be waited for with waitpid.
    const int ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
    ::close(pidfd);
    if (ready <= 0) {
        throw std::runtime_error("the service manager (pid " + std::to_string(*pid) +
                                 ") did not end within " + std::to_string(timeout.count() / 1000) + " s");
    }
    return true;
}

// --- the display ---------------------------------------------------------------------------------

struct DisplayWatch::Connection {
    xcb_connection_t* connection = nullptr;
    ~Connection() {
        if (connection) {
            xcb_disconnect(connection);
        }
    }
};

std::unique_ptr<DisplayWatch> DisplayWatch::open() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        return nullptr;
    }
    auto connection = std::make_unique<Connection>();
    connection->connection = xcb_connect(nullptr, nullptr);
    // xcb_connect reports a failure through the connection's error state, not by returning null,
    // and a failed connection must still be disconnected.
    if (!connection->connection || xcb_connection_has_error(connection->connection)) {
        return nullptr;
    }
    return std::unique_ptr<DisplayWatch>(new DisplayWatch(std::move(connection)));
}

DisplayWatch::DisplayWatch(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

DisplayWatch::~DisplayWatch() = default;

// For polling only: the descriptor still belongs to the xcb connection and must not be closed by
// the caller.
int DisplayWatch::fd() const {
    return xcb_get_file_descriptor(connection_->connection);
}

bool DisplayWatch::hasEnded() {
    // The events are of no interest, but unread ones would keep the descriptor readable and a poll
    // loop spinning. Each is allocated by xcb and freed by the receiver. The error state is asked
    // afterwards because reading is what discovers a closed connection.
    while (auto* event = xcb_poll_for_event(connection_->connection)) {
        std::free(event);
    }
    return xcb_connection_has_error(connection_->connection) != 0;
}

} // namespace platform::host
