// Writes a wallpaper configuration into an application-group suite file, as the main application
// would: coordinator_configuration <suite file> <playing|paused|stopped> <video file>...
// The videos form the mirrored queue that every display plays.

#include "Marivolt/Model/PlaybackStore.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <cctype>
#include <cstdio>
#include <filesystem>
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
        std::filesystem::path file = std::filesystem::absolute(argv[i]);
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
        configuration.mirrored.items.push_back(item);
    }
    std::string id(platform::foundation::UserDefaults::appGroupIdentifier);
    marivolt::PlaybackStore store(platform::foundation::UserDefaults(id, argv[1]));
    store.save(configuration);
    return 0;
}
