#include "MarivoltWallpaper/Coordinator/PlaybackStatusFile.hpp"

#include "Marivolt/Players/VideoView.hpp"
#include "MarivoltWallpaper/Coordinator/DesktopPlayerAdapter.hpp"
#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace marivolt::wallpaper {

namespace core = platform::core;
namespace media = platform::media;

namespace {

// `value` to `decimals` places (so the file says 0.94, not 0.9400000000000001).
double rounded(double value, int decimals) {
    double scale = std::pow(10.0, decimals);
    return std::isfinite(value) ? std::round(value * scale) / scale : 0.0;
}

} // namespace

std::filesystem::path PlaybackStatusFile::defaultPath() {
    return platform::foundation::Paths::runtime() / "MarivoltWallpaper" / "playback-status.json";
}

namespace {

nlohmann::json displaysOf(const PlayerCoordinator& coordinator) {
    nlohmann::json displays = nlohmann::json::array();
    for (const auto& [id, coordinated] : coordinator.players.get()) {
        auto* adapter = dynamic_cast<DesktopPlayerAdapter*>(coordinated.get());
        if (!adapter || !adapter->player() || !adapter->player()->playerView()) {
            continue;
        }
        auto video =
            std::dynamic_pointer_cast<VideoView>(adapter->player()->playerView()->visibleContent.get());
        if (!video || !video->player()) {
            continue;
        }
        media::Player::Statistics s = video->player()->statistics();
        // The pictures' own rate: a frame's index is its time over its duration.
        double frame = s.frameDuration.isNumeric() ? s.frameDuration.seconds() : 0.0;
        double fps = frame > 0 ? 1.0 / frame : 0.0;
        nlohmann::json lastFrames = nlohmann::json::array();
        for (const media::MediaTime& t : s.lastFramesOfLoops) {
            // Frame indexes when the rate is known, else item seconds.
            lastFrames.push_back(fps > 0 ? nlohmann::json(std::lround(t.seconds() * fps))
                                         : nlohmann::json(rounded(t.seconds(), 3)));
        }
        const DisplayScreen& screen = adapter->player()->currentScreen();
        displays.push_back({
            {"display", id.uuidString()},
            {"name", screen.localizedName},
            {"behind", s.behind},
            {"picturesPerSecond", rounded(s.picturesPerSecond, 1)},
            {"playbackPace", rounded(s.playbackPace, 2)},
            {"decoderPace", rounded(s.decoderPace, 2)},
            {"framesDroppedAtDecoder", s.framesDroppedAtDecoder},
            {"decoderThreads", s.decoderThreads},
            {"frameRate", rounded(fps, 3)},
            {"lastFramesOfLoops", lastFrames},
            {"picturesShown", s.picturesShown},
            {"secondsPlayed", rounded(s.secondsPlayed, 3)},
        });
    }
    return displays;
}

std::string statusText(const nlohmann::json& displays) {
    // The monotonic clock's seconds when this was taken, so readers can measure rates between two.
    double at = std::chrono::duration<double>(core::defaultClock().now().time_since_epoch()).count();
    return nlohmann::json{{"at", rounded(at, 3)}, {"displays", displays}}.dump() + "\n";
}

} // namespace

std::string PlaybackStatusFile::describe(const PlayerCoordinator& coordinator) {
    return statusText(displaysOf(coordinator));
}

PlaybackStatusFile::PlaybackStatusFile(std::weak_ptr<PlayerCoordinator> coordinator,
                                       std::filesystem::path path, core::Clock& clock,
                                       core::Clock::Duration interval)
    : coordinator_(std::move(coordinator)), path_(std::move(path)), clock_(clock), interval_(interval) {}

PlaybackStatusFile::~PlaybackStatusFile() {
    timer_.cancel();
}

std::shared_ptr<PlaybackStatusFile> PlaybackStatusFile::start(std::weak_ptr<PlayerCoordinator> coordinator,
                                                              std::filesystem::path path, core::Clock& clock,
                                                              core::Clock::Duration interval) {
    std::shared_ptr<PlaybackStatusFile> file(
        new PlaybackStatusFile(std::move(coordinator), std::move(path), clock, interval));
    file->schedule();
    return file;
}

void PlaybackStatusFile::schedule() {
    std::weak_ptr<PlaybackStatusFile> weak = weak_from_this();
    timer_ = core::postAt(
        core::MainExecutor::shared(), clock_.now() + interval_,
        [weak] {
            if (auto self = weak.lock()) {
                if (self->coordinator_.expired()) {
                    return;
                }
                self->write(false);
                self->schedule();
            }
        },
        clock_);
}

bool PlaybackStatusFile::writeNow() {
    return write(true);
}

bool PlaybackStatusFile::write(bool force) {
    auto coordinator = coordinator_.lock();
    if (!coordinator) {
        return false;
    }
    nlohmann::json displays = displaysOf(*coordinator);
    std::string said = displays.dump();
    if (!force && said == written_) {
        return true;
    }
    std::string text = statusText(displays);
    try {
        std::filesystem::create_directories(path_.parent_path());
        platform::foundation::writeFileAtomically(path_, platform::foundation::Data::fromString(text));
    } catch (const std::exception& failure) {
        if (written_ != "\x01") {
            pelwarn::AppLogger::warning("Cannot write the playback status " + path_.string() + ": " +
                                        failure.what());
        }
        written_ = "\x01"; // said once; retried at the next change
        return false;
    }
    written_ = std::move(said);
    return true;
}

} // namespace marivolt::wallpaper
