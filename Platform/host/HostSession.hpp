#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::host {

/// The simulated system's services as a login session has them: started once (`marivolt-host
/// start`), left running whoever started them ends, and ended by `marivolt-host stop` or by the
/// session's end. Where a systemd user manager runs they run as a transient user unit of it (which
/// the user manager ends with the session); elsewhere as a detached `marivolt-host run` in a
/// session of its own. Either way one service manager runs per system root: the one holding the
/// exclusive lock on HostServiceManager::lockFile(), whose pid is written in that file.
class HostSession {
public:
    HostSession() = delete;

    enum class Mode { userUnit, detached };

    struct Started {
        pid_t pid = -1;
        Mode mode = Mode::detached;
        bool alreadyRunning = false;
    };

    /// The pid of the service manager that runs for this system root, if one does.
    static std::optional<pid_t> runningManager();

    /// A user unit where a systemd user manager answers this user ($XDG_RUNTIME_DIR/systemd/private
    /// and systemd-run), else detached. $MARIVOLT_HOST_SESSION ("detached" or "unit") chooses.
    static Mode chooseMode();

    /// The transient unit's name: one per system root.
    static std::string unitName();

    /// Starts `marivolt-host run` (the program at `command`) unless a manager runs already, and
    /// waits until its services run (at most `timeout`). Throws std::runtime_error when it could not
    /// start them, with the manager's last words.
    static Started start(const std::filesystem::path& command,
                         std::chrono::milliseconds timeout = std::chrono::seconds(15));

    /// Ends the running manager (SIGTERM through a pidfd), which ends its services, and waits until
    /// it has ended (at most `timeout`). False when none ran; throws when it did not end in time.
    static bool stop(std::chrono::milliseconds timeout = std::chrono::seconds(15));

    /// The file a detached manager writes its output to.
    static std::filesystem::path logFile();

    /// The environment handed to the manager's unit: this process's, less the shell's own.
    static std::map<std::string, std::string> unitEnvironment();

    /// The arguments of systemd-run for the unit.
    static std::vector<std::string> unitArguments(const std::filesystem::path& command);
};

/// The X display a manager was started on, watched so that the services end with the display
/// server (the graphical session's end). Null without DISPLAY, or when the display cannot be
/// reached.
class DisplayWatch {
public:
    static std::unique_ptr<DisplayWatch> open();
    ~DisplayWatch();
    DisplayWatch(const DisplayWatch&) = delete;
    DisplayWatch& operator=(const DisplayWatch&) = delete;

    /// Readable (or hung up) when the display server has something for the connection or ended.
    int fd() const;
    /// Reads what the server sent; true when the connection to it is gone.
    bool hasEnded();

private:
    struct Connection;
    explicit DisplayWatch(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

} // namespace platform::host
