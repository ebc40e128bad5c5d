#pragma once

// The iPhone-interest movie: a muted queue player looping one item endlessly into this view's
// player layer (letterboxed on a clear background). It plays only while the view is really
// visible (see PreviewWindowVisibility) and tells `onDisplayChange` whether the layer has a frame
// to show. Clicks and hover pass through it. Main thread only.

#include "Marivolt/WallpaperDetail/PreviewWindowVisibility.hpp"
#include "Platform/media/Observation.hpp"
#include "Platform/media/PlayerLooper.hpp"
#include "Platform/media/QueuePlayer.hpp"
#include "Platform/ui/PlayerLayerView.hpp"

#include <functional>
#include <memory>
#include <string>

namespace marivolt {

class IPhoneInterestLoopingVideoView final : public platform::ui::PlayerLayerView {
public:
    // Made paused; observe readiness with `start()` once the view is owned by a shared pointer.
    static std::shared_ptr<IPhoneInterestLoopingVideoView> make(const std::string& url,
                                                                std::function<void(bool)> onDisplayChange);

    // Plays while visible, pauses while not.
    void updatePlayback();
    // Ends the observation, the looping and the player; the view shows nothing afterwards.
    void tearDown();

    const std::shared_ptr<platform::media::QueuePlayer>& queuePlayer() const { return player_; }
    const std::shared_ptr<PreviewWindowVisibility>& visibility();

    platform::ui::View* hitTest(platform::graphics::Point) override { return nullptr; }
    void viewDidMoveToWindow() override;
    void viewDidHide() override;
    void viewDidUnhide() override;

    IPhoneInterestLoopingVideoView(const std::string& url, std::function<void(bool)> onDisplayChange);
    ~IPhoneInterestLoopingVideoView() override;

private:
    void observeReadiness();

    std::shared_ptr<platform::media::QueuePlayer> player_;
    std::shared_ptr<platform::media::PlayerLooper> looper_;
    platform::media::Observation readyObservation_;
    std::function<void(bool)> onDisplayChange_;
    std::shared_ptr<PreviewWindowVisibility> visibility_;
};

} // namespace marivolt
