#pragma once

#include "Platform/foundation/URL.hpp"
#include "Platform/media/Observation.hpp"
#include "Platform/media/Player.hpp"
#include "Platform/ui/PlayerLayerView.hpp"

#include <memory>
#include <optional>

namespace marivolt {

// Plays a preview movie from a file silently and endlessly: at each end it seeks back to the start
// and plays again. Muted, never waiting to buffer, never holding the display awake; it plays only
// while it is in a window. Main thread only.
class LocalPreviewPlayerView : public platform::ui::PlayerLayerView {
public:
    static std::shared_ptr<LocalPreviewPlayerView> make();

    // Loads `url` unless it is the movie already loaded (which keeps playing where it is).
    void update(const platform::foundation::URL& url);
    // Drops the current movie and its end observer, then plays `url` from the start.
    void load(const platform::foundation::URL& url);
    // Back to empty: no observer, no player, no URL.
    void tearDown();

    const std::shared_ptr<platform::media::Player>& currentPlayer() const { return player_; }
    const std::optional<platform::foundation::URL>& currentURL() const { return currentURL_; }
    bool isObservingEnd() const { return loopObserver_.has_value(); }

    void viewDidMoveToWindow() override;

    // How the players are made (tests give a manual clock).
    static inline platform::media::Player::Configuration playerConfiguration;

private:
    LocalPreviewPlayerView() = default;
    // What the end of an item does, on the main thread.
    static void restart(const std::weak_ptr<LocalPreviewPlayerView>& view,
                        const std::weak_ptr<platform::media::Player>& player);

    std::shared_ptr<platform::media::Player> player_;
    std::optional<platform::foundation::URL> currentURL_;
    std::optional<platform::media::Observation> loopObserver_;
};

} // namespace marivolt
