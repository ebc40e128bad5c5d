#pragma once

// A Gaussian blur of a bitmap, with the edge pixels repeated outward (so the picture does not
// darken towards its borders). The Gaussian is approximated by three extended box passes per
// direction (fractional box radius, after Gwosdek, Grewenig, Bruhn and Weickert, "Theoretical
// foundations of Gaussian convolution by extended box filtering", 2011): its cost per pixel does
// not grow with sigma. Colours are blurred premultiplied, so transparent pixels do not bleed.
//
// Sigma rule: `sigma` is the Gaussian's standard deviation in pixels. A blur given as a "radius"
// by the screens (the collection caption's 20 points, the collection page's hero) passes that
// radius as sigma, times the pixels per point of the bitmap.

#include "Platform/graphics/Image.hpp"

namespace platform::graphics {

// The blurred picture, same size and format. A sigma of 0 or less (or not a number) returns a copy.
Image gaussianBlurred(const Image& image, double sigma);

// Rows firstRow ..< firstRow + rowCount of gaussianBlurred(image, sigma) (to within a grey level
// of rounding), computed from only the rows they depend on (see gaussianBlurReach), so a band of
// a tall picture costs what the band costs. Rows outside the image are left out. Throws
// GraphicsError for a negative count.
Image gaussianBlurredRows(const Image& image, double sigma, int firstRow, int rowCount);

// How many pixels away a source pixel still changes a blurred one, in either direction.
int gaussianBlurReach(double sigma);

} // namespace platform::graphics
