#pragma once

// Conversions between gamma-encoded sRGB, linear-light sRGB and OKLab, shared by the colour
// vocabulary of the kit and the atmosphere colours of the Discover page. Pure functions of their
// arguments, safe on any thread.

namespace marivolt {

// Three sRGB components, gamma-encoded or linear as the function that returns them says.
struct RgbComponents {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const RgbComponents&) const = default;
};

// An OKLab colour: perceptual lightness (0 black, 1 white) and the two opponent axes.
struct OKLabColor {
    double L = 0;
    double a = 0;
    double b = 0;
    double chroma() const;
    bool operator==(const OKLabColor&) const = default;
};

// The sRGB transfer function on one component, without clamping: c <= 0.04045 gives c / 12.92,
// otherwise ((c + 0.055) / 1.055)^2.4.
double srgbToLinear(double c);
// Its inverse on a linear component already in 0...1: 12.92 c up to 0.0031308, else
// 1.055 c^(1/2.4) - 0.055.
double linearToSrgb(double c);

// Each gamma-encoded component linearised on its own.
RgbComponents linearSRGB(double red, double green, double blue);
// Gamma-encoded sRGB to OKLab: linearise, the linear-sRGB-to-LMS matrix, cube roots (keeping the
// sign), the LMS-to-Lab matrix.
OKLabColor oklab(double red, double green, double blue);
// OKLab back to gamma-encoded sRGB. Colours outside the sRGB gamut are clipped channel by channel
// in linear light (below 0 to 0, above 1 to 1) before encoding, so every component is in 0...1.
RgbComponents srgb(double lightness, double a, double b);

} // namespace marivolt
