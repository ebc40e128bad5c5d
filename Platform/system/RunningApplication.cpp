#include "Platform/system/RunningApplication.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/system/SessionDictionary.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace platform::system {

namespace fs = std::filesystem;
using platform::foundation::PropertyList;

std::optional<std::int64_t> executableArchitecture(const fs::path& executable) {
    std::ifstream in(executable, std::ios::binary);
    unsigned char header[20] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return std::nullopt;
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F' || header[5] != 1)
        return std::nullopt; // little-endian ELF only
    const unsigned machine = header[18] | (header[19] << 8);
    switch (machine) {
    case 62: // EM_X86_64
        return kCpuTypeX86_64;
    case 183: // EM_AARCH64
        return kCpuTypeArm64;
    default:
        return std::nullopt;
    }
}

fs::path applicationRecordFolder() {
    return platform::foundation::Paths::runtime() / "running-applications";
}

namespace {

fs::path recordPath(const fs::path& folder, pid_t pid) {
    return folder / (std::to_string(pid) + ".plist");
}

int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool pidfdExited(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Never destroyed: a listing on the thread pool may still log while the process ends.
const foundation::SystemLog& log() {
    static const auto* logger = new foundation::SystemLog("platform.system", "RunningApplication");
    return *logger;
}

std::string octalMode(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%o", mode);
    return text;
}

} // namespace

namespace {

// Why `folder` may not hold this user's records; empty when it is missing (and not to be made),
// nullopt when it is fine.
std::optional<std::string> recordFolderProblem(const fs::path& folder, bool create) {
    const uid_t me = ::geteuid();
    const fs::path parent = folder.parent_path();
    if (create) {
        std::error_code error;
        fs::create_directories(parent, error);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return std::string("cannot create it: ") + std::strerror(errno);
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return create ? std::string("cannot inspect it: ") + std::strerror(errno) : std::string();
    struct stat above {};
    if (::stat(parent.c_str(), &above) != 0)
        return std::string("its parent folder cannot be inspected");
    if (above.st_uid != me && above.st_uid != 0)
        return "its parent folder belongs to user " + std::to_string(above.st_uid);
    if (!S_ISDIR(info.st_mode))
        return std::string("it is not a folder");
    if (info.st_uid != me)
        return "it belongs to user " + std::to_string(info.st_uid);
    // Others may have put records into a folder they could write; one that they could only
    // read is made private again by the publisher.
    if ((info.st_mode & 022) != 0)
        return "its mode is " + octalMode(info.st_mode & 07777) + ", not 700";
    if (create && (info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return std::string("cannot make it private: ") + std::strerror(errno);
    return std::nullopt;
}

void logRefusedRecordFolder(const fs::path& folder, const std::string& why) {
    log().log(foundation::LogType::error,
              "Refusing the running-application record folder " + folder.string() + ": " + why);
}

} // namespace

bool isPrivateRecordFolder(const fs::path& folder, bool create) {
    const auto problem = recordFolderProblem(folder, create);
    if (problem && !problem->empty())
        logRefusedRecordFolder(folder, *problem);
    return !problem;
}

void publishApplicationRecord(const ApplicationRecord& record, const fs::path& folder) {
    if (!isPrivateRecordFolder(folder, true))
        throw std::system_error(EPERM, std::generic_category(),
                                "the record folder " + folder.string() + " is not private to this user");
    PropertyList::Dictionary dictionary;
    dictionary["pid"] = PropertyList(static_cast<std::int64_t>(record.pid));
    dictionary["startTicks"] = PropertyList(static_cast<std::int64_t>(record.startTicks));
    dictionary["bundlePath"] = PropertyList(record.bundlePath.string());
    dictionary["activationPolicy"] = PropertyList(static_cast<std::int64_t>(record.activationPolicy));
    dictionary["finishedLaunching"] = PropertyList(record.finishedLaunching);
    platform::foundation::writeFileAtomically(
        recordPath(folder, record.pid),
        platform::foundation::writePropertyList(PropertyList(std::move(dictionary)),
                                                platform::foundation::PropertyListFormat::XML));
}

void removeApplicationRecord(pid_t pid, const fs::path& folder) {
    std::error_code error;
    fs::remove(recordPath(folder, pid), error);
}

void removeStaleApplicationRecords(const fs::path& folder) {
    if (!isPrivateRecordFolder(folder))
        return;
    std::error_code error;
    std::vector<pid_t> stale;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const fs::path name = entry.path().filename();
        if (name.extension() != ".plist")
            continue;
        const std::string stem = name.stem().string();
        pid_t pid = 0;
        auto [end, parseError] = std::from_chars(stem.data(), stem.data() + stem.size(), pid);
        if (parseError != std::errc() || end != stem.data() + stem.size() || pid <= 0)
            continue;
        const auto record = readApplicationRecord(pid, folder);
        const auto ticks = processStartTicks(pid);
        if (!record || !ticks || *ticks != record->startTicks)
            stale.push_back(pid);
    }
    for (pid_t pid : stale)
        removeApplicationRecord(pid, folder);
}

std::optional<ApplicationRecord> readApplicationRecord(pid_t pid, const fs::path& folder,
                                                       std::string* problem) {
    const fs::path path = recordPath(folder, pid);
    try {
        auto plist =
            platform::foundation::readPropertyList(platform::foundation::readFile(path, 64 * 1024));
        auto integer = [&](const char* key) -> std::optional<std::int64_t> {
            const PropertyList* value = plist.find(key);
            return value ? value->integer() : std::nullopt;
        };
        const auto recordPid = integer("pid");
        const auto ticks = integer("startTicks");
        const auto policy = integer("activationPolicy");
        const PropertyList* bundle = plist.find("bundlePath");
        const PropertyList* finished = plist.find("finishedLaunching");
        if (!recordPid || *recordPid != pid || !ticks || *ticks < 0 || !policy || *policy < 0 ||
            *policy > 2 || !bundle || !bundle->string() || !finished || !finished->boolean()) {
            if (problem)
                *problem = "it lacks a field or holds one of the wrong type";
            return std::nullopt;
        }
        return ApplicationRecord{pid, static_cast<std::uint64_t>(*ticks), fs::path(*bundle->string()),
                                 static_cast<ActivationPolicy>(*policy), *finished->boolean()};
    } catch (const std::exception& error) {
        std::error_code missing;
        if (problem && fs::exists(path, missing))
            *problem = error.what();
        return std::nullopt;
    }
}

std::optional<std::uint64_t> processStartTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // The command name is in parentheses and may hold blanks or parentheses: fields after it
    // start behind the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    // Field 3 (state) is the first after the name; the start time is field 22.
    for (int index = 3; index <= 22; ++index) {
        if (!(rest >> field))
            return std::nullopt;
    }
    std::uint64_t ticks = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
    if (error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return ticks;
}

RunningApplication::RunningApplication(Fields fields, int pidfd)
    : fields_(std::move(fields)), pidfd_(pidfd) {}

RunningApplication::~RunningApplication() {
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

bool RunningApplication::isTerminated() const {
    return pidfd_ < 0 || pidfdExited(pidfd_);
}

bool RunningApplication::signal(int number) {
    if (pidfd_ < 0)
        return false;
    // The pidfd names this process only; after its exit the call fails with ESRCH.
    return ::syscall(SYS_pidfd_send_signal, pidfd_, number, nullptr, 0) == 0;
}

bool RunningApplication::terminate() {
    return signal(SIGTERM);
}

bool RunningApplication::forceTerminate() {
    return signal(SIGKILL);
}

bool RunningApplication::sameState(const RunningApplication& other) const {
    return fields_.processIdentifier == other.fields_.processIdentifier &&
           fields_.startTicks == other.fields_.startTicks &&
           fields_.activationPolicy == other.fields_.activationPolicy &&
           fields_.finishedLaunching == other.fields_.finishedLaunching &&
           fields_.executableReplaced == other.fields_.executableReplaced;
}

// What one Info.plist says, kept per (path, modification time), and which unreadable files were
// logged. Shared by a workspace and its listings; listings may run on several threads at once.
struct Workspace::Listing::InfoCache {
    std::mutex refusedMutex;            // guards refused
    std::optional<std::string> refused; // the record folder refusal last logged by a listing

    // Whether the listing may read records from `folder`; a refusal is logged once, not at
    // every listing.
    bool recordsReadable(const fs::path& folder) {
        const auto problem = recordFolderProblem(folder, false);
        std::lock_guard lock(refusedMutex);
        if (problem && !problem->empty() && refused != folder.string() + ": " + *problem) {
            refused = folder.string() + ": " + *problem;
            logRefusedRecordFolder(folder, *problem + "; its records are not read");
        } else if (!problem) {
            refused.reset();
        }
        return !problem;
    }

    struct Entry {
        fs::file_time_type modified;
        std::optional<PropertyList> info;
    };
    std::mutex mutex; // guards entries and skipped
    std::map<fs::path, Entry> entries;
    // Why each file left out was left out, as last logged: a file stays unreadable across
    // listings, and is logged again only when the reason changes.
    std::map<fs::path, std::string> skipped;

    // Logs `path` as skipped for `why` unless that was the last thing logged for it; an empty
    // `why` (the file reads again, or is gone) forgets it.
    void noteSkipped(const fs::path& path, const std::string& why) {
        {
            std::lock_guard lock(mutex);
            if (why.empty()) {
                skipped.erase(path);
                return;
            }
            auto [it, added] = skipped.try_emplace(path, why);
            if (!added && it->second == why)
                return;
            it->second = why;
        }
        log().log(foundation::LogType::error, "Skipping " + path.string() + ": " + why);
    }

    std::optional<PropertyList> info(const fs::path& plistPath) {
        std::error_code error;
        const auto modified = fs::last_write_time(plistPath, error);
        if (error)
            return std::nullopt;
        std::unique_lock lock(mutex);
        auto it = entries.find(plistPath);
        if (it != entries.end() && it->second.modified == modified)
            return it->second.info;
        std::optional<PropertyList> parsed;
        std::string why;
        try {
            parsed =
                platform::foundation::readPropertyList(platform::foundation::readFile(plistPath, 1 << 20));
            if (!parsed->dictionary()) {
                parsed.reset();
                why = "it is not a dictionary";
            }
        } catch (const std::exception& error) {
            parsed.reset();
            why = error.what();
        }
        entries[plistPath] = Entry{modified, parsed};
        lock.unlock();
        noteSkipped(plistPath, why);
        return parsed;
    }
};

Workspace::Workspace() : Workspace(Options{}) {}

Workspace::Workspace(Options options)
    : table_(options.processTable ? std::move(options.processTable) : ipc::ProcessTable::system()),
      recordFolder_(std::move(options.recordFolder)), systemRoot_(std::move(options.systemRoot)),
      cache_(std::make_shared<InfoCache>()) {}

Workspace& Workspace::shared() {
    static auto* workspace = new Workspace();
    return *workspace;
}

Workspace::Listing Workspace::listing() const {
    Listing listing;
    listing.table_ = table_;
    listing.cache_ = cache_;
    listing.records_ = recordFolder();
    listing.systemRoot_ = systemRoot_.empty() ? platform::foundation::Paths::systemRoot() : systemRoot_;
    return listing;
}

std::vector<std::shared_ptr<RunningApplication>> Workspace::runningApplications() {
    return listing()();
}

namespace {

const std::string* stringValue(const PropertyList& info, std::string_view key) {
    const PropertyList* value = info.find(key);
    return value ? value->string() : nullptr;
}

bool boolValue(const PropertyList& info, std::string_view key) {
    const PropertyList* value = info.find(key);
    if (!value)
        return false;
    if (auto b = value->boolean())
        return *b;
    if (auto i = value->integer())
        return *i != 0;
    if (const std::string* s = value->string())
        return *s == "YES" || *s == "1" || *s == "true";
    return false;
}

// The bundle folder of a main executable: <X>.app/Contents/MacOS/<name>.
std::optional<fs::path> bundleOfExecutable(const fs::path& executable) {
    const fs::path macos = executable.parent_path();
    const fs::path contents = macos.parent_path();
    const fs::path bundle = contents.parent_path();
    if (macos.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app")
        return std::nullopt;
    return bundle;
}

ActivationPolicy policyOfInfo(const PropertyList& info) {
    return boolValue(info, "LSBackgroundOnly") ? ActivationPolicy::prohibited
           : boolValue(info, "LSUIElement")    ? ActivationPolicy::accessory
                                               : ActivationPolicy::regular;
}

// The simulated system a process of this user runs in: its system root as Paths::systemRoot()
// resolves it in that process (MARIVOLT_SYSTEM_ROOT, else "Marivolt/SystemRoot" in its
// XDG_DATA_HOME, else in its HOME's ".local/share"); none when its environment cannot be read.
std::optional<fs::path> systemRootOf(pid_t pid, uid_t uid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/environ";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string environment;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0 || environment.size() > (1u << 20))
            break;
        environment.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::optional<fs::path> root;
    std::optional<fs::path> data;
    std::optional<fs::path> home;
    std::string_view rest(environment);
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        const std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Only absolute values count, as in Paths.
        const auto take = [&entry](std::string_view key, std::optional<fs::path>& into) {
            if (entry.size() > key.size() && entry.substr(0, key.size()) == key && entry[key.size()] == '/')
                into = fs::path(std::string(entry.substr(key.size())));
        };
        take("MARIVOLT_SYSTEM_ROOT=", root);
        take("XDG_DATA_HOME=", data);
        take("HOME=", home);
    }
    if (root)
        return *root;
    if (!data) {
        if (!home) {
            passwd entry{};
            passwd* pw = nullptr;
            char text[4096];
            const bool found = ::getpwuid_r(uid, &entry, text, sizeof text, &pw) == 0 && pw &&
                               pw->pw_dir && pw->pw_dir[0] == '/';
            home = fs::path(found ? pw->pw_dir : "/");
        }
        data = *home / ".local" / "share";
    }
    return *data / "Marivolt" / "SystemRoot";
}

// The path a process's executable had when the process started, when the file was deleted or
// replaced since: the kernel then shows it with " (deleted)" appended, and the image has no
// links left (a file whose own name ends so still has its link).
std::optional<fs::path> originalExecutable(pid_t pid, const fs::path& executable) {
    constexpr std::string_view deleted = " (deleted)";
    const std::string& text = executable.native();
    if (text.size() <= deleted.size() || !text.ends_with(deleted))
        return std::nullopt;
    struct stat image {};
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    if (::stat(exe.c_str(), &image) != 0 || image.st_nlink != 0)
        return std::nullopt;
    return fs::path(text.substr(0, text.size() - deleted.size()));
}

// A folder's path without "." or ".." parts or a trailing separator.
fs::path normalFolder(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

bool sameFolder(const fs::path& a, const fs::path& b) {
    if (normalFolder(a) == normalFolder(b))
        return true;
    std::error_code error;
    return fs::equivalent(a, b, error);
}

} // namespace

ActivationPolicy infoActivationPolicy(const fs::path& bundle) {
    try {
        const auto info = platform::foundation::readPropertyList(
            platform::foundation::readFile(bundle / "Contents" / "Info.plist", 1 << 20));
        return info.dictionary() ? policyOfInfo(info) : ActivationPolicy::regular;
    } catch (const std::exception&) {
        return ActivationPolicy::regular;
    }
}

Workspace::ApplicationList Workspace::Listing::operator()() const {
    std::vector<std::shared_ptr<RunningApplication>> result;
    const uid_t me = ::getuid();
    const fs::path& records = records_;
    const fs::path& systemRoot = systemRoot_;
    const auto boot = bootTime();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const bool recordsReadable = cache_->recordsReadable(records);
    for (const auto& process : table_->list()) {
        if (process.uid != me || process.executable.empty())
            continue;
        // A process whose executable was deleted or replaced since it started (an update
        // installed over it) is listed under the file's original path, marked as replaced.
        const auto original = originalExecutable(process.pid, process.executable);
        const fs::path& path = original ? *original : process.executable;
        const auto bundle = bundleOfExecutable(path);
        if (!bundle)
            continue;
        const auto info = cache_->info(*bundle / "Contents" / "Info.plist");
        if (!info)
            continue;
        const std::string* executableName = stringValue(*info, "CFBundleExecutable");
        if (!executableName || *executableName != path.filename().string())
            continue;

        // Pin the process, then check that the pinned process is the one listed.
        const int pidfd = openPidfd(process.pid);
        if (pidfd < 0)
            continue;
        std::error_code error;
        const fs::path folder = fs::path("/proc") / std::to_string(process.pid);
        const fs::path executable = fs::read_symlink(folder / "exe", error);
        struct stat status {};
        const auto ticks = processStartTicks(process.pid);
        if (error || executable != process.executable || ::stat(folder.c_str(), &status) != 0 ||
            status.st_uid != me || !ticks || pidfdExited(pidfd)) {
            ::close(pidfd);
            continue;
        }
        // An application of another simulated system running beside this one is not ours to
        // adopt, signal or wait for.
        const auto root = systemRootOf(process.pid, me);
        if (!root || !sameFolder(*root, systemRoot)) {
            ::close(pidfd);
            continue;
        }

        RunningApplication::Fields fields;
        fields.processIdentifier = process.pid;
        fields.startTicks = *ticks;
        if (const std::string* id = stringValue(*info, "CFBundleIdentifier"))
            fields.bundleIdentifier = *id;
        fields.bundleURL = *bundle;
        fields.executableURL = path;
        fields.executableReplaced = original.has_value();
        if (const std::string* name = stringValue(*info, "CFBundleDisplayName"))
            fields.localizedName = *name;
        else if (const std::string* bundleName = stringValue(*info, "CFBundleName"))
            fields.localizedName = *bundleName;
        else
            fields.localizedName = bundle->stem().string();
        if (boot && ticksPerSecond > 0) {
            const auto sinceBoot =
                std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(
                    static_cast<double>(*ticks) / static_cast<double>(ticksPerSecond)));
            fields.launchDate =
                std::chrono::system_clock::time_point(std::chrono::seconds(*boot)) + sinceBoot;
        }
        // The image the process runs, which for a replaced executable is no longer at its path.
        fields.executableArchitecture = executableArchitecture(folder / "exe");

        std::optional<ApplicationRecord> record;
        if (recordsReadable) {
            std::string problem;
            record = readApplicationRecord(process.pid, records, &problem);
            cache_->noteSkipped(recordPath(records, process.pid), problem);
        }
        if (record && record->startTicks == *ticks && record->bundlePath == *bundle) {
            fields.activationPolicy = record->activationPolicy;
            fields.finishedLaunching = record->finishedLaunching;
        } else {
            fields.activationPolicy = policyOfInfo(*info);
            fields.finishedLaunching = true;
        }
        result.push_back(std::make_shared<RunningApplication>(std::move(fields), pidfd));
    }
    return result;
}

} // namespace platform::system
