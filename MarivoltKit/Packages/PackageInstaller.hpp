#pragma once

// Installs wallpaper packages under a root folder, one read-only folder per identifier and
// version, from an archive (optionally with its SHA-256) or from a folder packed first.

#include "MarivoltKit/Packages/PackageValidator.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace marivolt {

struct MarivoltPackageInstaller {
    class Failure : public std::runtime_error {
    public:
        explicit Failure(const std::string& reason) : std::runtime_error(reason), reason(reason) {}
        std::string reason;
        bool operator==(const Failure& other) const { return reason == other.reason; }
    };

    // Moves `from` to `to`; with `exchange` both exist and swap places atomically. Returns 0 or an
    // errno value. Replaceable so tests can fail the move.
    using Mover =
        std::function<int(const std::filesystem::path& from, const std::filesystem::path& to, bool exchange)>;

    MarivoltPackageInstaller(std::filesystem::path root, MarivoltPackageValidator::Limits limits = {});

    std::filesystem::path packageDirectory(const std::string& identifier, std::int64_t version) const;
    ValidatedMarivoltPackage install(const std::filesystem::path& archive, const std::string& identifier,
                                     std::int64_t version,
                                     const std::optional<std::string>& checksum = std::nullopt) const;
    ValidatedMarivoltPackage installDirectory(const std::filesystem::path& directory,
                                              const std::string& identifier, std::int64_t version) const;
    std::optional<ValidatedMarivoltPackage> installedPackage(const std::string& identifier,
                                                             std::int64_t version) const;
    std::optional<MarivoltPackageManifest> latestManifest(const std::string& identifier) const;
    void removeInstalled(const std::string& identifier, std::int64_t keeping, bool all) const;
    // Staging folders older than 600 s that no install holds locked.
    void
    cleanStaleStaging(std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

    static void removeTree(const std::filesystem::path& url);
    static void makeReadOnly(const std::filesystem::path& url);
    static bool isSafeDirectoryName(const std::string& name);

    const std::filesystem::path root;
    MarivoltPackageValidator::Limits limits;
    Mover mover;
};

} // namespace marivolt
