/*
 * Decides which scene kinds this installation can run. candidateBundles lists the places to look,
 * Availability::find matches the runtime table against the services found there, and current()
 * keeps one result for the process. The static queries at the end read that result. Kinds say what
 * is installed; isAvailable, supports and runtime also require a recent enough system.
 */
#include "Marivolt/SceneSupport/SceneSupport.hpp"

#include "Marivolt/SceneSupport/ExecutableMachine.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <algorithm>

namespace marivolt {

namespace fs = std::filesystem;
using KindSet = std::set<std::string, std::less<>>;

namespace {

bool systemIsRecentEnough() {
    using platform::system::OperatingSystemVersion;
    return OperatingSystemVersion::current().isAtLeast(OperatingSystemVersion{26, 0, 0});
}

fs::path serviceBundle(const std::string& name, const fs::path& bundle) {
    return bundle / "Contents" / "XPCServices" / (name + ".xpc");
}

} // namespace

// Several kinds may share one service: shader, wescene and fescene all name MarivoltMetal, so
// finding that service is not enough to tell which of them it handles. declaredKinds settles that.
const SceneSupport::RuntimeTable& SceneSupport::runtimes() {
    static const RuntimeTable table{
        {"threejs", {"com.pelwarn.MarivoltEngine", "MarivoltEngine", {1, 2}, true}},
        {"rive", {"com.pelwarn.MarivoltRive", "MarivoltRive", {1}, true}},
        {"shader", {"com.pelwarn.MarivoltMetal", "MarivoltMetal", {1}, true}},
        {"wescene", {"com.pelwarn.MarivoltMetal", "MarivoltMetal", {1, 2}, true}},
        {"fescene", {"com.pelwarn.MarivoltMetal", "MarivoltMetal", {1, 2}, true}},
    };
    return table;
}

// A kind listed here keeps its row in runtimes() but is skipped by find, so it does not become
// available even when its service is installed.
const KindSet& SceneSupport::disabledKinds() {
    static const KindSet kinds{"fescene"};
    return kinds;
}

// The service must be built for this host's processor. A missing, non-executable or non-ELF file
// gives an empty machine and counts as no service.
bool SceneSupport::hasService(const std::string& name, const fs::path& bundle) {
    const fs::path executable = serviceBundle(name, bundle) / "Contents" / "MacOS" / name;
    auto machine = executableElfMachine(executable);
    return machine && *machine == hostElfMachine();
}

// An empty optional and an empty set mean different things to find. Without a bundle, an info
// dictionary or the key there is no declaration, and the service is taken to handle its kinds; a
// value that is not an array declares none. Entries that are not strings are skipped.
std::optional<KindSet> SceneSupport::declaredKinds(const std::string& name, const fs::path& bundle) {
    auto opened = pelwarn::Bundle::open(serviceBundle(name, bundle));
    if (!opened || !opened->infoDictionary()) {
        return std::nullopt;
    }
    const auto* value = opened->infoDictionary()->find(sceneKindsInfoKey);
    if (!value) {
        return std::nullopt;
    }
    KindSet kinds;
    if (const auto* list = value->array()) {
        for (const auto& entry : *list) {
            if (const auto* kind = entry.string()) {
                kinds.insert(*kind);
            }
        }
    }
    return kinds;
}

std::vector<fs::path> SceneSupport::candidateBundles(const fs::path& mainBundle) {
    std::vector<fs::path> candidates{mainBundle};
    auto opened = pelwarn::Bundle::open(mainBundle);
    if (!opened) {
        return candidates;
    }
    std::error_code error;
    std::vector<fs::path> agents;
    // The error_code overloads do not throw: an unreadable folder ends the loop, and the agents
    // found so far are kept.
    for (fs::directory_iterator it(opened->resourcePath(), error), end; !error && it != end;
         it.increment(error)) {
        const fs::path& path = it->path();
        if (path.extension() == ".app" && path.filename().string().starts_with("MarivoltWallpaper")) {
            agents.push_back(path);
        }
    }
    // Directory order is unspecified, so sorting makes the search order repeatable. The main
    // bundle stays in front.
    std::sort(agents.begin(), agents.end());
    candidates.insert(candidates.end(), agents.begin(), agents.end());
    return candidates;
}

SceneSupport::Availability SceneSupport::Availability::find(const std::vector<fs::path>& candidates) {
    KindSet kinds;
    for (const auto& [kind, runtime] : SceneSupport::runtimes()) {
        if (disabledKinds().contains(kind)) {
            continue;
        }
        for (const auto& bundle : candidates) {
            if (!hasService(runtime.name, bundle)) {
                continue;
            }
            auto declared = declaredKinds(runtime.name, bundle);
            // A service that declares other kinds does not end the search. If the main bundle's
            // MarivoltMetal declares just shader, an agent's copy can still provide wescene.
            if (!declared || declared->contains(kind)) {
                kinds.insert(kind);
                break;
            }
        }
    }
    return Availability(std::move(kinds));
}

SceneSupport::RuntimeTable SceneSupport::Availability::runtimes() const {
    RuntimeTable table;
    for (const auto& [kind, runtime] : SceneSupport::runtimes()) {
        if (kinds_.contains(kind)) {
            table.emplace(kind, runtime);
        }
    }
    return table;
}

std::map<std::string, std::set<std::int64_t>, std::less<>> SceneSupport::Availability::runtimeABIs() const {
    std::map<std::string, std::set<std::int64_t>, std::less<>> abis;
    // Inside Availability the plain name runtimes() is the member, already filtered by kinds_; the
    // full table needs the SceneSupport:: prefix.
    for (const auto& [kind, runtime] : runtimes()) {
        abis.emplace(kind, runtime.abis);
    }
    return abis;
}

bool SceneSupport::Availability::isAvailable(const MarivoltType& type) const {
    return systemIsRecentEnough() && kinds_.contains(type.rawValue());
}

// The ABI must be listed for that very kind: with both kinds installed, wescene accepts 2 while
// shader, on the same service, accepts just 1. The maps compare with std::less<>, so the
// string_view is looked up without building a string.
bool SceneSupport::Availability::supports(std::string_view kind, std::int64_t abi) const {
    if (!systemIsRecentEnough() || kinds_.empty() || !kinds_.contains(kind)) {
        return false;
    }
    auto found = SceneSupport::runtimes().find(kind);
    return found != SceneSupport::runtimes().end() && found->second.abis.contains(abi);
}

std::optional<SceneSupport::Runtime> SceneSupport::Availability::runtime(const MarivoltType& type) const {
    if (!isAvailable(type)) {
        return std::nullopt;
    }
    // Guards against a kind in kinds_ that has no row in the table.
    auto found = SceneSupport::runtimes().find(type.rawValue());
    if (found == SceneSupport::runtimes().end()) {
        return std::nullopt;
    }
    return found->second;
}

const SceneSupport::Availability& SceneSupport::current() {
    // Worked out on first use and kept until the process ends, so a service installed later is not
    // noticed before a restart. The references handed out stay valid.
    static const Availability availability =
        Availability::find(candidateBundles(pelwarn::Bundle::main().bundlePath()));
    return availability;
}

const KindSet& SceneSupport::availableKinds() {
    return current().kinds();
}

SceneSupport::RuntimeTable SceneSupport::availableRuntimes() {
    return current().runtimes();
}

std::map<std::string, std::set<std::int64_t>, std::less<>> SceneSupport::supportedRuntimeABIs() {
    return current().runtimeABIs();
}

bool SceneSupport::isAvailable(const MarivoltType& type) {
    return current().isAvailable(type);
}

bool SceneSupport::supports(std::string_view kind, std::int64_t abi) {
    return current().supports(kind, abi);
}

std::optional<SceneSupport::Runtime> SceneSupport::runtime(const MarivoltType& type) {
    return current().runtime(type);
}

} // namespace marivolt
