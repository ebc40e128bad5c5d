/*
 * Turns a daemon, agent or login item inside an app bundle into a Job and hands it to a shared
 * JobRegistry. The three factories check the name and work out a path; nothing is read from disk
 * until describe() runs. Status, registration and removal all call describe() anew, so they see
 * the bundle as it is at that moment, and the registry is addressed by the job's label, not by the
 * file name. Opening the Login Items settings is separate and uses no registry.
 */
#include "Platform/services/AppService.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace platform::services {

namespace fs = std::filesystem;
using foundation::PropertyList;

namespace {

// Checks the name without a trailing ".plist" but returns it as given: for
// "com.example.agent.plist" the part "com.example.agent" must be a safe identifier. The factories
// put the result into a path, so the check has to come first.
std::string checkedName(std::string name, const char* what) {
    std::string stem = name;
    if (stem.ends_with(".plist")) {
        stem.resize(stem.size() - 6);
    }
    if (!foundation::isSafeIdentifier(stem)) {
        throw ServiceError(ServiceError::Code::notFound, std::string("not a ") + what + " name: " + name);
    }
    return name;
}

// A path inside the bundle: relative, without "." or ".." components.
std::optional<fs::path> insideBundle(const fs::path& bundle, const std::string& relative) {
    fs::path path(relative);
    // An absolute path is refused because operator/ would drop the bundle: bundle /
    // "/usr/bin/tool" is just "/usr/bin/tool".
    if (relative.empty() || path.is_absolute()) {
        return std::nullopt;
    }
    // Looks at whole components, so "Contents/../tool" is refused while "Contents/a..b" passes.
    for (const auto& part : path) {
        if (part == "." || part == "..") {
            return std::nullopt;
        }
    }
    return bundle / path;
}

} // namespace

// `plist` is the property list for daemons and agents, but the .app directory for login items;
// describe() tells them apart by kind.
AppService::AppService(ServiceKind kind, std::string name, fs::path bundle, fs::path plist,
                       std::shared_ptr<JobRegistry> registry)
    : kind_(kind), name_(std::move(name)), bundle_(std::move(bundle)), plist_(std::move(plist)),
      registry_(std::move(registry)) {}

// The path is built before the return statement, which moves the name and the bundle away. The
// other two factories depend on the same order.
AppService AppService::daemon(std::string plistName, fs::path bundle, std::shared_ptr<JobRegistry> registry) {
    plistName = checkedName(std::move(plistName), "launch daemon");
    fs::path plist = bundle / "Contents/Library/LaunchDaemons" / plistName;
    return AppService(ServiceKind::launchDaemon, std::move(plistName), std::move(bundle), std::move(plist),
                      std::move(registry));
}

AppService AppService::agent(std::string plistName, fs::path bundle, std::shared_ptr<JobRegistry> registry) {
    plistName = checkedName(std::move(plistName), "launch agent");
    fs::path plist = bundle / "Contents/Library/LaunchAgents" / plistName;
    return AppService(ServiceKind::launchAgent, std::move(plistName), std::move(bundle), std::move(plist),
                      std::move(registry));
}

AppService AppService::loginItem(std::string identifier, fs::path bundle,
                                 std::shared_ptr<JobRegistry> registry) {
    identifier = checkedName(std::move(identifier), "login item");
    fs::path app = bundle / "Contents/Library/LoginItems" / (identifier + ".app");
    return AppService(ServiceKind::loginItem, std::move(identifier), std::move(bundle), std::move(app),
                      std::move(registry));
}

// Builds the job from the files on disk or throws ServiceError: notFound for a missing file or
// executable, invalidPropertyList for a list that cannot be used.
Job AppService::describe() const {
    Job job;
    job.kind = kind_;
    job.bundle = bundle_;
    job.propertyList = plist_;
    if (kind_ == ServiceKind::loginItem) {
        // A login item has no property list to consult: its executable must bear the identifier's
        // name, which also becomes the label.
        const fs::path executable = plist_ / "Contents/MacOS" / name_;
        if (::access(executable.c_str(), X_OK) != 0) {
            throw ServiceError(ServiceError::Code::notFound, "login item " + name_ + " not found");
        }
        job.label = name_;
        job.programArguments = {executable.string()};
        return job;
    }
    std::ifstream in(plist_, std::ios::binary);
    if (!in) {
        throw ServiceError(ServiceError::Code::notFound, "property list " + plist_.string() + " not found");
    }
    // The extra parentheses around the first iterator keep this a variable; without them it would
    // declare a function.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PropertyList plist;
    // Parser errors are rethrown as ServiceError, the one type that status() and unregister()
    // catch.
    try {
        plist = foundation::readPropertyList(foundation::Data(std::move(bytes)));
    } catch (const std::exception& error) {
        throw ServiceError(ServiceError::Code::invalidPropertyList, plist_.string() + ": " + error.what());
    }
    const auto* label = plist.find("Label");
    const auto* program = plist.find("BundleProgram");
    if (!label || !label->string() || !foundation::isSafeIdentifier(*label->string()) || !program ||
        !program->string()) {
        throw ServiceError(ServiceError::Code::invalidPropertyList,
                           plist_.string() + " lacks Label or BundleProgram");
    }
    auto executable = insideBundle(bundle_, *program->string());
    if (!executable) {
        throw ServiceError(ServiceError::Code::invalidPropertyList,
                           plist_.string() + ": BundleProgram must name a file inside the bundle");
    }
    if (::access(executable->c_str(), X_OK) != 0) {
        throw ServiceError(ServiceError::Code::notFound, "executable " + executable->string() + " not found");
    }
    job.label = *label->string();
    // The checked executable takes the place of ProgramArguments[0], so the loop starts at 1:
    // ["tool", "--quiet"] becomes the bundle's executable and "--quiet". An empty array adds
    // nothing, and entries that are not strings are skipped.
    job.programArguments = {executable->string()};
    if (const auto* arguments = plist.find("ProgramArguments"); arguments && arguments->array()) {
        for (std::size_t i = 1; i < arguments->array()->size(); ++i) {
            if (const auto* text = (*arguments->array())[i].string()) {
                job.programArguments.push_back(*text);
            }
        }
    }
    if (const auto* services = plist.find("MachServices"); services && services->dictionary()) {
        for (const auto& [name, value] : *services->dictionary()) {
            // Just the keys matter; a name that is no safe identifier is left out without failing
            // the job.
            if (foundation::isSafeIdentifier(name)) {
                job.machServices.push_back(name);
            }
        }
    }
    return job;
}

// Any ServiceError from describe(), an invalid property list included, is reported as notFound. A
// bundle that is broken now therefore reads as notFound even if its label is still registered.
ServiceStatus AppService::status() const {
    Job job;
    try {
        job = describe();
    } catch (const ServiceError&) {
        return ServiceStatus::notFound;
    }
    return registry_->status(job.label);
}

void AppService::registerService() {
    // describe() throws before add() is reached, so an unusable bundle leaves the registry
    // untouched.
    registry_->add(describe());
}

void AppService::unregister() {
    // A fallback for when describe() fails: "com.example.agent.plist" is shortened to
    // "com.example.agent", which matches when the label equals the file's stem.
    std::string label = name_;
    try {
        label = describe().label;
    } catch (const ServiceError&) {
        // A bundle that lost its property list can still remove the registration of its name.
        if (label.ends_with(".plist")) {
            label.resize(label.size() - 6);
        }
    }
    if (!registry_->remove(label)) {
        throw ServiceError(ServiceError::Code::notRegistered, "service " + label + " is not registered");
    }
}

// The coroutine keeps a pointer to this object, not a copy, so the AppService must outlive the
// task.
core::Task<void> AppService::unregisterAsync() {
    unregister();
    co_return;
}

std::filesystem::path AppService::systemSettingsBundle() {
    return foundation::Paths::systemPath("/System/Applications/System Settings.app");
}

void AppService::openSystemSettingsLoginItems() {
    const auto bundle = systemSettingsBundle();
    try {
        // Reads with a limit of 1 << 20 bytes, that is 1 MiB.
        const auto info = foundation::readPropertyList(foundation::readFile(bundle / "Contents" / "Info.plist", 1 << 20));
        const foundation::PropertyList* name = info.find("CFBundleExecutable");
        // A missing or non-string entry becomes an empty string and is refused by the same check
        // as a bad name.
        const std::string executable = name && name->string() ? *name->string() : std::string();
        // A plain file name: the information cannot point outside the bundle.
        if (executable.empty() || executable == "." || executable == ".." ||
            executable.find('/') != std::string::npos) {
            throw std::runtime_error("no main executable (CFBundleExecutable)");
        }
        foundation::Process::Configuration configuration;
        configuration.executable = bundle / "Contents" / "MacOS" / executable;
        configuration.arguments = {loginItemsPaneArgument};
        configuration.newSession = true;
        configuration.standardInput = foundation::ProcessStream::null();
        configuration.standardOutput = foundation::ProcessStream::null();
        configuration.standardError = foundation::ProcessStream::null();
        // Detached, as nothing here waits for the program. Any standard exception in this block
        // ends up as a line on stderr and does not reach the caller.
        foundation::Process::start(configuration).detach();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cannot open the Login Items settings (%s): %s\n", bundle.c_str(), error.what());
    }
}

} // namespace platform::services
