// Player models from the configuration, and the Lock Screen contents of renderer mode.

#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <filesystem>

namespace marivolt::wallpaper {

using platform::core::Task;

using platform::core::spawnOnMain;
using platform::core::taskIsCancelled;
using platform::foundation::URL;

namespace {

using UUID = platform::foundation::UUID;

// Gives a copy of the item at the queue's index, or none when the surface has no queue or the
// index lies outside it. With 3 items, 0 to 2 give an item while -1 and 3 give none, as does index
// 0 in an empty queue.
std::optional<PlaylistItem> currentItem(const PlayerConfiguration& configuration, const SurfaceID& surface) {
    auto queue = configuration.queue(surface);
    if (!queue || queue->index < 0 || queue->index >= static_cast<std::int64_t>(queue->items.size())) {
        return std::nullopt;
    }
    return queue->items[static_cast<std::size_t>(queue->index)];
}

bool isFileURL(const std::string& text) {
    auto url = URL::parse(text);
    return url && url->isFileURL();
}

platform::graphics::Rect frameOf(const DisplayScreen& screen) {
    return platform::graphics::Rect(screen.x, screen.y, screen.width, screen.height);
}

// Compares first, so a reconcile that changes nothing for this property does not assign it and its
// subscribers are not notified.
template <class T> void assignIfChanged(platform::reactive::Published<T>& property, const T& value) {
    if (!(property.get() == value)) {
        property = value;
    }
}

} // namespace

// Needs system version 26.0.0 or later, a kind the build lists, and a file URL, because
// updatePlayerModels takes the item's url directly as the file. Without a provider of kinds the
// set is empty and no scene passes.
bool PlayerCoordinator::isSceneShowable(const PlaylistItem& item) const {
    bool modernSystem = platform::system::OperatingSystemVersion::current().isAtLeast({26, 0, 0});
    auto kinds = env_.supportedSceneKinds ? env_.supportedSceneKinds() : std::set<std::string>{};
    return modernSystem && kinds.count(item.type.rawValue()) != 0 && isFileURL(item.url);
}

std::optional<std::string> PlayerCoordinator::stillImageURL(const std::optional<std::string>& name) const {
    if (env_.managesSystemWallpaper || !name || !env_.stillImagePath) {
        return std::nullopt;
    }
    auto path = env_.stillImagePath(*name);
    // The error_code overload keeps a file system failure from throwing here; it reads as a
    // missing file, and the model gets no still image.
    std::error_code error;
    if (!path || !std::filesystem::exists(*path, error)) {
        return std::nullopt;
    }
    return URL::fileURL(*path).absoluteString();
}

// The arguments are taken by value so that the coroutine frame owns them across its waits. A
// display absent from the result has no Lock Screen item of its own, or one that could not be
// resolved or shown.
Task<std::map<platform::foundation::UUID, PlaylistItem>>
PlayerCoordinator::resolvedLockScreenContents(PlayerConfiguration configuration, std::vector<UUID> displays) {
    std::map<UUID, PlaylistItem> result;
    if (env_.managesSystemWallpaper) {
        co_return result;
    }
    // Keyed by marivoltId, so two displays with the same item resolve it once. Failures are not
    // remembered: the next display with that item tries again.
    std::map<std::string, PlaylistItem> memo;
    for (const auto& display : displays) {
        auto lockSurface = configuration.surface(display, true);
        // The Lock Screen uses the desktop's own surface here, so there is no separate content to
        // report for this display.
        if (lockSurface == configuration.surface(display, false)) {
            continue;
        }
        auto item = currentItem(configuration, lockSurface);
        if (!item) {
            continue;
        }
        if (auto known = memo.find(item->marivoltId); known != memo.end()) {
            result.emplace(display, known->second);
            continue;
        }
        if (item->type.isVideo()) {
            std::optional<std::string> file;
            // co_await is not allowed inside a catch block, so the handler only keeps the text,
            // and the cancellation check that decides about logging comes after it.
            std::string failure;
            try {
                file = co_await env_.resolveVideoURL(*item);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            if (!file) {
                if (!(co_await taskIsCancelled())) {
                    log(LogLevel::error,
                        "Failed to resolve cache URL for the Lock Screen's " + item->title + ": " + failure);
                }
                continue;
            }
            PlaylistItem resolved = *item;
            resolved.url = *file;
            memo.emplace(item->marivoltId, resolved);
            result.emplace(display, resolved);
        } else if (isSceneShowable(*item)) {
            memo.emplace(item->marivoltId, *item);
            result.emplace(display, *item);
        } else {
            log(LogLevel::warning, "Can't show " + item->title + " (" + item->type.rawValue() +
                                       ") on the Lock Screen on this Mac or build");
        }
    }
    co_return result;
}

// Returns false only on cancellation, and then neither the published table nor the existing models
// have been changed. Everything that waits comes first and collects into local entries; the models
// are touched after the last wait. An empty table, as with no screens, is still published and
// returns true.
Task<bool> PlayerCoordinator::updatePlayerModels() {
    const PlayerConfiguration configuration = env_.configuration.current();
    const std::vector<ScreenRef> screens =
        uniqueScreens(env_.screensProvider ? env_.screensProvider() : std::vector<ScreenRef>{});
    std::vector<UUID> displays;
    for (const auto& screen : screens) {
        displays.push_back(*screen->uuid);
    }

    auto self = shared_from_this();
    auto lockBody = [self, configuration, displays]() -> Task<std::map<UUID, PlaylistItem>> {
        co_return co_await self->resolvedLockScreenContents(configuration, displays);
    };
    // The Lock Screen contents resolve in their own task, which can progress while the loop below
    // waits for desktop videos. It holds the coordinator strongly and works on its own copies of
    // the configuration and displays.
    auto lockTask = spawnOnMain(std::move(lockBody));

    struct Entry {
        ScreenRef screen;
        UUID id;
        PlaylistItem item;
        std::string file;
        bool excluded = false;
    };
    std::vector<Entry> entries;
    bool cancelled = false;
    for (const auto& screen : screens) {
        const UUID id = *screen->uuid;
        auto item = currentItem(configuration, configuration.surface(id, false));
        if (!item) {
            continue;
        }
        std::string file;
        if (item->type.isVideo()) {
            std::optional<std::string> resolved;
            std::string failure;
            try {
                resolved = co_await env_.resolveVideoURL(*item);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            // Checked before the result, because a cancelled resolve may also end in an exception
            // and would otherwise be logged as a failure.
            if (co_await taskIsCancelled()) {
                cancelled = true;
                break;
            }
            if (!resolved) {
                log(LogLevel::error, "Failed to resolve cache URL for " + item->title + ": " + failure);
                continue;
            }
            file = *resolved;
        } else if (isSceneShowable(*item)) {
            file = item->url;
        } else {
            log(LogLevel::warning,
                "Can't show " + item->title + " (" + item->type.rawValue() + ") on this Mac or build");
            continue;
        }
        entries.push_back(Entry{screen, id, *item, file, configuration.isExcluded(id)});
    }

    if (cancelled || co_await taskIsCancelled()) {
        // The Lock Screen work is a separate task, so it is cancelled explicitly and awaited,
        // which keeps it from running on after this call. Its result and errors no longer matter.
        lockTask.cancel();
        try {
            co_await lockTask.value();
        } catch (const std::exception&) {
        }
        co_return false;
    }
    std::map<UUID, PlaylistItem> lockContents;
    // If the Lock Screen task fails, the map stays empty and the desktop models are still
    // published, without Lock Screen content.
    try {
        lockContents = co_await lockTask.value();
    } catch (const std::exception&) {
    }
    if (co_await taskIsCancelled()) {
        co_return false;
    }

    // From here on nothing waits, so no observer sees a half-built table.
    const Models current = playerModels.get();
    // Filled from nothing rather than edited, so a display that is gone, or whose item could not
    // be resolved or shown, loses its model simply by having no entry.
    Models next;
    for (const auto& entry : entries) {
        std::shared_ptr<PlayerModel> model;
        if (auto known = current.find(entry.id); known != current.end()) {
            // A display that already has a model keeps the same object and only its contents
            // change, so whoever holds the pointer sees the new values.
            model = known->second;
            model->screenFrame = frameOf(*entry.screen);
            model->originalContent = entry.item;
            model->resolvedVideoURL = entry.file;
            model->resolvedThumbnailURL = entry.item.thumbnailUrl;
            model->globalPlaybackState = configuration.playbackState;
            model->isIndividuallyDisabled = entry.excluded;
        } else {
            model = std::make_shared<PlayerModel>(
                entry.id, entry.screen->localizedName, frameOf(*entry.screen), entry.item, entry.file,
                entry.item.thumbnailUrl, configuration.playbackState, entry.excluded);
        }
        next.emplace(entry.id, model);
    }

    const bool reduceMotion = env_.reduceMotion && env_.reduceMotion();
    const std::optional<UUID> preferred =
        displays.empty() ? std::nullopt : std::optional<UUID>(displays.front());
    for (const auto& [id, model] : next) {
        std::optional<PlaylistItem> lockItem;
        if (auto found = lockContents.find(id); found != lockContents.end()) {
            lockItem = found->second;
        }
        auto desktopStill =
            stillImageURL(configuration.effectiveStillImage(id, SlotRole::desktop, displays, preferred));
        auto lockStill =
            stillImageURL(configuration.effectiveStillImage(id, SlotRole::lockScreen, displays, preferred));
        bool desktopAnimated = false;
        bool lockAnimated = false;
        // With reduced motion both flags stay false, whatever the configuration says.
        if (!reduceMotion) {
            // When mirrored, the desktop flag is looked up for the primary display, with the first
            // screen as the preferred choice, and for this display if there is no primary. In the
            // other modes the configuration names the source for each display.
            UUID desktopSource = configuration.mode == DisplayMode::mirrored
                                     ? configuration.primaryDisplay(displays, preferred).value_or(id)
                                     : configuration.desktopSource(id);
            desktopAnimated = configuration.isAnimated(desktopSource, SlotRole::desktop);
            lockAnimated = configuration.isAnimated(configuration.lockScreenSource(id), SlotRole::lockScreen);
        }
        assignIfChanged(model->lockScreenContent, lockItem);
        assignIfChanged(model->desktopAnimated, desktopAnimated);
        assignIfChanged(model->lockScreenAnimated, lockAnimated);
        assignIfChanged(model->desktopStillImage, desktopStill);
        assignIfChanged(model->lockScreenStillImage, lockStill);
    }

    // The table is replaced in one assignment after the Lock Screen content, animation flags and
    // still images are set, so subscribers receive finished models. reconcile goes on to the
    // players only after this.
    playerModels = next;
    co_return true;
}

} // namespace marivolt::wallpaper
