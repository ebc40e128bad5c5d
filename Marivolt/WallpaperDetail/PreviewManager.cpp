/*
 * Builds muted, looping players for preview movies and lets them go again. A request asks the
 * current catalog for the movie's address, checks for cancellation, and hands the address to the
 * same builder that local files use. The builder files a looper under the player's address, so a
 * player made here has to come back through release, or its looper stays in the map.
 */
#include "Marivolt/WallpaperDetail/PreviewManager.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/core/Cancellation.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/PlayerItem.hpp"

namespace marivolt {

namespace media = platform::media;
namespace core = platform::core;

PreviewManager& PreviewManager::shared() {
    static PreviewManager* instance = new PreviewManager(); // lives until the process ends
    return *instance;
}

core::Task<std::shared_ptr<media::QueuePlayer>>
PreviewManager::previewAsset(platform::cloud::RecordID recordID) {
    std::optional<platform::foundation::URL> url;
    if (auto catalog = CatalogManager::current()) {
        auto fetch = catalog->fetchCatalogMedia(recordID.recordName, "-preview", "resource", "mov");
        url = co_await std::move(fetch);
    }
    // Checked before the missing address, so a cancelled fetch that brought nothing ends as a
    // cancellation and not as a failed fetch.
    if (co_await core::taskIsCancelled()) {
        throw core::CancellationError();
    }
    if (!url) {
        throw pelwarn::SimpleError(pelwarn::Bundle::main().localizedString("Failed to fetch preview video"));
    }
    co_return makeLoopingPlayer(url->absoluteString());
}

std::shared_ptr<media::QueuePlayer> PreviewManager::makeLoopingPlayer(const std::string& url) {
    auto item = media::PlayerItem::make(media::URLAsset::make(url));
    auto player = media::QueuePlayer::make({}, playerConfiguration);
    player->setActionAtItemEnd(media::Player::ActionAtItemEnd::none);
    player->volume = 0;
    player->automaticallyWaitsToMinimizeStalling = false;
    // Nothing here holds the display awake anyway; a muted preview must not ask for it.
    player->preventsDisplaySleepDuringVideoPlayback = false;
    loopers[player.get()] = media::PlayerLooper::make(player, item);
    return player;
}

void PreviewManager::release(const std::shared_ptr<media::Player>& player) {
    if (!player) {
        return;
    }
    // The key is a raw address, so the entry must go while the player still exists; a later player
    // could be given the same address.
    loopers.erase(player.get());
    player->pause();
    if (auto queue = std::dynamic_pointer_cast<media::QueuePlayer>(player)) {
        queue->removeAllItems();
    } else {
        player->replaceCurrentItem(nullptr);
    }
}

} // namespace marivolt
