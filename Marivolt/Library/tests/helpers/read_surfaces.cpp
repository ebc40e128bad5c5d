// Reads the playback configuration from the suite file given, as the agent does at launch, and
// prints one line per shared surface: "<surface> <id>,<id>,..." (the queue's wallpapers, "-"
// when the surface has no queue), then "state <playing|paused|stopped>".
//   read_surfaces <suite file>
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <suite file>\n", argv[0]);
        return 2;
    }
    platform::foundation::UserDefaults suite("test.players", argv[1]);
    marivolt::PlaybackStore store(suite);
    const marivolt::PlayerConfiguration configuration = store.configuration();
    for (const auto& [name, surface] : {std::pair{"desktops", marivolt::SurfaceID::desktops()},
                                        std::pair{"lockScreens", marivolt::SurfaceID::lockScreens()}}) {
        std::string line = name;
        const auto queue = configuration.queue(surface);
        if (!queue || queue->items.empty()) {
            line += " -";
        } else {
            for (std::size_t i = 0; i < queue->items.size(); ++i)
                line += (i ? "," : " ") + queue->items[i].marivoltId;
        }
        std::printf("%s\n", line.c_str());
    }
    std::printf("state %s\n", configuration.playbackState == marivolt::PlaybackState::playing  ? "playing"
                              : configuration.playbackState == marivolt::PlaybackState::paused ? "paused"
                                                                                               : "stopped");
    return 0;
}
