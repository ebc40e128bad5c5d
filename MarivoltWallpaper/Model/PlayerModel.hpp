#pragma once

// The observable description of what one display's desktop player shows. The coordinator owns
// one per display that has content and writes its published properties; the display's player
// reads them and subscribes to their publishers. Main thread only.
//
// Header-only on purpose: the players library reads models without linking the agent library
// that fills them.

#include "Marivolt/Model/Modes.hpp"
#include "Marivolt/Model/PlaylistItem.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/reactive/Published.hpp"

#include <optional>
#include <string>

namespace marivolt::wallpaper {

class PlayerModel : public platform::reactive::ObservableObject {
public:
    using UUID = platform::foundation::UUID;
    using Rect = platform::graphics::Rect;
    template <class T> using Published = platform::reactive::Published<T>;

    PlayerModel(UUID id, std::string screenName, Rect screenFrame, PlaylistItem originalContent,
                std::string resolvedVideoURL, std::string resolvedThumbnailURL,
                PlaybackState globalPlaybackState, bool isIndividuallyDisabled)
        : id(std::move(id)), screenName(std::move(screenName)), screenFrame(*this, screenFrame),
          originalContent(*this, std::move(originalContent)),
          resolvedVideoURL(*this, std::move(resolvedVideoURL)),
          resolvedThumbnailURL(*this, std::move(resolvedThumbnailURL)),
          globalPlaybackState(*this, globalPlaybackState),
          isIndividuallyDisabled(*this, isIndividuallyDisabled) {}

    PlayerModel(const PlayerModel&) = delete;
    PlayerModel& operator=(const PlayerModel&) = delete;

    // The display's UUID, and the model's identity.
    const UUID id;
    // The display's name when the model was made.
    const std::string screenName;

    // The display's frame in global screen coordinates.
    Published<Rect> screenFrame;
    // The desktop item exactly as stored in the display's queue.
    Published<PlaylistItem> originalContent;
    // The local file to play (URL string): the cached copy of a video, a scene's own file.
    Published<std::string> resolvedVideoURL;
    Published<std::string> resolvedThumbnailURL;
    Published<PlaybackState> globalPlaybackState;
    // The display is among the configuration's excluded displays.
    Published<bool> isIndividuallyDisabled;
    // The Lock Screen item, its url already the local file, when the Lock Screen does not simply
    // follow the desktop.
    Published<std::optional<PlaylistItem>> lockScreenContent{*this, std::nullopt};
    Published<bool> desktopAnimated{*this, true};
    Published<bool> lockScreenAnimated{*this, true};
    // Still image files (URL strings) standing in for a surface that is not animated.
    Published<std::optional<std::string>> desktopStillImage{*this, std::nullopt};
    Published<std::optional<std::string>> lockScreenStillImage{*this, std::nullopt};

    // Playing and not switched off on this display.
    bool shouldBeVisible() const {
        return globalPlaybackState.get() == PlaybackState::playing && !isIndividuallyDisabled.get();
    }

    // What the player loads for the desktop: the stored item with the resolved file and thumbnail.
    PlaylistItem resolvedContent() const {
        PlaylistItem item = originalContent.get();
        item.url = resolvedVideoURL.get();
        item.thumbnailUrl = resolvedThumbnailURL.get();
        return item;
    }
};

} // namespace marivolt::wallpaper
