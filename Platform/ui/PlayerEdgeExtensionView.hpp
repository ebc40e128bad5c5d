#pragma once

#include "Platform/graphics/Image.hpp"
#include "Platform/media/Observation.hpp"
#include "Platform/ui/PlayerLayerView.hpp"

#include <cstdint>
#include <memory>

namespace platform::ui {

/// The background extension of live video: beside a player view's place, `sideWidth` points on
/// the leading and the trailing side show the picture's edges mirrored outwards and blurred (the
/// look the renderer's edge extension gives a still layer). The view spans the followed view's
/// place plus both sides, so it sits beneath that view as a sibling, its frame the followed
/// view's frame widened by `sideWidth` each way; the middle is left to the player view.
///
/// It is made from the picture the player already decoded, at a reduced resolution: a side is
/// sampled into cells of `kCellPoints` points, blurred there and drawn scaled up (a mirrored
/// edge blurred by 6 points holds no detail the cells lose). A side is made again only when a
/// new picture was shown since and that side is drawn, and only over the columns that can show
/// (`Renderer::visibleRect`); while the player shows no picture, or
/// the followed view is not beside this one, nothing is drawn.
class PlayerEdgeExtensionView : public View {
public:
    /// Points per cell of the reduced sides, and the blur's sigma in points.
    static constexpr double kCellPoints = 4;
    static constexpr double kBlurPoints = 6;

    explicit PlayerEdgeExtensionView(double sideWidth = 0);

    double sideWidth() const { return sideWidth_; }
    void setSideWidth(double points);
    /// The player view whose pictures are extended (held weakly).
    void follow(const std::shared_ptr<PlayerLayerView>& view);

    void draw(GraphicsContext& context) override;
    /// Drawn anew with every picture: never kept as a raster.
    bool hasLiveContent() const override { return true; }

    /// How many sides were made so far (each new picture makes at most the two that show).
    std::uint64_t sidesMade() const { return sidesMade_; }

    /// One side made from `frame` (the picture as a player layer hands it over) for content of
    /// `contentSize` points at `contentScale` pixels per point: `sideWidth` points of the
    /// content's leading (`trailing` false) or trailing edge mirrored outwards, in cells of
    /// `kCellPoints`, blurred by `kBlurPoints` with the edges repeated. Premultiplied BGRA;
    /// empty when there is nothing to make it of.
    static graphics::Image makeSide(const media::VideoFrame& frame, graphics::Size contentSize,
                                    double contentScale, double sideWidth, bool trailing);
    /// The cell columns [`from`, `to`) of that side (0 the leftmost), the same pixels as those
    /// columns of the whole side: made over them and as far around as the blur reaches.
    static graphics::Image makeSideColumns(const media::VideoFrame& frame, graphics::Size contentSize,
                                           double contentScale, double sideWidth, bool trailing, int from, int to);
    /// How many cell columns a side of `sideWidth` points has.
    static int sideColumns(double sideWidth);

private:
    struct Side {
        graphics::Image image;
        std::uint64_t frame = 0; // the followed view's picture count it was made of
        graphics::Size contentSize{0, 0};
        double width = 0;
        int from = 0, to = 0; // the cell columns made
    };

    void drawSide(GraphicsContext& context, PlayerLayerView& player, bool trailing);

    double sideWidth_ = 0;
    std::weak_ptr<PlayerLayerView> followed_;
    media::Observation observation_;
    Side sides_[2];
    std::uint64_t sidesMade_ = 0;
};

} // namespace platform::ui
