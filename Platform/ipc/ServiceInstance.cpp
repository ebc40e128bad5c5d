/*
 * Finds the executable of a bundled service, starts it as a child process with one end of a socket
 * pair, and keeps hold of that child until it is reaped. The host bundle, either the override or
 * this process's own, is where the search begins; the search yields a checked executable, and the
 * start turns that into a process object plus the parent's socket. From then on signalling,
 * waiting and reaping go through the pidfd. A mutex guards the flag that says the child was
 * collected, so later attempts do nothing. Problems found by the search or the start are thrown as
 * connectionInvalid.
 */
#include "Platform/ipc/ServiceInstance.hpp"

#include "Platform/foundation/PropertyList.hpp"
#include "Platform/ipc/IpcError.hpp"
#include "Platform/ipc/PeerRequirement.hpp"
#include "Platform/ipc/Wire.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

extern char** environ;

namespace platform::ipc {

namespace fs = std::filesystem;

namespace {

struct HostOverride {
    std::mutex mutex; // guards path
    std::optional<fs::path> path;
};

HostOverride& hostOverride() {
    static HostOverride value;
    return value;
}

// "/Apps/X.app/Contents/MacOS/X" gives "/Apps/X.app", while a plain "/opt/tools/x" gives
// "/opt/tools". The path is empty when the link cannot be read.
fs::path executableBundlePath() {
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    fs::path folder = executable.parent_path();
    if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents") {
        return folder.parent_path().parent_path();
    }
    return folder;
}

// A missing file, a property list that cannot be decoded and one that is not a dictionary all give
// nullopt, so the search passes over a broken bundle and goes on to the next.
std::optional<foundation::PropertyList> readInfo(const fs::path& serviceBundle) {
    std::ifstream file(serviceBundle / "Contents" / "Info.plist", std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    try {
        auto plist = foundation::readPropertyList(foundation::Data(std::move(bytes)));
        if (plist.dictionary()) {
            return plist;
        }
    } catch (const foundation::PropertyListError&) {
    }
    return std::nullopt;
}

// Straight system calls: the C library's wrappers are not declared for C++ here.
int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

[[noreturn]] void invalid(const std::string& text) {
    throw IpcError(IpcError::Code::connectionInvalid, text);
}

// A name that stays one component inside Contents/MacOS.
bool isPlainFileName(const std::string& name) {
    // "tool" and "a..b" pass; "..", "../tool" and "bin/tool" do not. An embedded zero is refused
    // because system calls take the path as a C string and would stop at it.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Owns the spawn file actions, so they are released as well when a failed start leaves by an
// exception.
class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

} // namespace

fs::path serviceInstanceHostBundle() {
    {
        auto& o = hostOverride();
        std::lock_guard lock(o.mutex);
        // The override is copied out while the lock is held, since another thread may replace it
        // right after.
        if (o.path) {
            return *o.path;
        }
    }
    // Worked out once, on the first call without an override, and kept apart from the override so
    // that clearing the latter brings this value back.
    static const fs::path bundle = executableBundlePath();
    return bundle;
}

void setServiceInstanceHostBundleForTesting(std::optional<fs::path> bundle) {
    auto& o = hostOverride();
    std::lock_guard lock(o.mutex);
    o.path = std::move(bundle);
}

ServiceInstanceExecutable findServiceInstanceExecutable(const fs::path& hostBundle,
                                                        const std::string& serviceName) {
    const fs::path services = hostBundle / "Contents" / "XPCServices";
    std::error_code error;
    fs::directory_iterator it(services, error);
    if (error) {
        invalid("service " + serviceName + " not found: " + services.string() + " cannot be read");
    }
    std::vector<fs::path> candidates;
    for (const auto& entry : it) {
        if (entry.path().extension() == ".xpc" && entry.is_directory(error)) {
            candidates.push_back(entry.path());
        }
    }
    std::sort(candidates.begin(), candidates.end()); // the same answer whatever the folder order
    for (const auto& serviceBundle : candidates) {
        auto info = readInfo(serviceBundle);
        const auto* identifier = info ? info->find("CFBundleIdentifier") : nullptr;
        // The identifier inside the bundle decides, not the folder's name. Once a bundle matches,
        // any later problem throws; the remaining candidates are not tried.
        if (!identifier || !identifier->string() || *identifier->string() != serviceName) {
            continue;
        }
        const auto* executableName = info->find("CFBundleExecutable");
        if (!executableName || !executableName->string() || !isPlainFileName(*executableName->string())) {
            invalid("service " + serviceName + " names no executable in " + serviceBundle.string());
        }
        const fs::path executable = serviceBundle / "Contents" / "MacOS" / *executableName->string();
        // Canonical form follows symbolic links, so the containment check below sees where the
        // file really is. It also fails for a file that does not exist.
        fs::path resolved = fs::canonical(executable, error);
        if (error) {
            invalid("the executable of service " + serviceName + " is missing: " + executable.string());
        }
        // The bundle is resolved too: if it were reached through a link, a resolved executable
        // would otherwise seem to lie outside it.
        const fs::path resolvedBundle = fs::canonical(serviceBundle, error);
        if (error || !isInsideFolder(resolved, resolvedBundle)) {
            invalid("the executable of service " + serviceName +
                    " lies outside its bundle: " + resolved.string());
        }
        // The file type is checked besides X_OK because a directory with search permission passes
        // access as well.
        struct stat status {};
        if (::stat(resolved.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            ::access(resolved.c_str(), X_OK) != 0) {
            invalid("the executable of service " + serviceName + " cannot be run: " + resolved.string());
        }
        return {serviceBundle, resolved};
    }
    invalid("service " + serviceName + " not found in " + services.string());
}

ServiceInstanceProcess::Started ServiceInstanceProcess::start(const ServiceInstanceExecutable& executable,
                                                              const std::string& serviceName,
                                                              const foundation::UUID& instance) {
    // The socket type keeps message borders, which the frame code relies on. Both ends start
    // close-on-exec, so a program started by another thread meanwhile does not inherit them.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        invalid("service " + serviceName + " cannot be started: " + std::strerror(errno));
    }
    int ours = pair[0];
    int theirs = pair[1];
    if (theirs == serviceInstanceDescriptor) {
        // dup2 onto itself would keep close-on-exec set: move it out of the way first.
        int moved = ::fcntl(theirs, F_DUPFD_CLOEXEC, serviceInstanceDescriptor + 1);
        ::close(theirs);
        theirs = moved;
    }
    auto closePair = [&] {
        ::close(ours);
        if (theirs >= 0) {
            ::close(theirs);
        }
    };
    if (theirs < 0) {
        closePair();
        invalid("service " + serviceName + " cannot be started: " + std::strerror(errno));
    }
    // Buffer sizes belong to the socket, not to the descriptor, so the child's end is prepared
    // here before the child exists.
    wire::sizeBuffers(ours);
    wire::sizeBuffers(theirs);

    // The child runs these actions in the order they are added. The duplicate made first has
    // close-on-exec cleared and survives as descriptor 3; then everything from 4 up is closed, the
    // original of that end included.
    FileActions actions;
    ::posix_spawn_file_actions_adddup2(actions.get(), theirs, serviceInstanceDescriptor);
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), serviceInstanceDescriptor + 1);
    SpawnAttributes attributes;
    // Blocked and ignored signals are inherited across exec. An empty mask and default actions
    // keep this process's signal setup from leaking into the service.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(attributes.get(), &none);
    ::posix_spawnattr_setsigdefault(attributes.get(), &all);
    ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The environment is this process's, with the instance's descriptor and identifier in place.
    std::vector<std::string> environment;
    const std::string descriptorPrefix = std::string(serviceInstanceDescriptorVariable) + "=";
    // The "=" belongs to the prefix: without it the identifier's name would also match the
    // descriptor variable, which begins with the same text. Inherited values of both are dropped,
    // so a service that starts another service does not pass on its own.
    const std::string identifierPrefix = std::string(serviceInstanceIdentifierVariable) + "=";
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (!text.starts_with(descriptorPrefix) && !text.starts_with(identifierPrefix)) {
            environment.emplace_back(text);
        }
    }
    environment.push_back(descriptorPrefix + std::to_string(serviceInstanceDescriptor));
    environment.push_back(identifierPrefix + instance.uuidString());
    // Pointers are taken only once the vector is complete, because growing it moves the strings.
    // Both vectors must then stay untouched until the spawn call returns.
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = executable.executable.string();
    std::vector<char*> argv{program.data(), nullptr};

    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno, hence the text is made from
    // status below.
    int status =
        ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
    ::close(theirs);
    // With this copy closed only the child side holds the other end, so the parent's socket
    // reports the end of the connection when the child goes away.
    theirs = -1;
    if (status != 0) {
        ::close(ours);
        invalid("service " + serviceName + " cannot be started: " + std::strerror(status));
    }
    int pidfd = openPidfd(pid);
    if (pidfd < 0) {
        // Saved first, because the calls that clean up may overwrite errno before the message is
        // built.
        int error = errno;
        // Without a pidfd the child cannot be watched safely. Unless it is gone already (ESRCH:
        // collected by someone else, so its pid is no longer ours), it is still our unreaped
        // child, and its pid cannot have been handed out again: stop and collect it.
        if (error != ESRCH) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(ours);
        invalid("service " + serviceName + " cannot be watched: " + std::strerror(error));
    }
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    Started started;
    // The constructor is private, which std::make_unique could not reach. From here the object
    // owns the child and the pidfd.
    started.process.reset(new ServiceInstanceProcess(pid, pidfd));
    started.socket = ours;
    return started;
}

ServiceInstanceProcess::~ServiceInstanceProcess() {
    // Must come before the close: both the kill and the wait need the pidfd.
    killAndReap();
    ::close(pidfd_);
}

bool ServiceInstanceProcess::signal(int signal) const {
    return ::syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) == 0;
}

// A pidfd becomes readable when its process ends. This only observes the end; the child stays a
// zombie until reap collects it, so the call can be repeated.
bool ServiceInstanceProcess::waitForExit(std::chrono::milliseconds limit) const {
    pollfd entry{pidfd_, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The remaining time is worked out anew after each interruption: with a limit of 500 ms
        // and a signal after 200 ms, the next poll waits about 300 ms. A time already past counts
        // as 0, which still checks once.
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        int result = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (result > 0) {
            return true;
        }
        if (result == 0) {
            return false;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

void ServiceInstanceProcess::reap() {
    // Held during the wait, so a second caller returns only when the child has been collected.
    std::lock_guard lock(mutex_);
    if (reaped_) {
        return;
    }
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED) != 0) {
        if (errno != EINTR) {
            break; // ECHILD: someone else collected it; nothing is left to wait for
        }
    }
    reaped_ = true;
}

void ServiceInstanceProcess::killAndReap() {
    {
        std::lock_guard lock(mutex_);
        if (reaped_) {
            return;
        }
    }
    // The lock is released by now because reap takes it again and the mutex is not recursive. If
    // another thread reaps in between, the signal merely fails and reap returns at once.
    signal(SIGKILL);
    reap();
}

} // namespace platform::ipc
