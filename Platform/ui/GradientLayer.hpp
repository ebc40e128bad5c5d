#pragma once

#include "Platform/ui/Layer.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::ui {

/// An animation of one of a gradient layer's two points ("startPoint" or "endPoint"), timed by
/// the layer's local time (Layer::convertTime), so a layer whose time is frozen holds it still.
/// Without `from` it starts at the point shown when it is added. With a spring curve the
/// progress is the spring's at each moment, cut off at `duration`.
struct PointAnimation {
    enum class FillMode { removed, forwards };

    std::string keyPath; // "startPoint" or "endPoint"; any other key path is refused
    std::optional<graphics::Point> from;
    graphics::Point to;
    double duration = 0.25;
    std::variant<TimingFunction, Spring> curve = TimingFunction::defaultCurve();
    /// Off together with FillMode::forwards: once over, the animation stays and holds the value it
    /// reached at its end until it is removed or replaced.
    bool removedOnCompletion = true;
    FillMode fillMode = FillMode::removed;

    static PointAnimation spring(std::string keyPath, Spring spring, double duration);
    /// The progress at `elapsed` seconds of local time: 0 before, the curve's value at the
    /// duration after it.
    double progressAt(double elapsed) const;
    bool operator==(const PointAnimation&) const = default;
};

/// A layer filled with an axial gradient: colours spread evenly along the axis from
/// `startPoint` to `endPoint`, given in the unit space of its bounds ((0, 0) top left, (1, 1)
/// bottom right) and padded beyond them. The gradient is drawn with QPainter into the layer's
/// contents image, in the unit square at a resolution of its own (a single row or column, a
/// pixel per pixel of the layer along it, when the axis is vertical or horizontal) and stretched
/// over the bounds, so its cost grows only with the layer's length. While a point animation runs the layer redraws on every frame of the
/// display link. Main thread only.
class GradientLayer : public Layer {
public:
    struct Points {
        graphics::Point start;
        graphics::Point end;
        bool operator==(const Points&) const = default;
    };

    static std::shared_ptr<GradientLayer> make();
    ~GradientLayer() override;

    const std::vector<graphics::Color>& colors() const { return colors_; }
    void setColors(std::vector<graphics::Color> colors);
    graphics::Point startPoint() const { return points_.start; }
    void setStartPoint(graphics::Point point);
    graphics::Point endPoint() const { return points_.end; }
    void setEndPoint(graphics::Point point);

    /// Adds (or, under the same key, replaces) an animation of one point; it begins at the
    /// layer's local time now. False, and nothing added, for an unknown key path.
    bool addPointAnimation(PointAnimation animation, const std::string& key);
    /// The point animation under `key`, with its `from` filled in.
    std::optional<PointAnimation> pointAnimation(const std::string& key) const;
    void removeAllAnimations() override;
    std::vector<std::string> animationKeys() const override;
    /// Also true while a point animation is under way and the layer's time moves.
    bool hasAnimations() const override;

    /// The points shown at `mediaTime`: the model points with the point animations applied, in
    /// the order they were added (the last one of a key path governs it).
    Points presentationPoints(double mediaTime) const;
    Points presentationPoints() const { return presentationPoints(currentMediaTime()); }

    std::shared_ptr<const graphics::Image> contentsToDraw() override;

    /// The gradient of `colors` from `start` to `end` (unit space) in a picture of the given
    /// pixels, premultiplied BGRA.
    static graphics::Image renderGradient(const std::vector<graphics::Color>& colors, Points points,
                                          int width, int height);
    /// The resolution of the picture along an axis the gradient varies on; an axis-aligned
    /// gradient's strip is as long as the layer is in pixels, up to kMaxStripLength.
    static constexpr int kResolution = 256;
    static constexpr int kMaxStripLength = 8192;

protected:
    GradientLayer() = default;
    void timingDidChange() override;

private:
    struct Running {
        PointAnimation animation;
        double begin = 0; // local time
        std::uint64_t serial = 0;
    };
    bool inProgress(const Running& running, double localTime) const;
    /// Starts or stops following the display link as point animations begin, end, freeze or thaw.
    void refreshTicking();
    void redrawModel();

    std::vector<graphics::Color> colors_;
    Points points_{{0.5, 0}, {0.5, 1}};
    std::map<std::string, Running> running_;
    std::uint64_t nextSerial_ = 0;
    bool ticking_ = false;
    core::WorkHandle endTimer_;
    Points drawnPoints_{};
    std::shared_ptr<const graphics::Image> drawn_;
};

} // namespace platform::ui
