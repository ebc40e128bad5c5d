// Writes a wallpaper configuration into an application-group suite file, as the main application
// would: coordinator_configuration <suite file> <playing|paused|stopped> <video file or scene:<folder>>...
// The items form the mirrored queue that every display plays. A "scene:" item is a scene package
// folder, installed as the library installs scenes into "Library/Scenes" beside that folder; the
// item is "scene-<folder name>" of the kind its manifest names. An item written
// "<display UUID>=<video file>" goes into that display's own queue instead, and the configuration
// is then in the individual mode (every display its own queue).

#include "Marivolt/Model/PlaybackStore.hpp"
#include "MarivoltKit/Packages/PackageInstaller.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <suite file> <playing|paused|stopped> <video file>...\n", argv[0]);
        return 64;
    }
    auto state = marivolt::playbackStateFromString(argv[2]);
    if (!state) {
        std::fprintf(stderr, "unknown playback state %s\n", argv[2]);
        return 64;
    }
    marivolt::PlayerConfiguration configuration;
    configuration.mode = marivolt::DisplayMode::mirrored;
    configuration.playbackState = *state;
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("scene:", 0) == 0) {
            const auto folder = std::filesystem::absolute(argument.substr(6));
            marivolt::MarivoltPackageInstaller installer(folder.parent_path() / "Library" / "Scenes");
            const std::string id = "scene-" + folder.filename().string();
            try {
                auto package = installer.installDirectory(folder, id, 1);
                marivolt::PlaylistItem item;
                item.marivoltId = id;
                item.title = folder.filename().string();
                item.url = platform::foundation::URL::fileURL(installer.root / id).absoluteString();
                item.thumbnailUrl = item.url;
                item.type = marivolt::MarivoltType::fromRawValue(
                    std::string(marivolt::MarivoltPackageManifest::toString(package.manifest.type)));
                configuration.mirrored.items.push_back(item);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "cannot install %s: %s\n", folder.c_str(), error.what());
                return 1;
            }
            continue;
        }
        std::optional<platform::foundation::UUID> display;
        std::string path = argument;
        if (const auto equals = argument.find('='); equals != std::string::npos) {
            display = platform::foundation::UUID::fromString(argument.substr(0, equals));
            if (!display) {
                std::fprintf(stderr, "not a display UUID: %s\n", argument.substr(0, equals).c_str());
                return 64;
            }
            path = argument.substr(equals + 1);
        }
        std::filesystem::path file = std::filesystem::absolute(path);
        marivolt::PlaylistItem item;
        // The id names the file, so two configurations of different files never share a cached
        // copy (the agent's media cache keys its copies by id).
        std::string stem;
        for (char c : file.stem().string())
            stem += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        item.marivoltId = "clip" + std::to_string(i - 2) + "-" + stem;
        item.title = file.stem().string();
        item.url = platform::foundation::URL::fileURL(file).absoluteString();
        item.thumbnailUrl = item.url;
        item.type = marivolt::MarivoltType::video();
        if (display) {
            configuration.mode = marivolt::DisplayMode::individual;
            configuration.individual[*display].items.push_back(item);
            configuration.surfaces.seenDisplays.insert(*display);
        } else {
            configuration.mirrored.items.push_back(item);
        }
    }
    std::string id(platform::foundation::UserDefaults::appGroupIdentifier);
    marivolt::PlaybackStore store(platform::foundation::UserDefaults(id, argv[1]));
    store.save(configuration);
    return 0;
}
