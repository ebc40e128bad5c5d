#pragma once

#include "Platform/cloud/RecordID.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/media/Player.hpp"
#include "Platform/media/PlayerLooper.hpp"
#include "Platform/media/QueuePlayer.hpp"

#include <map>
#include <memory>
#include <string>

namespace marivolt {

// Turns the cloud record of a catalog wallpaper's preview movie into a silent, looping player,
// and keeps each player's looper alive until the player's user lets the player go. One per
// process (shared()); main executor only.
class PreviewManager {
public:
    static PreviewManager& shared();

    // The looper of each player the manager built, under the player object's address. The only
    // owner of the loopers: removing an entry ends the looping of that player.
    std::map<const platform::media::Player*, std::shared_ptr<platform::media::PlayerLooper>> loopers;

    // How the players are made (the clock above all: tests give a manual one).
    platform::media::Player::Configuration playerConfiguration;

    // A new looping, muted player of the "-preview" movie of the record (the catalog manager's
    // media cache, else the record's "resource" asset), not started. Fails with the cancellation
    // error when the calling task was cancelled meanwhile, and with SimpleError "Failed to fetch
    // preview video" when no movie came.
    platform::core::Task<std::shared_ptr<platform::media::QueuePlayer>>
    previewAsset(platform::cloud::RecordID recordID);

    // The looping player of a local movie file; its looper goes into `loopers`.
    std::shared_ptr<platform::media::QueuePlayer> makeLoopingPlayer(const std::string& url);

    // Lets a player go as its users do: removes its looper entry, pauses it and empties its queue
    // (a plain player gets no current item). Null does nothing.
    void release(const std::shared_ptr<platform::media::Player>& player);

private:
    PreviewManager() = default;
};

} // namespace marivolt
