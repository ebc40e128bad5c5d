#pragma once

// How the agent's videos play, per display, for the people and scripts that watch it: written
// to "<runtime>/MarivoltWallpaper/playback-status.json" once a second while a video plays.

#include "Platform/core/Clock.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/media/Observation.hpp"
#include "Platform/reactive/Cancellable.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::media {
class Player;
}

namespace marivolt::wallpaper {

class PlayerCoordinator;

// {"at": seconds of the monotonic clock, "displays": [{"display": UUID, "name", "behind",
// "picturesPerSecond", "playbackPace",
//   "decoderPace", "framesDroppedAtDecoder", "decoderThreads", "frameRate" (of the pictures shown),
//   "lastFramesOfLoops": [frame index, ...] (the last picture shown of each loop, oldest first, the
//   last 16), "picturesShown", "secondsPlayed" (item seconds, all loops)}, ...]}. Displays that show
//   no video are left out.
class PlaybackStatusFile : public std::enable_shared_from_this<PlaybackStatusFile> {
public:
    // The file in the process's runtime folder.
    static std::filesystem::path defaultPath();
    // The status of the coordinator's players now, as the file holds it.
    static std::string describe(const PlayerCoordinator& coordinator);

    // Starts writing every `interval` on the main executor while the coordinator lives and a video
    // plays. The file is rewritten only when what its displays say changes; while nothing plays
    // the timer sleeps (one look every `idleInterval`) until a player starts or the coordinator's
    // players change.
    static std::shared_ptr<PlaybackStatusFile>
    start(std::weak_ptr<PlayerCoordinator> coordinator, std::filesystem::path path,
          platform::core::Clock& clock = platform::core::defaultClock(),
          platform::core::Clock::Duration interval = std::chrono::seconds(1));
    ~PlaybackStatusFile();
    // Writes the status now (also when unchanged); false when it could not.
    bool writeNow();

private:
    PlaybackStatusFile(std::weak_ptr<PlayerCoordinator> coordinator, std::filesystem::path path,
                       platform::core::Clock& clock, platform::core::Clock::Duration interval);
    static constexpr platform::core::Clock::Duration idleInterval = std::chrono::seconds(30);

    void schedule(platform::core::Clock::Duration after);
    void tick();
    bool write(bool force, std::vector<std::shared_ptr<platform::media::Player>>* shown);

    std::weak_ptr<PlayerCoordinator> coordinator_;
    std::filesystem::path path_;
    platform::core::Clock& clock_;
    platform::core::Clock::Duration interval_;
    platform::core::WorkHandle timer_;
    std::vector<platform::media::Observation> playerWatches_;
    platform::reactive::AnyCancellable coordinatorWatch_;
    std::string written_; // what the displays said in the file last written
};

} // namespace marivolt::wallpaper
