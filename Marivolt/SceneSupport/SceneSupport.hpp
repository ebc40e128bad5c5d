#pragma once

#include "Marivolt/Model/MarivoltType.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// Which interactive scene kinds this machine and this build can play, and which scene runtime
// service plays each kind. The table is fixed; which of its services are really in the bundle is
// found out once per process (the main bundle, and an agent bundle kept in its resources) and
// kept for the life of the process.
//
// A runtime bundle may list the kinds it plays in its Info.plist under "MarivoltSceneKinds" (an
// array of kind strings); then only those kinds count as available from it.
class SceneSupport {
public:
    SceneSupport() = delete;

    struct Runtime {
        std::string service;         // the service name the agent connects to
        std::string name;            // the service bundle "<name>.xpc" and its executable "<name>"
        std::set<std::int64_t> abis; // the package runtime ABI numbers it accepts
        bool sharesDisplays = false; // one process may draw one scene on several displays
        bool operator==(const Runtime&) const = default;
    };
    using RuntimeTable = std::map<std::string, Runtime, std::less<>>;

    static constexpr std::string_view sceneKindsInfoKey = "MarivoltSceneKinds";

    // The fixed table, kind -> runtime.
    static const RuntimeTable& runtimes();
    // Kinds this build never plays, whatever services are present: {"fescene"}.
    static const std::set<std::string, std::less<>>& disabledKinds();

    // The kinds whose runtime is present, computed on first use and kept for the process.
    static const std::set<std::string, std::less<>>& availableKinds();
    // The table restricted to availableKinds().
    static RuntimeTable availableRuntimes();
    // kind -> abis of availableRuntimes().
    static std::map<std::string, std::set<std::int64_t>, std::less<>> supportedRuntimeABIs();

    // The system is 26.0.0 or later and the type's kind string is available.
    static bool isAvailable(const MarivoltType& type);
    // The system is 26.0.0 or later, some kind is available, the kind is, and its runtime accepts
    // `abi`.
    static bool supports(std::string_view kind, std::int64_t abi);
    // The kind's runtime when isAvailable(type); nothing otherwise.
    static std::optional<Runtime> runtime(const MarivoltType& type);

    // The bundle holds "Contents/XPCServices/<name>.xpc" with an executable
    // "Contents/MacOS/<name>" for this machine (an executable ELF file whose machine is ours).
    static bool hasService(const std::string& name, const std::filesystem::path& bundle);
    // The kinds the service bundle lists under "MarivoltSceneKinds"; nothing when it lists none.
    // A value that is not an array lists no kind at all; entries that are not strings are skipped.
    static std::optional<std::set<std::string, std::less<>>>
    declaredKinds(const std::string& name, const std::filesystem::path& bundle);

    // The bundles searched: `mainBundle`, then each "MarivoltWallpaper*.app" in its resources.
    static std::vector<std::filesystem::path> candidateBundles(const std::filesystem::path& mainBundle);

    // What is available given these facts, without the process's memo; the functions above are
    // this over the process's candidate bundles.
    class Availability {
    public:
        explicit Availability(std::set<std::string, std::less<>> kinds) : kinds_(std::move(kinds)) {}
        // Looks the services up in the candidate bundles.
        static Availability find(const std::vector<std::filesystem::path>& candidates);

        const std::set<std::string, std::less<>>& kinds() const { return kinds_; }
        RuntimeTable runtimes() const;
        std::map<std::string, std::set<std::int64_t>, std::less<>> runtimeABIs() const;
        bool isAvailable(const MarivoltType& type) const;
        bool supports(std::string_view kind, std::int64_t abi) const;
        std::optional<Runtime> runtime(const MarivoltType& type) const;

    private:
        std::set<std::string, std::less<>> kinds_;
    };
    // The process's, found once.
    static const Availability& current();
};

} // namespace marivolt
