#pragma once

// Blurred shadows shared between rasters of the same shape: a shadow depends on the alpha of
// what casts it (with the blur and the colour) and nothing else, so the cards of a grid, all of
// one size and outline, need one blur between them, and a card whose picture arrives keeps its.

#include <QImage>
#include <QRect>

#include <list>

namespace platform::ui::detail {

struct SharedShadow {
    QImage alpha; // of the raster that cast it (Format_Alpha8)
    double sigma = 0;
    QRgb color = 0;
    QImage shadow;
    int pad = 0;
    int reduce = 1;
    QRect opaque;
};

/// The shapes cast lately (each drawing thread its own). A shape cast once waits among the
/// recent ones; found again (the second card of a grid finds the first's), it moves among the
/// shared ones, which the run of one-off shapes an animation casts (a hovered card's caption
/// and lift at every step of its zoom) cannot push out: only a shape found again since takes a
/// shared one's place, the one found longest ago, which goes back among the recent ones.
class SharedShadows {
public:
    /// The entry for a raster with exactly this alpha, blur and colour, or null.
    const SharedShadow* find(const QImage& alpha, double sigma, QRgb color);
    void add(SharedShadow shadow);

    static constexpr std::size_t recentCapacity = 8;
    static constexpr std::size_t sharedCapacity = 8;

private:
    std::list<SharedShadow> recent_; // the most recent first
    std::list<SharedShadow> shared_; // the one found last first
};

SharedShadows& sharedShadows();

} // namespace platform::ui::detail
