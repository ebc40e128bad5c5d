#pragma once

#include "Marivolt/WallpaperDetail/PreviewWindowVisibility.hpp"
#include "Platform/cloud/RecordID.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/media/Observation.hpp"
#include "Platform/media/Player.hpp"
#include "Platform/ui/PlayerLayerView.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace marivolt {

// The muted, looping preview video of a catalog wallpaper: loads a player for the preview record
// (through the preview manager unless another loader is set), shows it once its first picture is
// ready, and plays or pauses it as its window becomes visible or not. Transparent until then and
// on every failure, so whatever lies beneath stays in view. Main thread only.
//
// The view's layer is Platform/media's player layer (aspect fill, the layer's BGRA pictures);
// the opacity changes at once, never animated: a fade is the owner's transition.
class PreviewPlayerView : public platform::ui::PlayerLayerView {
public:
    using PreviewLoader = std::function<platform::core::Task<std::shared_ptr<platform::media::Player>>(
        platform::cloud::RecordID)>;

    static std::shared_ptr<PreviewPlayerView> make(platform::graphics::Rect frame = {});
    ~PreviewPlayerView() override;

    const std::optional<platform::cloud::RecordID>& recordID() const { return recordID_; }
    // A different value tears down what is shown and loads the new record.
    void setRecordID(std::optional<platform::cloud::RecordID> recordID);
    bool autoPlay() const { return autoPlay_; }
    // Play whenever visible; off (manual mode) the owner starts playback through onPlayerReady's
    // player. Turning it off pauses at once.
    void setAutoPlay(bool autoPlay);
    // Called with each player the view installs.
    std::function<void(std::shared_ptr<platform::media::Player>)> onPlayerReady;
    // Where players come from: PreviewManager::shared().previewAsset by default.
    PreviewLoader previewLoader;

    // The installed player (the layer's player is playerLayer()->player()).
    const std::shared_ptr<platform::media::Player>& player() const { return player_; }
    bool resumeManualPlayback() const { return resumeManualPlayback_; }
    double opacity() const;
    bool isLoading() const { return loadTask_.isValid() && !loadTask_.isDone(); }
    PreviewWindowVisibility& visibility();

    void loadPreview();
    void install(std::shared_ptr<platform::media::Player> player);
    void updateDisplayReadiness();
    void visibilityDidChange(bool visible);
    void tearDown();

    void viewDidMoveToWindow() override;
    void viewDidHide() override;
    void viewDidUnhide() override;

private:
    PreviewPlayerView();
    void configureLayer();
    void setOpacity(double opacity);
    std::shared_ptr<PreviewPlayerView> self();

    std::optional<platform::cloud::RecordID> recordID_;
    bool autoPlay_ = true;
    std::shared_ptr<platform::media::Player> player_;
    bool resumeManualPlayback_ = false;
    platform::media::Observation displayReadinessObservation_;
    platform::core::TaskHandle<void> loadTask_;
    std::shared_ptr<PreviewWindowVisibility> visibility_;
};

} // namespace marivolt
