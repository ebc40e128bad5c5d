#include "Platform/services/JobRegistry.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/services/LoginAutostart.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace platform::services {

namespace fs = std::filesystem;
using foundation::PropertyList;

const char* toString(ServiceKind kind) {
    switch (kind) {
    case ServiceKind::launchAgent:
        return "launchAgent";
    case ServiceKind::launchDaemon:
        return "launchDaemon";
    case ServiceKind::loginItem:
        return "loginItem";
    }
    return "launchAgent";
}

std::optional<ServiceKind> serviceKindFromString(std::string_view text) {
    for (auto kind : {ServiceKind::launchAgent, ServiceKind::launchDaemon, ServiceKind::loginItem}) {
        if (text == toString(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

namespace {

std::optional<foundation::Data> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return foundation::Data(std::move(bytes));
}

// Writes through an exclusively created temporary file and a rename, so readers see the old or
// the new file, never a part.
void writeAtomically(const fs::path& path, const foundation::Data& bytes) {
    std::random_device random;
    std::string name = ".";
    name.append(path.filename().string()).append(".").append(std::to_string(random()));
    const fs::path temporary = path.parent_path() / name;
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw ServiceError(ServiceError::Code::registryUnavailable,
                           "cannot write " + path.string() + ": " + std::strerror(errno));
    }
    const auto& data = bytes.bytes();
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw ServiceError(ServiceError::Code::registryUnavailable,
                               "cannot write " + path.string() + ": " + std::strerror(error));
        }
        written += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        throw ServiceError(ServiceError::Code::registryUnavailable,
                           "cannot replace " + path.string() + ": " + std::strerror(error));
    }
}

PropertyList::Array strings(const std::vector<std::string>& values) {
    PropertyList::Array array;
    for (const auto& value : values) {
        array.emplace_back(value);
    }
    return array;
}

std::vector<std::string> strings(const PropertyList* value) {
    std::vector<std::string> result;
    if (value && value->array()) {
        for (const auto& item : *value->array()) {
            if (item.string()) {
                result.push_back(*item.string());
            }
        }
    }
    return result;
}

std::optional<Job> decodeJob(const PropertyList& plist) {
    const auto* label = plist.find("Label");
    const auto* kind = plist.find("Kind");
    const auto* bundle = plist.find("Bundle");
    const auto* file = plist.find("PropertyList");
    if (!label || !label->string() || !kind || !kind->string() || !bundle || !bundle->string() || !file ||
        !file->string()) {
        return std::nullopt;
    }
    auto parsedKind = serviceKindFromString(*kind->string());
    if (!parsedKind) {
        return std::nullopt;
    }
    Job job;
    job.label = *label->string();
    job.kind = *parsedKind;
    job.bundle = *bundle->string();
    job.propertyList = *file->string();
    job.programArguments = strings(plist.find("ProgramArguments"));
    job.machServices = strings(plist.find("MachServices"));
    return job;
}

std::optional<PropertyList::Dictionary> readDictionary(const fs::path& path) {
    auto bytes = readFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    try {
        auto plist = foundation::readPropertyList(*bytes);
        if (auto dictionary = plist.dictionary()) {
            return *dictionary;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// An exclusive advisory lock of the state folder, held while one process reads, changes and
// writes a job's state (the launcher records a process while the control tool boots the job out).
class StateLock {
public:
    explicit StateLock(const fs::path& folder) {
        std::error_code error;
        fs::create_directories(folder, error);
        fd_ = ::open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~StateLock() {
        if (fd_ >= 0) {
            ::close(fd_); // releases the lock
        }
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

std::optional<std::uint64_t> processStartTime(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ...": the command name may hold spaces and parentheses, so the fields
    // are counted from the last ')'. The start time is field 22, the 20th after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 0; i < 20; ++i) {
        if (!(fields >> field)) {
            return std::nullopt;
        }
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) {
        return std::nullopt;
    }
    return value;
}

JobRegistry::JobRegistry(fs::path folder) : folder_(std::move(folder)) {}

fs::path JobRegistry::defaultFolder() {
    return foundation::Paths::systemPath("/var/db/marivolt-launchd");
}

std::shared_ptr<JobRegistry> JobRegistry::shared() {
    static std::mutex mutex;
    static std::shared_ptr<JobRegistry> registry;
    std::lock_guard lock(mutex);
    // The folder follows the system root, which tests move.
    if (!registry || registry->folder() != defaultFolder()) {
        registry = std::make_shared<JobRegistry>(defaultFolder());
        registry->setAutostartFolder(LoginAutostart::defaultFolder());
    }
    return registry;
}

fs::path JobRegistry::jobPath(const std::string& label) const {
    if (!foundation::isSafeIdentifier(label)) {
        throw ServiceError(ServiceError::Code::invalidPropertyList, "not a job label: " + label);
    }
    return folder_ / "jobs" / (label + ".plist");
}

void JobRegistry::add(const Job& job) {
    PropertyList::Dictionary plist;
    plist["Label"] = job.label;
    plist["Kind"] = toString(job.kind);
    plist["Bundle"] = job.bundle.string();
    plist["PropertyList"] = job.propertyList.string();
    plist["ProgramArguments"] = strings(job.programArguments);
    plist["MachServices"] = strings(job.machServices);
    const fs::path path = jobPath(job.label);
    {
        std::lock_guard lock(mutex_);
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        writeAtomically(path, foundation::writePropertyList(PropertyList(std::move(plist)),
                                                            foundation::PropertyListFormat::XML));
        // A registration loads the job again after a bootout.
        StateLock stateLock(folder_ / "state");
        auto state = readState(job.label);
        if (state.erase("BootedOut") != 0) {
            writeState(job.label, state);
        }
    }
    publishAutostart(job.label);
}

bool JobRegistry::remove(const std::string& label) {
    const fs::path path = jobPath(label);
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        removed = ::unlink(path.c_str()) == 0;
    }
    publishAutostart(label);
    return removed;
}

void JobRegistry::setAutostartFolder(std::optional<fs::path> folder) {
    autostartFolder_ = std::move(folder);
}

void JobRegistry::publishAutostart(const std::string& label) {
    if (!autostartFolder_) {
        return;
    }
    // The registration itself has been stored; an entry that cannot be written leaves the job
    // registered and is tried again at the next change of it.
    try {
        auto found = job(label);
        LoginAutostart(*autostartFolder_)
            .update(label, found, found && status(label) == ServiceStatus::enabled);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Could not update the autostart entry of %s: %s\n", label.c_str(), error.what());
    }
}

std::optional<Job> JobRegistry::job(const std::string& label) const {
    const fs::path path = jobPath(label);
    std::lock_guard lock(mutex_);
    auto bytes = readFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    try {
        return decodeJob(foundation::readPropertyList(*bytes));
    } catch (const std::exception&) {
        return std::nullopt; // a damaged entry counts as no registration
    }
}

std::vector<Job> JobRegistry::jobs() const {
    std::vector<Job> result;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_ / "jobs", error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 6 && name.ends_with(".plist") && name[0] != '.') {
            if (auto found = job(name.substr(0, name.size() - 6))) {
                result.push_back(std::move(*found));
            }
        }
    }
    return result;
}

fs::path JobRegistry::statePath(const std::string& label) const {
    jobPath(label); // checks the label
    return folder_ / "state" / (label + ".plist");
}

PropertyList::Dictionary JobRegistry::readState(const std::string& label) const {
    return readDictionary(statePath(label)).value_or(PropertyList::Dictionary{});
}

void JobRegistry::writeState(const std::string& label, const PropertyList::Dictionary& state) {
    const fs::path path = statePath(label);
    if (state.empty()) {
        ::unlink(path.c_str());
        return;
    }
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    writeAtomically(path,
                    foundation::writePropertyList(PropertyList(state), foundation::PropertyListFormat::XML));
}

bool JobRegistry::isLoaded(const std::string& label) const {
    if (status(label) != ServiceStatus::enabled) {
        return false;
    }
    std::lock_guard lock(mutex_);
    auto state = readState(label);
    auto it = state.find("BootedOut");
    return it == state.end() || !it->second.boolean().value_or(false);
}

void JobRegistry::setLoaded(const std::string& label, bool loaded) {
    if (!job(label)) {
        throw ServiceError(ServiceError::Code::notRegistered, label + " is not registered");
    }
    std::lock_guard lock(mutex_);
    StateLock stateLock(folder_ / "state");
    auto state = readState(label);
    if (loaded) {
        state.erase("BootedOut");
    } else {
        state["BootedOut"] = true;
    }
    writeState(label, state);
}

std::optional<JobProcess> JobRegistry::runningProcess(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto state = readState(label);
    auto it = state.find("Process");
    if (it == state.end() || !it->second.dictionary()) {
        return std::nullopt;
    }
    const auto& process = it->second;
    const auto* pid = process.find("PID");
    const auto* start = process.find("StartTime");
    const auto* executable = process.find("Executable");
    if (!pid || !pid->integer() || !start || !start->integer() || !executable || !executable->string() ||
        *pid->integer() <= 0 || *pid->integer() > INT32_MAX || *start->integer() < 0) {
        return std::nullopt;
    }
    return JobProcess{static_cast<pid_t>(*pid->integer()), static_cast<std::uint64_t>(*start->integer()),
                      *executable->string()};
}

void JobRegistry::setRunningProcess(const std::string& label, const std::optional<JobProcess>& process) {
    std::lock_guard lock(mutex_);
    StateLock stateLock(folder_ / "state");
    auto state = readState(label);
    if (process) {
        state["Process"] =
            PropertyList::Dictionary{{"PID", static_cast<std::int64_t>(process->pid)},
                                     {"StartTime", static_cast<std::int64_t>(process->startTime)},
                                     {"Executable", process->executable.string()}};
    } else {
        state.erase("Process");
    }
    writeState(label, state);
}

PropertyList::Dictionary JobRegistry::readSettings() const {
    auto bytes = readFile(folder_ / "approvals.plist");
    if (!bytes) {
        return {};
    }
    try {
        auto plist = foundation::readPropertyList(*bytes);
        if (auto dictionary = plist.dictionary()) {
            return *dictionary;
        }
    } catch (const std::exception&) {
    }
    return {};
}

void JobRegistry::writeSettings(const PropertyList::Dictionary& settings) {
    std::error_code error;
    fs::create_directories(folder_, error);
    writeAtomically(
        folder_ / "approvals.plist",
        foundation::writePropertyList(PropertyList(settings), foundation::PropertyListFormat::XML));
}

void JobRegistry::setApproved(const std::string& label, bool approved) {
    jobPath(label);
    {
        std::lock_guard lock(mutex_);
        auto settings = readSettings();
        PropertyList::Dictionary approvals;
        if (auto it = settings.find("Approved"); it != settings.end() && it->second.dictionary()) {
            approvals = *it->second.dictionary();
        }
        approvals[label] = approved;
        settings["Approved"] = std::move(approvals);
        writeSettings(settings);
    }
    publishAutostart(label);
}

bool JobRegistry::isApproved(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto settings = readSettings();
    auto it = settings.find("Approved");
    if (it == settings.end() || !it->second.dictionary()) {
        return false;
    }
    auto entry = it->second.dictionary()->find(label);
    return entry != it->second.dictionary()->end() && entry->second.boolean().value_or(false);
}

void JobRegistry::setApprovalRequired(ServiceKind kind, bool required) {
    std::lock_guard lock(mutex_);
    auto settings = readSettings();
    PropertyList::Dictionary kinds;
    if (auto it = settings.find("ApprovalRequired"); it != settings.end() && it->second.dictionary()) {
        kinds = *it->second.dictionary();
    }
    kinds[toString(kind)] = required;
    settings["ApprovalRequired"] = std::move(kinds);
    writeSettings(settings);
}

bool JobRegistry::isApprovalRequired(ServiceKind kind) const {
    std::lock_guard lock(mutex_);
    auto settings = readSettings();
    if (auto it = settings.find("ApprovalRequired"); it != settings.end() && it->second.dictionary()) {
        if (auto entry = it->second.dictionary()->find(toString(kind));
            entry != it->second.dictionary()->end()) {
            if (auto value = entry->second.boolean()) {
                return *value;
            }
        }
    }
    return kind != ServiceKind::launchAgent;
}

ServiceStatus JobRegistry::status(const std::string& label) const {
    auto found = job(label);
    if (!found) {
        return ServiceStatus::notRegistered;
    }
    if (isApprovalRequired(found->kind) && !isApproved(label)) {
        return ServiceStatus::requiresApproval;
    }
    return ServiceStatus::enabled;
}

std::optional<Job> JobRegistry::jobServing(const std::string& machService, bool privileged) const {
    for (auto& candidate : jobs()) {
        if ((candidate.kind == ServiceKind::launchDaemon) != privileged) {
            continue;
        }
        for (const auto& name : candidate.machServices) {
            if (name == machService && isLoaded(candidate.label)) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

} // namespace platform::services
