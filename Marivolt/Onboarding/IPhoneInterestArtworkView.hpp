#pragma once

// The artwork of the iPhone-interest question: a still picture with, while motion is allowed, a
// muted looping movie over it, a 3-D tilt towards the pointer and a soft glare moving across.
// With Reduce Motion on only the still picture shows and the pointer is ignored. The picture
// and the movie have the 24:13 shape.

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <optional>
#include <string>

namespace marivolt {

class IPhoneInterestLoopingVideoView;

struct IPhoneInterestArtworkView : platform::declarative::View<IPhoneInterestArtworkView> {
    static constexpr double aspectRatio = 24.0 / 13.0;

    platform::declarative::Environment<platform::declarative::ReduceMotionKey> systemReduceMotion;
    platform::declarative::State<platform::declarative::Point> pointer{{0, 0}, "pointer"};
    platform::declarative::State<bool> isHovering{false, "isHovering"};
    platform::declarative::State<bool> videoIsShowing{false, "videoIsShowing"};

    // The movie "iphone-interest.mov" of the main bundle, looked up once per process; none when
    // it is missing.
    static const std::optional<std::string>& videoURL();

    // A location in a W x H frame (origin top left) as a point of the fitted artwork, each
    // coordinate from -1 to 1 and (0, 0) at the centre; (0, 0) for an empty frame.
    static platform::declarative::Point normalizedPointer(platform::declarative::Point location,
                                                          platform::declarative::Size size);
    // Hover ended (none) or the pointer at a location.
    void handleHover(std::optional<platform::declarative::Point> location,
                     platform::declarative::Size size) const;
    void resetInteraction() const;

    platform::declarative::AnyView body() const;
};

// The movie view in declarative content: made once, torn down when it goes.
struct IPhoneInterestLoopingVideo : platform::declarative::ViewRepresentable<IPhoneInterestLoopingVideo> {
    std::string url;
    std::function<void(bool)> onDisplayChange;

    using Context = platform::declarative::RepresentableContext<std::monostate>;
    std::shared_ptr<IPhoneInterestLoopingVideoView> makeView(Context& context) const;
    void updateView(IPhoneInterestLoopingVideoView& view, Context& context) const;
    static void dismantleView(IPhoneInterestLoopingVideoView& view, std::monostate& coordinator);
};

} // namespace marivolt
