#pragma once

// The coordinator's view of one display's player: what it makes through its player factory and
// the calls it makes on it. The desktop player implements it through an adapter; tests use a
// recording fake.

#include "Marivolt/PlayerManager/PlayerArrangement.hpp"
#include "MarivoltWallpaper/Model/PlayerModel.hpp"

#include <functional>
#include <memory>

namespace marivolt::wallpaper {

class CoordinatedPlayer {
public:
    virtual ~CoordinatedPlayer() = default;

    // Tears the player down; it ignores every later call.
    virtual void destroy() = 0;
    virtual bool isDestroyed() const = 0;

    virtual bool isPrimary() const = 0;
    // Takes a new primary role and tells the player view of it.
    virtual void setPrimary(bool primary) = 0;
    virtual bool advancesLockScreenQueue() const = 0;
    virtual void setAdvancesLockScreenQueue(bool advances) = 0;
    // The display's current screen object (its frame may have moved).
    virtual void updateScreen(const ScreenRef& screen) = 0;
    // Starts counting loops and time for the current item afresh.
    virtual void resetAdvanceTracking() = 0;
    // Asks the player view for a fresh still of the current frame (handed on by the player).
    virtual void triggerSnapshotCapture() = 0;
};

// Makes the player of a display: (screen, model, isPrimary).
using PlayerFactory = std::function<std::shared_ptr<CoordinatedPlayer>(
    const ScreenRef& screen, const std::shared_ptr<PlayerModel>& model, bool isPrimary)>;

} // namespace marivolt::wallpaper
