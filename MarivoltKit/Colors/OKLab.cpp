#include "MarivoltKit/Colors/OKLab.hpp"

#include <cmath>

namespace marivolt {

double OKLabColor::chroma() const {
    return std::hypot(a, b);
}

double srgbToLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double linearToSrgb(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

RgbComponents linearSRGB(double red, double green, double blue) {
    return {srgbToLinear(red), srgbToLinear(green), srgbToLinear(blue)};
}

// The matrices are the published ones with their ten decimals.
OKLabColor oklab(double red, double green, double blue) {
    const RgbComponents c = linearSRGB(red, green, blue);
    const double l = 0.4122214708 * c.red + 0.5363325363 * c.green + 0.0514459929 * c.blue;
    const double m = 0.2119034982 * c.red + 0.6806995451 * c.green + 0.1073969566 * c.blue;
    const double s = 0.0883024619 * c.red + 0.2817188376 * c.green + 0.6299787005 * c.blue;
    const double l_ = std::cbrt(l), m_ = std::cbrt(m), s_ = std::cbrt(s); // cbrt keeps the sign
    return {0.2104542553 * l_ + 0.7936177850 * m_ - 0.0040720468 * s_,
            1.9779984951 * l_ - 2.4285922050 * m_ + 0.4505937099 * s_,
            0.0259040371 * l_ + 0.7827717662 * m_ - 0.8086757660 * s_};
}

RgbComponents srgb(double lightness, double a, double b) {
    const double l_ = lightness + 0.3963377774 * a + 0.2158037573 * b;
    const double m_ = lightness - 0.1055613458 * a - 0.0638541728 * b;
    const double s_ = lightness - 0.0894841775 * a - 1.2914855480 * b;
    const double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    auto encode = [](double linear) {
        // `!(linear > 0)` also sends a NaN to 0 rather than through the encoding.
        if (!(linear > 0)) {
            return 0.0;
        }
        // 1.055 - 0.055 is not exactly 1 in floating point: the top of the range is written as 1.
        return linear >= 1 ? 1.0 : linearToSrgb(linear);
    };
    return {encode(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
            encode(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
            encode(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)};
}

} // namespace marivolt
