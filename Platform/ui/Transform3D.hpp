#pragma once

namespace platform::ui {

/// A rotation of a layer's plane in depth, seen through a perspective: first about the horizontal
/// axis (x), then about the vertical one (y), both through the layer's anchor point, then
/// projected onto the screen and followed by the layer's 2-D transform. Positive angles move the
/// top edge (about x) and the right edge (about y) away from the viewer.
///
/// `perspective` sets how strongly the far side shrinks: the eye stands max(width, height) /
/// perspective points in front of the plane (so 1 puts it one card's length away, 0.5 twice as
/// far); 0 is a flat (orthographic) projection.
struct Transform3D {
    double rotationX = 0; // radians
    double rotationY = 0; // radians
    double perspective = 0;

    bool isIdentity() const { return rotationX == 0 && rotationY == 0; }
    bool operator==(const Transform3D&) const = default;

    /// The projective 3 x 3 matrix (row-vector convention: [x y 1] · M) that maps the plane's
    /// points, given relative to the anchor, for a layer of `width` x `height` points.
    /// Entries row by row: m11 m12 m13 m21 m22 m23 m31 m32 m33.
    void matrix(double width, double height, double out[9]) const;
};

} // namespace platform::ui
