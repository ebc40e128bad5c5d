#include "Platform/services/JobRegistry.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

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
    const fs::path temporary =
        path.parent_path() / ("." + path.filename().string() + "." + std::to_string(random()));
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

} // namespace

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
    std::lock_guard lock(mutex_);
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    writeAtomically(path, foundation::writePropertyList(PropertyList(std::move(plist)),
                                                        foundation::PropertyListFormat::XML));
}

bool JobRegistry::remove(const std::string& label) {
    const fs::path path = jobPath(label);
    std::lock_guard lock(mutex_);
    return ::unlink(path.c_str()) == 0;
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
            if (name == machService && status(candidate.label) == ServiceStatus::enabled) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

} // namespace platform::services
