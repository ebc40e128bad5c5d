#include "MarivoltWallpaper/Coordinator/PlaybackStatusFile.hpp"

#include "Marivolt/Players/VideoView.hpp"
#include "MarivoltWallpaper/Coordinator/DesktopPlayerAdapter.hpp"
#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Paths.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt::wallpaper {

namespace core = platform::core;
namespace media = platform::media;
using platform::foundation::Json;
using platform::foundation::writeJson;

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

// The status of every display showing a video; `shown` gets the players of those videos.
Json displaysOf(const PlayerCoordinator& coordinator,
                std::vector<std::shared_ptr<media::Player>>* shown = nullptr) {
    Json displays = Json::array();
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
        if (shown) {
            shown->push_back(video->player());
        }
        media::Player::Statistics s = video->player()->statistics();
        // The pictures' own rate: a frame's index is its time over its duration.
        double frame = s.frameDuration.isNumeric() ? s.frameDuration.seconds() : 0.0;
        double fps = frame > 0 ? 1.0 / frame : 0.0;
        Json lastFrames = Json::array();
        for (const media::MediaTime& t : s.lastFramesOfLoops) {
            // Frame indexes when the rate is known, else item seconds.
            lastFrames.push_back(fps > 0 ? Json(std::lround(t.seconds() * fps))
                                         : Json(rounded(t.seconds(), 3)));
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

std::string statusText(const Json& displays) {
    // The monotonic clock's seconds when this was taken, so readers can measure rates between two.
    double at = std::chrono::duration<double>(core::defaultClock().now().time_since_epoch()).count();
    return writeJson(Json{{"at", rounded(at, 3)}, {"displays", displays}}, {.escapeSlashes = false}) + "\n";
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
    file->schedule(interval);
    return file;
}

void PlaybackStatusFile::schedule(core::Clock::Duration after) {
    // One look pending at a time: a wake-up replaces the slow look it comes before (dropping a
    // handle does not cancel its work).
    timer_.cancel();
    std::weak_ptr<PlaybackStatusFile> weak = weak_from_this();
    timer_ = core::postAt(
        core::MainExecutor::shared(), clock_.now() + after,
        [weak] {
            if (auto self = weak.lock()) {
                self->tick();
            }
        },
        clock_);
}

void PlaybackStatusFile::tick() {
    auto coordinator = coordinator_.lock();
    if (!coordinator) {
        return;
    }
    // Dropped here, on the main executor, never inside one of their own callbacks.
    playerWatches_.clear();
    coordinatorWatch_ = {};
    std::vector<std::shared_ptr<media::Player>> shown;
    write(false, &shown);
    bool playing =
        std::any_of(shown.begin(), shown.end(), [](const auto& player) { return player->rate() > 0; });
    if (playing) {
        schedule(interval_);
        return;
    }
    // Nothing plays: the file already says all there is, and a timer a second would keep a paused
    // agent awake. A player that starts or the coordinator's players changing wake it at once; a
    // slow timer catches a start that neither reports.
    std::weak_ptr<PlaybackStatusFile> weak = weak_from_this();
    auto wake = [weak] {
        core::MainExecutor::shared().post([weak] {
            if (auto self = weak.lock()) {
                self->schedule(core::Clock::Duration::zero());
            }
        });
    };
    for (const auto& player : shown) {
        playerWatches_.push_back(
            player->observeTimeControlStatus([wake](media::Player::TimeControlStatus) { wake(); }));
    }
    coordinatorWatch_ = coordinator->objectWillChange.sink([wake](const auto&) { wake(); });
    schedule(idleInterval);
}

bool PlaybackStatusFile::writeNow() {
    return write(true, nullptr);
}

bool PlaybackStatusFile::write(bool force, std::vector<std::shared_ptr<media::Player>>* shown) {
    auto coordinator = coordinator_.lock();
    if (!coordinator) {
        return false;
    }
    Json displays = displaysOf(*coordinator, shown);
    std::string said = writeJson(displays);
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
