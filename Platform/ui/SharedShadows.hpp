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

/// The few shapes cast last, the most recent first (each drawing thread its own).
class SharedShadows {
public:
    /// The entry for a raster with exactly this alpha, blur and colour, or null.
    const SharedShadow* find(const QImage& alpha, double sigma, QRgb color);
    void add(SharedShadow shadow);

private:
    static constexpr std::size_t capacity = 8;
    std::list<SharedShadow> entries_;
};

SharedShadows& sharedShadows();

} // namespace platform::ui::detail
