#pragma once

// The desktop player (MarivoltPlayer) as the coordinator drives it, and the coordinator's default
// player factory.

#include "MarivoltWallpaper/Coordinator/CoordinatedPlayer.hpp"
#include "MarivoltWallpaper/Players/WallpaperPlayer.hpp"

namespace marivolt::wallpaper {

class DesktopPlayerAdapter final : public CoordinatedPlayer {
public:
    explicit DesktopPlayerAdapter(std::shared_ptr<MarivoltPlayer> player) : player_(std::move(player)) {}

    // Makes MarivoltPlayers; `presentsWindow` false in renderer mode.
    static PlayerFactory factory(bool presentsWindow);
    // The same over a player environment of the caller's (settings, store, events, ...).
    static PlayerFactory factory(bool presentsWindow, MarivoltPlayer::Environment environment);
    // The player's screen for a display of the player manager: the toolkit's screen of that UUID
    // when it is connected, else the values alone.
    static DisplayScreen displayScreen(const ScreenRef& screen);

    void destroy() override { player_->destroy(); }
    bool isDestroyed() const override { return player_->isDestroyed(); }
    bool isPrimary() const override { return player_->isPrimary; }
    void setPrimary(bool primary) override;
    bool advancesLockScreenQueue() const override { return player_->advancesLockScreenQueue; }
    void setAdvancesLockScreenQueue(bool advances) override { player_->advancesLockScreenQueue = advances; }
    void updateScreen(const ScreenRef& screen) override { player_->updateScreen(displayScreen(screen)); }
    void resetAdvanceTracking() override { player_->resetAdvanceTracking(std::nullopt); }
    void triggerSnapshotCapture() override { player_->triggerSnapshotCapture(); }

    const std::shared_ptr<MarivoltPlayer>& player() const { return player_; }

private:
    std::shared_ptr<MarivoltPlayer> player_;
};

} // namespace marivolt::wallpaper
