#pragma once

#include "Marivolt/LibraryScreen/Inspector/PreviewSource.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/media/Observation.hpp"
#include "Platform/media/Player.hpp"
#include "Platform/ui/PlayerLayerView.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace marivolt {

// The quick-look card's player: a local movie played directly and looped by seeking to the
// start at each end, or a cloud preview's looping player from the preview manager. Muted; it lets
// everything go when the card closes. Main thread only.
class QuickLookPlayerCoordinator : public std::enable_shared_from_this<QuickLookPlayerCoordinator> {
public:
    using Loader = std::function<platform::core::Task<std::shared_ptr<platform::media::Player>>(
        platform::cloud::RecordID)>;
    using Releaser = std::function<void(const std::shared_ptr<platform::media::Player>&)>;

    // Cloud players come from `loader` and go back through `releaser` (the preview manager's
    // previewAsset and release when empty).
    explicit QuickLookPlayerCoordinator(Loader loader = {}, Releaser releaser = {});

    void load(const PreviewSource& source, const std::shared_ptr<platform::ui::PlayerLayerView>& view);
    // Back to idle from any state: the cloud load cancelled, the end observer removed, the player
    // emptied and detached.
    void stop();

    const std::shared_ptr<platform::media::Player>& player() const { return player_; }
    bool isLoading() const { return loadTask_.has_value() && !loadTask_->isDone(); }
    bool isObservingEnd() const { return loopObserver_.has_value(); }

    // How local players are made (tests give a manual clock).
    static inline platform::media::Player::Configuration playerConfiguration;

private:
    void release(const std::shared_ptr<platform::media::Player>& player) const;

    Loader loader_;
    Releaser releaser_;
    std::weak_ptr<platform::ui::PlayerLayerView> playerView_;
    std::shared_ptr<platform::media::Player> player_;
    std::optional<platform::core::TaskHandle<void>> loadTask_;
    std::optional<platform::media::Observation> loopObserver_;
};

// The representable of the card's media area: a new source is a new view (the source is its
// identity), so updating changes nothing; dismantling stops the coordinator.
struct QuickLookPlayer : platform::declarative::ViewRepresentable<QuickLookPlayer> {
    PreviewSource source;
    QuickLookPlayerCoordinator::Loader loader;

    explicit QuickLookPlayer(PreviewSource s, QuickLookPlayerCoordinator::Loader l = {})
        : source(std::move(s)), loader(std::move(l)) {}

    std::shared_ptr<QuickLookPlayerCoordinator> makeCoordinator() const {
        return std::make_shared<QuickLookPlayerCoordinator>(loader);
    }
    std::shared_ptr<platform::ui::PlayerLayerView> makeView(auto& context) const {
        auto view = std::make_shared<platform::ui::PlayerLayerView>();
        view->setVideoGravity(platform::media::VideoGravity::resizeAspectFill);
        context.coordinator->load(source, view);
        return view;
    }
    void updateView(platform::ui::PlayerLayerView&, auto&) const {}
    static void dismantleView(platform::ui::PlayerLayerView&,
                              std::shared_ptr<QuickLookPlayerCoordinator>& coordinator) {
        coordinator->stop();
    }
};

} // namespace marivolt
