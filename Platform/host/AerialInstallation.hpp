#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform::host {

/// Lays out the simulated system's aerial side under the system root (see AerialLayout): the
/// system aerial extension's bundle with its built-in catalog (a few system aerials whose short
/// clips and previews are made here with ffmpeg) and its executable, which carries the built-in
/// generation's resource archive URL in its bytes; the legacy asset service's folders, its
/// manifest and its program; the settings application's bundle; and the user's aerial
/// preferences holding "remoteResourceURL". Files are replaced atomically and only when they
/// differ, so installing again changes nothing.
class AerialInstallation {
public:
    struct Options {
        std::filesystem::path toolsDirectory;
        /// The built-in generation ("26-1-0").
        std::string generation;
    };

    /// The system aerials of the built-in catalog: identifier, name, ffmpeg test source.
    struct SystemAerial {
        std::string id;
        std::string name;
        std::string source;
    };
    static const std::vector<SystemAerial>& systemAerials();
    static constexpr const char* systemCategoryID = "A1000000-0000-4000-8000-000000000001";
    static constexpr const char* systemSubcategoryID = "A1000000-0000-4000-8000-000000000002";

    /// Returns the paths created or replaced. Throws HostInstallationError (a missing program,
    /// an invalid generation, ffmpeg failing) before or without leaving a partial file.
    static std::vector<std::filesystem::path> install(const Options& options);

    /// The built-in catalog's JSON text for the clips under `videosFolder`.
    static std::string catalogText(const std::filesystem::path& videosFolder);

    /// Advertises `archive` (a file named "resources-<generation>.tar") as a system update does:
    /// copies it under the system root (advertisedArchive()) and points "remoteResourceURL" of the
    /// aerial preferences at the generation's URL. Returns that URL.
    static std::string advertise(const std::filesystem::path& archive);
    /// Where the advertised archive is kept ("/Library/Updates/marivolt-aerials/<name>").
    static std::filesystem::path advertisedArchiveFolder();
};

} // namespace platform::host
