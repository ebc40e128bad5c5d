#include "MarivoltDaemon/Server/ServerCriteria.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"

namespace marivolt::daemon {

namespace fs = std::filesystem;

namespace {

fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::weakly_canonical(path, error);
    return error ? fs::path() : result;
}

std::optional<fs::path> containingBundle(const fs::path& executable) {
    for (fs::path folder = executable.parent_path(); !folder.empty() && folder != folder.root_path();
         folder = folder.parent_path()) {
        if (folder.filename() == "Contents") {
            std::error_code error;
            if (fs::is_directory(folder.parent_path(), error)) {
                return folder.parent_path();
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

ServerCriteria ServerCriteria::find(const fs::path& executablePath,
                                    const std::optional<std::string>& jobLabel,
                                    const platform::services::JobRegistry& registry) {
    const fs::path executable = resolved(executablePath);
    auto bundle = executable.empty() ? std::nullopt : containingBundle(executable);
    if (!bundle) {
        throw ServerCriteriaError("the client requirement cannot be read: " + executablePath.string() +
                                  " does not lie inside an application bundle");
    }
    if (!jobLabel || jobLabel->empty()) {
        throw ServerCriteriaError("not started as a registered launch daemon (no job label)");
    }
    auto job = registry.job(*jobLabel);
    if (!job) {
        throw ServerCriteriaError("not started as a registered launch daemon: no job is labelled " +
                                  *jobLabel);
    }
    if (job->kind != platform::services::ServiceKind::launchDaemon || job->programArguments.empty() ||
        resolved(job->programArguments.front()) != executable) {
        throw ServerCriteriaError("not started as a registered launch daemon: the job " + *jobLabel +
                                  " is not a launch daemon running " + executable.string());
    }
    const fs::path launchDaemons = resolved(*bundle / "Contents/Library/LaunchDaemons");
    const fs::path plistPath = resolved(job->propertyList);
    if (plistPath.empty() || launchDaemons.empty() || plistPath.parent_path() != launchDaemons) {
        throw ServerCriteriaError("the job " + *jobLabel + "'s property list " + job->propertyList.string() +
                                  " is not one of " + (*bundle / "Contents/Library/LaunchDaemons").string());
    }
    platform::foundation::PropertyList plist;
    try {
        plist = platform::foundation::readPropertyList(platform::foundation::readFile(plistPath, 1 << 20));
    } catch (const std::exception& error) {
        throw ServerCriteriaError("the launch daemon property list " + plistPath.string() +
                                  " cannot be read: " + error.what());
    }
    const auto* program = plist.find("BundleProgram");
    if (!program || !program->string() || resolved(*bundle / *program->string()) != executable) {
        throw ServerCriteriaError("the launch daemon property list " + plistPath.string() +
                                  " does not name this executable as its BundleProgram");
    }
    const auto* services = plist.find("MachServices");
    const std::size_t count = services && services->dictionary() ? services->dictionary()->size() : 0;
    if (count != 1) {
        throw ServerCriteriaError("the launch daemon property list " + plistPath.string() + " declares " +
                                  std::to_string(count) + " Mach services; exactly one is needed");
    }
    const std::string name = services->dictionary()->begin()->first;
    if (!platform::foundation::isSafeIdentifier(name)) {
        throw ServerCriteriaError("the Mach service name \"" + name + "\" of " + plistPath.string() +
                                  " is not a service name");
    }
    ServerCriteria criteria;
    criteria.bundle = *bundle;
    criteria.propertyList = plistPath;
    criteria.machServiceName = name;
    // The daemon's own user (the kernel's credentials of the socket) running an executable of the
    // bundle: a path check alone would let any user's process that runs a bundle file through.
    criteria.clientRequirement = platform::ipc::PeerRequirement::insideBundle(*bundle);
    return criteria;
}

} // namespace marivolt::daemon
