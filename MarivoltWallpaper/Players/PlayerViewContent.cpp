// The agent's content factory and video lookup for player views: video views, still-image views,
// scene views through the installed scene factory, and the warnings for kinds this build cannot
// play.

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Players/VideoView.hpp"
#include "MarivoltWallpaper/Players/PlayerView.hpp"
#include "MarivoltWallpaper/Players/StillImageView.hpp"

namespace marivolt::wallpaper {

namespace {

// A stateless adapter: each call goes on unchanged to the one VideoView it holds. The strong
// reference keeps that view alive as long as the adapter is held. The lookup below makes a new
// adapter every time, so two lookups for the same view give different pointers and must not be
// compared to tell videos apart.
class VideoViewControls final : public VideoControls {
public:
    explicit VideoViewControls(std::shared_ptr<VideoView> view) : view_(std::move(view)) {}
    bool isPrimaryPlayer() const override { return view_->isPrimaryPlayer(); }
    void setPrimaryPlayer(bool isPrimary, std::function<void()> onLoopCompleted) override {
        view_->setPrimaryPlayer(isPrimary, std::move(onLoopCompleted));
    }
    bool hasRevealedFrame() const override { return view_->hasRevealedFrame(); }
    void setHasBeenRevealed(bool revealed) override { view_->setHasBeenRevealed(revealed); }
    bool isRamping() const override { return view_->isRamping(); }
    void rampRate(const LockRamp& ramp, std::function<void()> completion) override {
        view_->rampRate(ramp, std::move(completion));
    }
    bool setPlaybackSpeed(double speed) override { return view_->setPlaybackSpeed(speed); }
    void restartFromBeginning() override { view_->restartFromBeginning(); }
    bool isDisposed() const override { return view_->isDisposed(); }
    std::shared_ptr<platform::media::QueuePlayer> player() const override { return view_->player(); }

private:
    std::shared_ptr<VideoView> view_;
};

// A scene kind missing from this list falls to the default and never reaches the scene factory.
bool isSceneKind(const MarivoltType& type) {
    switch (type.kind()) {
    case MarivoltType::Case::threejs:
    case MarivoltType::Case::rive:
    case MarivoltType::Case::shader:
    case MarivoltType::Case::wescene:
        return true;
    default:
        return false;
    }
}

// One slot shared by every environment that uses the default factory. As a function static it is
// built on first use, whatever the start-up order, and stays empty until a factory is installed.
PlayerView::SceneFactory& sceneFactory() {
    static PlayerView::SceneFactory factory;
    return factory;
}

} // namespace

void PlayerView::setSceneContentFactory(SceneFactory factory) {
    sceneFactory() = std::move(factory);
}

PlayerView::Environment PlayerView::defaultEnvironment() {
    Environment environment;
    // The slot is read when an item is made, not when the environment is, so a scene factory
    // installed later still serves the items that follow.
    environment.makeContent = [](const PlaylistItem& item, double speed,
                                 const Warn& warn) -> std::shared_ptr<PlayableView> {
        if (item.type.isVideo()) {
            return VideoView::make(item.url, speed);
        }
        if (isSceneKind(item.type)) {
            // An empty std::function throws when called, hence the test first. No factory and a
            // factory that returns null both end at the same warning.
            if (const auto& factory = sceneFactory()) {
                if (auto view = factory(item)) {
                    return view;
                }
            }
            warn("Can't play " + item.type.rawValue() + " scenes on this Mac or in this build");
            return nullptr;
        }
        if (item.type.rawValue() == StillImageView::kindName) {
            return std::make_shared<StillImageView>(item.url);
        }
        warn("Unsupported marivolt type: " + item.type.rawValue());
        return nullptr;
    };
    environment.videoControls =
        [](const std::shared_ptr<PlayableView>& view) -> std::shared_ptr<VideoControls> {
        // The cast also gives null for a null view, so a player view without content simply has no
        // video side.
        if (auto video = std::dynamic_pointer_cast<VideoView>(view)) {
            return std::make_shared<VideoViewControls>(std::move(video));
        }
        return nullptr;
    };
    // Reads the setting at every call, so a change counts without a new environment.
    environment.aerialCreationEnabled = [] { return SharedSettings::shared().enableAerialCreation().get(); };
    return environment;
}

} // namespace marivolt::wallpaper
