#pragma once

#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/media/Player.hpp"
#include "Platform/ui/PlayerLayerView.hpp"

#include <memory>

namespace pelwarn {

/// The platform view of a `VideoPlayerView`: a player layer view playing one file from the moment
/// it is made, aspect-filled, silent, back at the start each time the item plays to its end. It
/// keeps the token of that end-of-item observation; `stop()` (run when the declarative view goes)
/// pauses the player and ends the observation, so nothing keeps decoding a video no one shows.
class LoopingVideoLayerView final : public platform::ui::PlayerLayerView {
public:
    explicit LoopingVideoLayerView(const platform::foundation::URL& url);
    ~LoopingVideoLayerView() override;

    void stop();
    /// Times the item played to its end and was started again.
    int loopsStarted() const { return loops_; }
    bool isObservingEnd() const { return endObservation_.isValid(); }

private:
    platform::media::Observation endObservation_;
    int loops_ = 0;
};

/// A muted, looping video of a file URL, filling its frame (cropped to it). A new `url` on a
/// shown view does not change the video. The media stand-in decodes pictures only, so the video
/// is silent by construction.
struct VideoPlayerView : platform::declarative::ViewRepresentable<VideoPlayerView> {
    platform::foundation::URL url;

    explicit VideoPlayerView(platform::foundation::URL url) : url(std::move(url)) {}

    using Context = platform::declarative::RepresentableContext<std::monostate>;
    std::shared_ptr<LoopingVideoLayerView> makeView(Context& context) const;
    void updateView(LoopingVideoLayerView& view, Context& context) const;
    static void dismantleView(LoopingVideoLayerView& view, std::monostate& coordinator);
    bool operator==(const VideoPlayerView& other) const { return url == other.url; }
};

} // namespace pelwarn
