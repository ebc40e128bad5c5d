// The desired system wallpaper state and the system wallpaper update that hands it to the
// aerial staging.

#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"

#include "Platform/foundation/URL.hpp"

#include <algorithm>
#include <filesystem>

namespace marivolt::wallpaper {

using platform::core::Task;

using platform::core::taskIsCancelled;
using platform::foundation::URL;

namespace {

// A file exists at the path of a URL string (a plain absolute path counts too).
bool fileExists(const std::string& url) {
    std::filesystem::path path;
    if (auto parsed = URL::parse(url); parsed && parsed->isFileURL()) {
        path = parsed->path();
    } else if (!url.empty() && url.front() == '/') {
        path = url;
    } else {
        return false;
    }
    // The overload with an error code does not throw; a path that cannot be examined reads as
    // missing.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// A location as the aerial records keep it: URL text as it is, an absolute path as a file URL.
std::optional<URL> aerialURL(const std::string& text) {
    // Without this, "/a/b.mov" would be parsed as URL text without a scheme. Other text goes to
    // the parser unchanged, and callers must handle an empty result.
    if (!text.empty() && text.front() == '/')
        return URL::fileURL(text);
    return URL::parse(text);
}

} // namespace

// Decides whether a state is a new request. A state that matches the current one keeps its ticket,
// so repeating an unchanged update does not supersede the reconciliation already under way; any
// difference, or the lack of a ticket, takes the next one. The new state is stored in both cases.
void PlayerCoordinator::adoptDesiredWallpaperState(DesiredWallpaperState state) {
    if (state.matches(desiredWallpaperState_) && desiredWallpaperState_.requestTicket) {
        state.requestTicket = desiredWallpaperState_.requestTicket;
    } else {
        state.requestTicket = wallpaperRequestGeneration_->next();
    }
    desiredWallpaperState_ = std::move(state);
}

// Collects the videos of the desktop queues without repeats, in order of first appearance: queues
// [a, b] and [b, c] give a, b, c. Identity is the marivoltId, so of two items with the same one
// only the first is kept.
std::vector<PlaylistItem> PlayerCoordinator::desktopVideoItems(const PlayerConfiguration& configuration) {
    std::vector<PlaylistItem> items;
    auto take = [&items](const PlayerQueue& queue) {
        for (const auto& item : queue.items) {
            if (!item.type.isVideo()) {
                continue;
            }
            bool known = std::any_of(items.begin(), items.end(), [&item](const PlaylistItem& other) {
                return other.marivoltId == item.marivoltId;
            });
            if (!known) {
                items.push_back(item);
            }
        }
    };
    // Exclusions are only looked at for individual queues; the mirrored queue is taken whole.
    if (configuration.mode == DisplayMode::mirrored) {
        take(configuration.mirrored);
    } else {
        for (const auto& [display, queue] : configuration.individual) {
            if (!configuration.isExcluded(display)) {
                take(queue);
            }
        }
    }
    return items;
}

// Builds the state in steps whose order matters: select a video per display, keep the last video
// aerial of displays now without one, add the current videos, remember them per display, and then
// add the queued videos. The first definition staged by a step after the kept ones wins, since
// later steps skip identifiers already present.
Task<DesiredWallpaperState>
PlayerCoordinator::buildDesiredWallpaperState(std::vector<std::shared_ptr<PlayerModel>> models,
                                              PlayerConfiguration configuration) {
    std::vector<std::shared_ptr<PlayerModel>> videoModels;
    for (const auto& model : models) {
        if (model->originalContent.get().type.isVideo()) {
            videoModels.push_back(model);
        }
    }
    // Maps a display's UUID string to the identifier of the wallpaper it should show.
    std::map<std::string, std::string> selected;
    for (const auto& model : videoModels) {
        selected[model->id.uuidString()] = model->originalContent.get().marivoltId;
    }
    std::map<std::string, CustomAerialDefinition> staged;

    // A display whose video gave way to a scene or a still keeps its last video aerial while
    // that video's file is there.
    for (const auto& model : models) {
        if (model->originalContent.get().type.isVideo()) {
            continue;
        }
        auto last = lastVideoAerialByScreen_.find(model->id.uuidString());
        // Both conditions are needed: a record whose file has been deleted would select an aerial
        // that cannot be staged any more.
        if (last != lastVideoAerialByScreen_.end() && fileExists(last->second.videoURL.absoluteString())) {
            selected[model->id.uuidString()] = last->second.marivoltId;
            staged.insert_or_assign(last->second.marivoltId, last->second);
        }
    }
    for (const auto& model : videoModels) {
        const PlaylistItem content = model->originalContent.get();
        // Two displays showing the same video share one definition, named after the first of them.
        // A kept aerial with the same identifier also stays as it is.
        if (staged.count(content.marivoltId) == 0) {
            auto video = aerialURL(model->resolvedVideoURL.get());
            auto thumbnail = aerialURL(model->resolvedThumbnailURL.get());
            // The definition needs both locations; a video lacking either one is left out with a
            // warning and the others go on.
            if (!video || !thumbnail) {
                log(LogLevel::warning, "Failed to resolve aerial asset URLs for " + content.title);
                continue;
            }
            staged.emplace(content.marivoltId,
                           CustomAerialDefinition{content.title, *video, *thumbnail, content.marivoltId,
                                                  model->id.uuidString()});
        }
    }
    for (const auto& model : videoModels) {
        const std::string display = model->id.uuidString();
        // The record follows what was really staged. If the current video could not be staged, its
        // display's older record is erased, so that a later switch to a still does not bring back
        // a video from before.
        auto aerial = staged.find(model->originalContent.get().marivoltId);
        if (aerial != staged.end()) {
            lastVideoAerialByScreen_.insert_or_assign(display, aerial->second);
        } else {
            lastVideoAerialByScreen_.erase(display);
        }
    }

    // The videos queued to play next are staged ahead of time.
    const std::string namingScreen =
        videoModels.empty() ? std::string("staged") : videoModels.front()->id.uuidString();
    for (const auto& item : desktopVideoItems(configuration)) {
        // Checked before resolving, so videos already staged cost no further lookup.
        if (staged.count(item.marivoltId) != 0) {
            continue;
        }
        std::optional<std::string> url;
        std::string failure;
        try {
            // The coroutine can be suspended here for each queued video, so settings and
            // configuration may change meanwhile; updateSystemWallpaper checks them again
            // afterwards.
            url = co_await env_.resolveVideoURL(item);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // Reached both when resolving threw and when it returned nothing; in the second case the
        // failure text is empty. One unresolved video does not keep the rest from being staged.
        if (!url) {
            log(LogLevel::warning,
                "Failed to resolve staged aerial asset for " + item.title + ": " + failure);
            continue;
        }
        auto video = aerialURL(*url);
        auto thumbnail = aerialURL(item.thumbnailUrl);
        if (!video || !thumbnail) {
            log(LogLevel::warning, "Failed to resolve staged aerial asset for " + item.title + ": not a URL");
            continue;
        }
        staged.emplace(item.marivoltId,
                       CustomAerialDefinition{item.title, *video, *thumbnail, item.marivoltId, namingScreen});
    }

    DesiredWallpaperState state;
    for (auto& [id, aerial] : staged) { // the map keeps them sorted by wallpaper identifier
        state.stagedAerials.push_back(aerial);
    }
    state.screenWallpapers = std::move(selected);
    info("Desired wallpaper state: staged=" + std::to_string(state.stagedAerials.size()) +
         ", selectedDisplays=" + std::to_string(state.screenWallpapers.size()));
    co_return state;
}

// Turns the visible models into a desired state, adopts it and has it reconciled. It may be
// cancelled or overtaken while the state is being built, so nothing is adopted until the
// conditions have been checked a second time.
Task<void> PlayerCoordinator::updateSystemWallpaper(std::vector<std::shared_ptr<PlayerModel>> models) {
    if (!env_.settings || !env_.settings->enableAerialCreation().get() || isExtensionPathActive()) {
        co_return;
    }
    info("Reconciling system wallpapers/aerials...");
    const PlayerConfiguration configuration = env_.configuration.current();
    // The recovery identifier changes only with a new playback request. One set by turning aerial
    // creation on therefore survives later updates until the next such request.
    if (configuration.playbackRequestID != lastWallpaperPlaybackRequestID_) {
        lastWallpaperPlaybackRequestID_ = configuration.playbackRequestID;
        wallpaperRecoveryRequestID_ = configuration.playbackRequestID;
    }
    if (configuration.playbackState != PlaybackState::playing) {
        info("Skipping wallpaper update - playback is " + toString(configuration.playbackState));
        // Adopting an empty state takes away what validations would restore:
        // runWallpaperValidation stops when both lists are empty, so a file change during a pause
        // does not repair the aerials.
        adoptDesiredWallpaperState(DesiredWallpaperState{});
        co_return;
    }
    std::vector<std::shared_ptr<PlayerModel>> visible;
    for (const auto& model : models) {
        if (model->shouldBeVisible()) {
            visible.push_back(model);
        }
    }
    // Sorted so that the naming display and the definition chosen for a shared video do not depend
    // on the order in which the models arrived.
    std::sort(visible.begin(), visible.end(),
              [](const auto& a, const auto& b) { return a->id.uuidString() < b->id.uuidString(); });
    if (visible.empty()) {
        info("Skipping wallpaper update - no visible playing models");
        adoptDesiredWallpaperState(DesiredWallpaperState{});
        co_return;
    }
    bool anyVideo = std::any_of(visible.begin(), visible.end(), [](const auto& model) {
        return model->originalContent.get().type.isVideo();
    });
    // Unlike the two exits above, this one leaves the adopted state alone, so a switch from video
    // to stills only does not clear the aerials already desired, and validations keep restoring
    // them.
    if (!anyVideo) {
        info("Skipping wallpaper update - no visible video");
        co_return;
    }

    // Taken before the suspension below, to tell afterwards whether a newer recovery was requested
    // in the meantime.
    const std::optional<UUID> recoveryRequestID = wallpaperRecoveryRequestID_;
    DesiredWallpaperState state = co_await buildDesiredWallpaperState(visible, configuration);
    if (co_await taskIsCancelled()) {
        co_return;
    }
    // The state was built from these inputs, so a change to any of them makes it stale. It is
    // dropped without being adopted, and the adopted state stays as it was.
    if (!env_.settings->enableAerialCreation().get() || !(env_.configuration.current() == configuration) ||
        wallpaperRecoveryRequestID_ != recoveryRequestID) {
        co_return;
    }
    state.recoveryRequestID = recoveryRequestID;
    adoptDesiredWallpaperState(std::move(state));
    // A copy, because the daemon check below may suspend and another update may adopt a different
    // state meanwhile; this run must pass on its own lists with its own ticket.
    const DesiredWallpaperState adopted = desiredWallpaperState_;

    if (aerialManager() && aerialManager()->mode() == AerialSystemMode::legacy) {
        auto daemon = env_.daemonManager ? env_.daemonManager() : nullptr;
        if (daemon) {
            co_await daemon->updateStatus();
            // Asked for again after the suspension, since the provider may hand out a different
            // daemon or none by then; the null check below covers both.
            daemon = env_.daemonManager();
        }
        if (!daemon || daemon->status() != DaemonStatus::connected) {
            log(LogLevel::warning, "Legacy Aerial mode but daemon status was not connected, aborting");
            // The state stays adopted although this run ends, so a later validation still works
            // with it.
            co_return;
        }
    }
    co_await runWallpaperReconciliation(adopted.stagedAerials, adopted.screenWallpapers,
                                        AerialReconcileReason::playerStateChanged, adopted.recoveryRequestID,
                                        adopted.requestTicket, "Wallpaper reconcile");
}

} // namespace marivolt::wallpaper
