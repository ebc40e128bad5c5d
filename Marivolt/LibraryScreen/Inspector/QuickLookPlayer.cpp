/*
 * Feeds a player layer view from one of two paths. A local file gets its player at once, together
 * with an end observer that seeks back to zero and plays again; a cloud record is fetched by a
 * task on the main executor, which attaches the player when it arrives. Both paths keep the result
 * in player_, and callbacks that arrive late compare against it before acting. Stopping cancels
 * the fetch, drops the observer and hands the player to the releaser, whichever path made it.
 */
#include "Marivolt/LibraryScreen/Inspector/QuickLookPlayer.hpp"

#include "Marivolt/WallpaperDetail/PreviewManager.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskCore.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/PlayerItem.hpp"
#include "Platform/media/QueuePlayer.hpp"

#include <iostream>

namespace marivolt {

namespace core = platform::core;
namespace media = platform::media;

QuickLookPlayerCoordinator::QuickLookPlayerCoordinator(Loader loader, Releaser releaser)
    : loader_(std::move(loader)), releaser_(std::move(releaser)) {
    // Each default is filled in separately, so a caller may replace just one. A custom loader
    // without a releaser still returns its players to the preview manager.
    if (!loader_) {
        loader_ = [](platform::cloud::RecordID id) -> core::Task<std::shared_ptr<media::Player>> {
            auto loading = PreviewManager::shared().previewAsset(std::move(id));
            co_return co_await std::move(loading);
        };
    }
    if (!releaser_) {
        releaser_ = [](const std::shared_ptr<media::Player>& player) {
            PreviewManager::shared().release(player);
        };
    }
}

void QuickLookPlayerCoordinator::release(const std::shared_ptr<media::Player>& player) const {
    // Removes the looper of a cloud player (nothing for a local one), pauses and empties it.
    releaser_(player);
}

// Expects an idle coordinator, since it neither cancels an earlier fetch nor releases an earlier
// player; call stop first to reuse one. The coordinator must be owned by a shared_ptr, because
// both paths take a pointer to themselves.
void QuickLookPlayerCoordinator::load(const PreviewSource& source,
                                      const std::shared_ptr<platform::ui::PlayerLayerView>& view) {
    playerView_ = view;
    if (const auto* url = source.url()) {
        auto item = media::PlayerItem::make(media::URLAsset::make(url->absoluteString()));
        auto player = media::Player::make(item, playerConfiguration);
        player->setActionAtItemEnd(media::Player::ActionAtItemEnd::none);
        player->volume = 0;
        player->automaticallyWaitsToMinimizeStalling = false;
        player->preventsDisplaySleepDuringVideoPlayback = false;
        // Weak pointers keep the observer, which this object stores, from keeping the coordinator
        // and the player alive.
        std::weak_ptr<QuickLookPlayerCoordinator> weakSelf = weak_from_this();
        std::weak_ptr<media::Player> weakPlayer = player;
        loopObserver_ = item->observeDidPlayToEnd([weakSelf, weakPlayer] {
            core::MainExecutor::shared().post([weakSelf, weakPlayer] {
                auto self = weakSelf.lock();
                auto current = weakPlayer.lock();
                // A late end of a player that was stopped or replaced does nothing.
                if (!self || !current || self->player_ != current) {
                    return;
                }
                current->seek(media::MediaTime::zero(), media::MediaTime::zero(), media::MediaTime::zero(),
                              [weakSelf, weakPlayer](bool finished) {
                                  core::MainExecutor::shared().post([weakSelf, weakPlayer, finished] {
                                      auto self = weakSelf.lock();
                                      auto current = weakPlayer.lock();
                                      // The seek ends later, so everything is checked again: stop
                                      // may have cleared player_ in between, and an unfinished
                                      // seek must not start playback.
                                      if (finished && self && current && self->player_ == current) {
                                          current->play();
                                      }
                                  });
                              });
            });
        });
        player_ = player;
        view->setPlayer(player);
        player->play();
        return;
    }
    // The task holds the coordinator and the view strongly, so both outlive a fetch that is still
    // running.
    auto self = shared_from_this();
    const auto recordID = *source.recordID();
    auto loading = [self, view, recordID]() -> core::Task<void> {
        std::shared_ptr<media::Player> player;
        // The error is carried out of the handler because co_await is not allowed inside a catch
        // block, and the cancellation check below needs it.
        std::optional<std::string> failure;
        try {
            auto fetching = self->loader_(recordID);
            player = co_await std::move(fetching);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (failure) {
            // No retry: the card stays without a picture until it is closed.
            if (!(co_await core::taskIsCancelled())) {
                std::cout << "Failed to load preview: " << *failure << std::endl;
            }
            co_return;
        }
        // This check has to come before player_ is set: stop has already run by then, so a player
        // stored now would not be released by it.
        if (co_await core::taskIsCancelled()) {
            // The card closed meanwhile: the late player goes at once.
            self->release(player);
            co_return;
        }
        self->player_ = player;
        view->setPlayer(player);
        player->seek(media::MediaTime::zero());
        player->play();
    };
    loadTask_ = core::spawnOnMain(std::move(loading));
}

// Cancelling does not interrupt the fetch here; the task notices it at its own checks and gives
// back a late player. A second call finds everything empty and does nothing.
void QuickLookPlayerCoordinator::stop() {
    if (loadTask_) {
        loadTask_->cancel();
        loadTask_.reset();
    }
    loopObserver_.reset();
    if (player_) {
        release(player_);
        // The view is held weakly and may already be gone, while the player still has to be
        // released.
        if (auto view = playerView_.lock()) {
            view->setPlayer(nullptr);
        }
        player_.reset();
    }
}

} // namespace marivolt
