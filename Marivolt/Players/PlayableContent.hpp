#pragma once

#include "Marivolt/Model/MarivoltType.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/View.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace marivolt {

// The contract between a display's player view and the content views it shows. The player view
// asks its content factory for a view and from then on talks to it only through these types, so it
// never knows whether it shows a video, a still image or a scene. Main thread only; every member
// answers at once except getSnapshot(), which is a task.

/// One remote copy of a content's picture: a layer that a remote host places into the layer tree it
/// serves. The content keeps every mount it handed out; the host keeps the one it shows.
class ContentMount {
public:
    virtual ~ContentMount() = default;

    /// The layer the remote host adds to its own tree.
    virtual std::shared_ptr<platform::ui::Layer> layer() const = 0;
    /// Sets the layer's frame and its contents scale.
    virtual void layout(platform::graphics::Rect frame, double scale) = 0;
    /// Takes the layer out of the remote tree; the mount is not used again.
    virtual void unmount() = 0;
};

/// Why a content view could not give a snapshot.
class PlayableContentError : public std::runtime_error {
public:
    enum class Code {
        fileReadCorruptFile, // there is no picture to give (an image that could not be decoded)
        noFrame,             // the media gave no frame at the asked time
        fileReadUnknown,     // the content's still could not be read or decoded (a scene's poster)
    };
    PlayableContentError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const { return code_; }
    std::string localizedDescription() const { return what(); }

private:
    Code code_;
};

/// A view that plays something. Always a view: the player view adds it as a subview, sets its
/// frame, autoresizing mask and alpha value, and removes it from its superview. A plain
/// PlayableView (one that is not also a WallpaperContent) counts as ready at once, is never probed
/// for stalls and gets no visibility or host calls.
class PlayableView : public platform::ui::View {
public:
    using View::View;

    /// Starts or resumes playback.
    virtual void play() = 0;
    /// Stops advancing and keeps the position.
    virtual void pause() = 0;
    /// Stops playback; a video also rewinds.
    virtual void stop() = 0;
    /// Final teardown, once: afterwards the view shows nothing, its playback operations do nothing
    /// and a second call does nothing.
    virtual void dispose() = 0;
    /// A still picture of what the content shows; throws when there is none.
    virtual platform::core::Task<platform::graphics::Image> getSnapshot() = 0;
};

/// What the player view and the extension bridge need to know about a content view.
class WallpaperContent : public PlayableView {
public:
    using PlayableView::PlayableView;

    // The host modes setHostEnvironment() is called with.
    static constexpr const char* hostModeDefault = "default";
    static constexpr const char* hostModeLocked = "locked";
    static constexpr const char* hostModeIdle = "idle";

    /// The content's kind: video, a scene kind, or unsupported("marivolt.stillImage").
    virtual MarivoltType kind() const = 0;
    /// The content shows a stable picture and may now be faded in.
    virtual bool isReadyToReveal() const = 0;
    /// The content is meant to be playing now: told to play, not disposed, not held back.
    virtual bool isActivelyPlaying() const = 0;
    /// The content can not show anything (failed media, unreadable image, failed scene).
    virtual bool hasFailed() const = 0;
    /// A number that grows while the content advances (seconds of a video, frames of a scene);
    /// nullopt when the content can not tell.
    virtual std::optional<double> playbackProgress() const = 0;
    /// Shows (true) or hides (false) the content's own layer in the local window.
    virtual void setLocallyVisible(bool visible) = 0;
    /// A new, independent copy of the picture for a remote host; null when there is none to give.
    virtual std::shared_ptr<ContentMount> makeRemoteMount() = 0;
    /// The host mode ("default", "locked" or "idle") and the host's appearance name.
    virtual void setHostEnvironment(const std::string& mode,
                                    const std::optional<std::string>& appearance) = 0;
};

/// The view's content side, or null for a plain PlayableView.
inline WallpaperContent* asWallpaperContent(PlayableView* view) {
    return dynamic_cast<WallpaperContent*>(view);
}
inline const WallpaperContent* asWallpaperContent(const PlayableView* view) {
    return dynamic_cast<const WallpaperContent*>(view);
}

} // namespace marivolt
