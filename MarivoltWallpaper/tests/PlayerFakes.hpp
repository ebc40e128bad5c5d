/*
 * Replaces the content a player view would build with objects that act only on their own fields.
 * FakeFactory passes its closures to the view in an environment and keeps what they make, so a
 * test can reach a content to set its answers, read its counters or fire a stored callback. The
 * closures hold the factory's address, so the factory must outlive every view that uses them.
 */
#pragma once

// Fake content views for the player view and player tests: they keep every call the player view
// makes, report readiness, activity and progress as the test sets them, and may carry a video
// side (loops, revealed frame, lock ramps).

#include "Marivolt/Players/PlayableContent.hpp"
#include "MarivoltWallpaper/Players/PlayerView.hpp"

#include <memory>
#include <string>
#include <vector>

namespace marivolt::wallpaper::testing {

// Implements the video interface for every item; whether a view gets to see that side is decided
// in the factory from isVideo.
class FakeContent final : public WallpaperContent, public VideoControls {
public:
    FakeContent(PlaylistItem item, bool isVideo) : item(std::move(item)), isVideo(isVideo) {}

    PlaylistItem item;
    bool isVideo;
    // What the content reports.
    bool ready = true;
    bool failed = false;
    std::optional<double> progress;
    bool hasSnapshot = true;
    bool revealedFrame = false;
    // What it was told.
    int plays = 0, pauses = 0, stops = 0, disposes = 0;
    bool playing = false;
    bool locallyVisible = true;
    std::string hostMode = "default";
    bool primary = false;
    std::function<void()> loopHandler;
    // Holds addresses, not copies, so tests can compare by identity, and a ramp passed in must
    // outlive its use here.
    std::vector<const LockRamp*> ramps;
    // Never called by the fake. A test runs it to finish a ramp, and ramping stays set until play
    // or pause clears it or the test does.
    std::function<void()> rampCompletion;
    bool ramping = false;
    int restarts = 0;
    std::vector<double> speeds;

    void play() override {
        // Calls after dispose() are neither counted nor obeyed, so the counters show only what
        // reached live content.
        if (disposes == 0) {
            ++plays;
            playing = true;
            ramping = false;
        }
    }
    void pause() override {
        if (disposes == 0) {
            ++pauses;
            playing = false;
            ramping = false;
        }
    }
    void stop() override {
        if (disposes == 0) {
            ++stops;
            playing = false;
        }
    }
    // Leaves playing as it was, which is why isActivelyPlaying() also looks at the count. A count
    // above one reveals a repeated dispose.
    void dispose() override { ++disposes; }
    platform::core::Task<platform::graphics::Image> getSnapshot() override {
        if (!hasSnapshot) {
            // Thrown inside a coroutine, so the error goes to the task's promise and not straight
            // to the caller.
            throw PlayableContentError(PlayableContentError::Code::fileReadCorruptFile, "no picture");
        }
        co_return platform::graphics::Image(4, 4, platform::graphics::PixelFormat::RGBA8);
    }
    MarivoltType kind() const override { return item.type; }
    bool isReadyToReveal() const override { return ready; }
    bool isActivelyPlaying() const override { return disposes == 0 && playing; }
    bool hasFailed() const override { return failed; }
    std::optional<double> playbackProgress() const override { return progress; }
    void setLocallyVisible(bool visible) override { locallyVisible = visible; }
    std::shared_ptr<ContentMount> makeRemoteMount() override { return nullptr; }
    void setHostEnvironment(const std::string& mode, const std::optional<std::string>&) override {
        hostMode = mode;
    }

    // The video side.
    bool isPrimaryPlayer() const override { return primary; }
    void setPrimaryPlayer(bool isPrimary, std::function<void()> onLoop) override {
        primary = isPrimary;
        // Losing the primary role drops the handler, so an empty loopHandler tells a test that
        // this content is not primary.
        loopHandler = isPrimary ? std::move(onLoop) : nullptr;
    }
    bool hasRevealedFrame() const override { return revealedFrame; }
    // Latches: passing false later does not take the revealed state back.
    void setHasBeenRevealed(bool revealed) override { revealedFrame = revealedFrame || revealed; }
    bool isRamping() const override { return ramping; }
    void rampRate(const LockRamp& ramp, std::function<void()> completion) override {
        ramps.push_back(&ramp);
        rampCompletion = std::move(completion);
        ramping = true;
        // Compares addresses, so only the shared resuming ramp counts as playing, and a copy with
        // equal values would not. The state changes when the ramp starts, not when it completes.
        playing = &ramp == &LockRamp::resuming;
    }
    bool setPlaybackSpeed(double speed) override {
        speeds.push_back(speed);
        return true;
    }
    void restartFromBeginning() override { ++restarts; }
    bool isDisposed() const override { return disposes > 0; }
    std::shared_ptr<platform::media::QueuePlayer> player() const override { return nullptr; }
};

// Makes fake contents and remembers them, in order.
struct FakeFactory {
    // Shared ownership keeps a content readable after the view has let it go, including its
    // dispose count.
    std::vector<std::shared_ptr<FakeContent>> made;
    // Applies to contents made from now on; those already made keep their own ready flag.
    bool newContentIsReady = true;

    PlayerView::Environment environment(platform::core::Clock* clock, bool aerialCreation = true) {
        PlayerView::Environment env;
        env.clock = clock;
        env.makeContent = [this](const PlaylistItem& item, double,
                                 const PlayerView::Warn&) -> std::shared_ptr<PlayableView> {
            // This type name lets a test provoke a failed creation. Nothing is added to the list
            // of made contents then.
            if (item.type.rawValue() == "broken") {
                return nullptr;
            }
            auto view = std::make_shared<FakeContent>(item, item.type.isVideo());
            view->ready = newContentIsReady;
            made.push_back(view);
            return view;
        };
        env.videoControls = [](const std::shared_ptr<PlayableView>& view) -> std::shared_ptr<VideoControls> {
            auto fake = std::dynamic_pointer_cast<FakeContent>(view);
            if (fake && fake->isVideo) {
                // Points at the video side but shares ownership with the view, so either pointer
                // keeps the content alive.
                return std::shared_ptr<VideoControls>(fake, fake.get());
            }
            return nullptr;
        };
        // Captures the flag by value, so an environment keeps the answer it was made with.
        env.aerialCreationEnabled = [aerialCreation] { return aerialCreation; };
        return env;
    }
};

// File names derive from the id, so "A" gives A.mov and A.jpg and items with different ids differ
// in every address. The files need not exist, as the fake content opens nothing.
inline PlaylistItem makeItem(const std::string& id, MarivoltType type = MarivoltType::video(),
                             std::optional<double> duration = std::nullopt) {
    PlaylistItem item;
    item.marivoltId = id;
    item.title = "Title " + id;
    item.url = "file:///wallpapers/" + id + ".mov";
    item.thumbnailUrl = "file:///wallpapers/" + id + ".jpg";
    item.type = std::move(type);
    item.appVersion = "1";
    item.duration = duration;
    return item;
}

} // namespace marivolt::wallpaper::testing
