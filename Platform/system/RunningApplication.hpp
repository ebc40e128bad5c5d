#pragma once

#include "Platform/core/Executor.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/ipc/ProcessTable.hpp"
#include "Platform/reactive/Publisher.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::system {

// The other system's CPU type numbers, as executables of this machine report them.
inline constexpr std::int64_t kCpuTypeX86_64 = 0x01000007;
inline constexpr std::int64_t kCpuTypeArm64 = 0x0100000C;

// The CPU type number of an ELF executable's machine, or nothing for another machine or file.
std::optional<std::int64_t> executableArchitecture(const std::filesystem::path& executable);

enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

// What a process publishes about itself, since nobody else can know it: its activation policy
// and whether its launch work has run. One file per process in the record folder.
struct ApplicationRecord {
    pid_t pid = 0;
    std::uint64_t startTicks = 0; // the process's start time in clock ticks after boot
    std::filesystem::path bundlePath;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    bool finishedLaunching = false;
    bool operator==(const ApplicationRecord&) const = default;
};

// The folder of the records: <runtime>/running-applications.
std::filesystem::path applicationRecordFolder();
// Whether `folder` may hold this user's records: a real folder (no link) of this user that no
// other user can write, in a folder of this user or of root. `create` makes it (0700) when it is
// missing and makes a folder of this user private (0700). A folder another user made or can
// write is refused with a log line: a record written there or read from it could be read or
// forged by that user.
bool isPrivateRecordFolder(const std::filesystem::path& folder, bool create = false);
// Replaces the record of `record.pid` atomically (0600). Throws std::system_error on failure,
// also (EPERM) when the folder is not private to this user (isPrivateRecordFolder).
void publishApplicationRecord(const ApplicationRecord& record,
                              const std::filesystem::path& folder = applicationRecordFolder());
void removeApplicationRecord(pid_t pid, const std::filesystem::path& folder = applicationRecordFolder());
// Removes the records of processes that are gone (a process killed by a signal leaves its record
// behind) or whose start time differs from the record's.
void removeStaleApplicationRecords(const std::filesystem::path& folder = applicationRecordFolder());
// The record of `pid`, or nothing when there is none or it does not parse. The folder is not
// checked here: callers check it once for a whole listing. When a record is there but cannot be
// read (unreadable, not a property list, text that is not UTF-8), `problem` (when given) says why.
std::optional<ApplicationRecord>
readApplicationRecord(pid_t pid, const std::filesystem::path& folder = applicationRecordFolder(),
                      std::string* problem = nullptr);

// The policy a bundle's Info.plist gives its process before the process says otherwise:
// prohibited for "LSBackgroundOnly", accessory for "LSUIElement", else regular (also when the
// file is missing or does not parse).
ActivationPolicy infoActivationPolicy(const std::filesystem::path& bundle);

// The start time of a process in clock ticks after boot (field 22 of /proc/<pid>/stat).
std::optional<std::uint64_t> processStartTicks(pid_t pid);

// One running application: a process of this user whose executable is (or, before it was
// replaced on disk, was) the main executable of a bundle. The object holds a pidfd of the process, so its
// signals reach that process only: once it has exited they go nowhere, whichever process has its identifier
// by then.
class RunningApplication {
public:
    struct Fields {
        pid_t processIdentifier = 0;
        std::uint64_t startTicks = 0;
        std::optional<std::string> bundleIdentifier;
        std::optional<std::filesystem::path> bundleURL;
        std::optional<std::filesystem::path> executableURL;
        std::string localizedName;
        std::optional<std::chrono::system_clock::time_point> launchDate;
        std::optional<std::int64_t> executableArchitecture;
        ActivationPolicy activationPolicy = ActivationPolicy::regular;
        bool finishedLaunching = true;
        // The process runs an executable file that was deleted or replaced on disk since it
        // started (an update installed over it): executableURL is the file's original path,
        // which now holds another build, if any.
        bool executableReplaced = false;
    };

    // Takes ownership of `pidfd` (closed with the object); -1 for an object without a process.
    RunningApplication(Fields fields, int pidfd);
    ~RunningApplication();
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;

    pid_t processIdentifier() const { return fields_.processIdentifier; }
    const std::optional<std::string>& bundleIdentifier() const { return fields_.bundleIdentifier; }
    const std::optional<std::filesystem::path>& bundleURL() const { return fields_.bundleURL; }
    const std::optional<std::filesystem::path>& executableURL() const { return fields_.executableURL; }
    const std::string& localizedName() const { return fields_.localizedName; }
    const std::optional<std::chrono::system_clock::time_point>& launchDate() const {
        return fields_.launchDate;
    }
    const std::optional<std::int64_t>& executableArchitecture() const {
        return fields_.executableArchitecture;
    }
    ActivationPolicy activationPolicy() const { return fields_.activationPolicy; }
    bool isFinishedLaunching() const { return fields_.finishedLaunching; }
    // An outdated process: its executable was deleted or replaced since it started.
    bool isExecutableReplaced() const { return fields_.executableReplaced; }
    std::uint64_t startTicks() const { return fields_.startTicks; }

    // True once the process has exited (its pidfd is readable).
    bool isTerminated() const;
    // SIGTERM and SIGKILL through the pidfd; false when the process has exited (nothing sent).
    bool terminate();
    bool forceTerminate();
    // The pidfd, for waiting on the exit; -1 without one.
    int pidfd() const { return pidfd_; }

    // The same process in the same state: identifier, start time, policy and launch flag.
    bool sameState(const RunningApplication& other) const;

private:
    bool signal(int number);
    Fields fields_;
    int pidfd_;
};

// The running applications of this user.
class Workspace {
public:
    using ApplicationList = std::vector<std::shared_ptr<RunningApplication>>;

    struct Options {
        std::shared_ptr<ipc::ProcessTable> processTable; // the system's when null
        std::filesystem::path recordFolder;              // applicationRecordFolder() when empty
        std::filesystem::path systemRoot;                // Paths::systemRoot() when empty
    };
    // Only the applications of this process's simulated system are listed: a bundle process
    // belongs to it when the system root it resolves from its own environment is the options'
    // system root, else Paths::systemRoot() at the time of the listing.
    Workspace();
    explicit Workspace(Options options);
    // The process-wide workspace. It is never destroyed: listings of its subscriptions run on
    // the thread pool, whose workers outlive main.
    static Workspace& shared();

    // One listing: the process table is read once; each bundle's Info.plist is parsed once per
    // (path, modification time) across calls.
    std::vector<std::shared_ptr<RunningApplication>> runningApplications();

    // One listing's inputs with the folders resolved now: the process table and the Info.plist
    // cache are shared with the workspace, so a listing run elsewhere (the thread pool) needs
    // nothing of the workspace object, of the process's path settings or of its statics, and
    // may still be running when the workspace or the process goes away. A record or Info.plist
    // that cannot be read leaves its process to the Info.plist's defaults or out of the list, and
    // is logged once per file and reason.
    class Listing {
    public:
        ApplicationList operator()() const;

    private:
        friend class Workspace;
        Listing() = default; // made by Workspace::listing() only
        struct InfoCache;
        std::shared_ptr<ipc::ProcessTable> table_;
        std::shared_ptr<InfoCache> cache_;
        std::filesystem::path records_;
        std::filesystem::path systemRoot_;
    };
    Listing listing() const;

    // The list on subscribing, then a new list each time a record appears, changes or goes, or a
    // listed process ends (its pidfd turns readable); every list is made and sent on `executor`.
    // A bundle process without a record that starts later is seen at the next list. The
    // workspace must outlive the subscription.
    reactive::AnyPublisher<ApplicationList> runningApplicationsPublisher(core::Executor& executor);

    // The given folder, else the session's at the time of the call (Paths::runtime() may be
    // overridden for a while).
    std::filesystem::path recordFolder() const {
        return recordFolder_.empty() ? applicationRecordFolder() : recordFolder_;
    }

    // Opens a file viewer window with the files selected: the session bus's file manager
    // ("org.freedesktop.FileManager1" "ShowItems" with their file URLs), or, when no file
    // manager answers within two seconds, `opener` (xdg-open) run on the first file's folder
    // with an argument vector. False when neither could be asked.
    static bool activateFileViewerSelecting(const std::vector<std::filesystem::path>& files,
                                            const std::string& opener = "xdg-open");
    // Opens a file viewer window on `folder`, nothing selected: the file manager's "ShowFolders"
    // with its file URL, else `opener` run on the folder. With a recorder set (tests), the
    // folder goes to it instead and nothing is shown.
    static bool openFileViewerRootedAt(const std::filesystem::path& folder,
                                       const std::string& opener = "xdg-open");
    // Replaces what openFileViewerRootedAt does (tests record the folder); null restores it.
    static void setFileViewerRecorder(std::function<void(const std::filesystem::path&)> recorder);

    // Opens a web address with the user's web browser: the desktop portal's OpenURI on the
    // session bus, else `opener` (xdg-open) run with the address as one argument of an argument
    // vector, never through a shell. Only http and https addresses (the scheme in any case) with
    // a host are opened; any other is refused and false. False too when neither could be asked.
    // With a recorder set (tests), the address goes to it instead and nothing is opened.
    static bool open(const foundation::URL& url, const std::string& opener = "xdg-open");
    static void setWebLinkRecorder(std::function<void(const std::string&)> recorder);

private:
    using InfoCache = Listing::InfoCache;
    std::shared_ptr<ipc::ProcessTable> table_;
    std::filesystem::path recordFolder_; // empty: applicationRecordFolder() at each use
    std::filesystem::path systemRoot_;   // empty: Paths::systemRoot() at each use
    std::shared_ptr<InfoCache> cache_;
};

} // namespace platform::system
