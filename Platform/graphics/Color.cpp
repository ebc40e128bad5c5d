/*
 * Converts colours between encodings by way of linear sRGB, and to and from hex text. A conversion
 * first decodes the source to linear sRGB, then applies the target's matrix and transfer curve
 * where it has them; alpha passes through untouched. Nothing is clamped until hexString() makes
 * bytes, so out-of-gamut components survive a conversion.
 */
#include "Platform/graphics/Color.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::graphics {

namespace {

struct Vec3 {
    double x, y, z;
};

// Treats `m` as rows applied to a column vector, so each matrix row yields one output component.
Vec3 mul(const double m[3][3], Vec3 v) {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// Linear Display P3 to linear sRGB and back (D65 white in both).
constexpr double kP3ToSRGB[3][3] = {{1.2249401762805598, -0.22494017628055996, 0.0},
                                    {-0.04205695470968816, 1.0420569547096882, 0.0},
                                    {-0.019637554590334432, -0.07863604555063188, 1.0982736001409663}};
// Each row sums to 1, up to rounding, so white and greys keep equal components; an edited
// coefficient must preserve that.
constexpr double kSRGBToP3[3][3] = {{0.8224619687143623, 0.17753803128563775, 0.0},
                                    {0.03319419885096161, 0.9668058011490384, 0.0},
                                    {0.017082630884736182, 0.07239744066396343, 0.9105199284512999}};

// Components may come out negative: pure Display P3 green gives a red of about -0.225.
Vec3 toLinearSRGB(const Color& c) {
    switch (c.colorSpace) {
    case ColorSpace::sRGB:
        return {srgbToLinear(c.red), srgbToLinear(c.green), srgbToLinear(c.blue)};
    case ColorSpace::linearSRGB:
        return {c.red, c.green, c.blue};
    case ColorSpace::displayP3:
        return mul(kP3ToSRGB, {srgbToLinear(c.red), srgbToLinear(c.green), srgbToLinear(c.blue)});
    }
    return {c.red, c.green, c.blue};
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

double srgbToLinear(double c) {
    // The curve runs on the magnitude and the sign is put back after, because pow of a negative
    // base with a fractional exponent is NaN. So 0.5 gives about 0.214 and -0.5 about -0.214.
    double m = std::fabs(c);
    double v = m <= 0.04045 ? m / 12.92 : std::pow((m + 0.055) / 1.055, 2.4);
    return std::copysign(v, c);
}

double linearToSrgb(double c) {
    double m = std::fabs(c);
    double v = m <= 0.0031308 ? m * 12.92 : 1.055 * std::pow(m, 1 / 2.4) - 0.055;
    return std::copysign(v, c);
}

Color Color::converted(ColorSpace target) const {
    // Returning early keeps the components exact, without rounding from a decode and encode.
    if (target == colorSpace) {
        return *this;
    }
    Vec3 lin = toLinearSRGB(*this);
    switch (target) {
    case ColorSpace::sRGB:
        return {linearToSrgb(lin.x), linearToSrgb(lin.y), linearToSrgb(lin.z), alpha, target};
    case ColorSpace::linearSRGB:
        return {lin.x, lin.y, lin.z, alpha, target};
    case ColorSpace::displayP3: {
        Vec3 p3 = mul(kSRGBToP3, lin);
        return {linearToSrgb(p3.x), linearToSrgb(p3.y), linearToSrgb(p3.z), alpha, target};
    }
    }
    return *this;
}

std::optional<Color> Color::fromHex(std::string_view text) {
    if (!text.empty() && text.front() == '#') {
        text.remove_prefix(1);
    }
    if (text.size() != 6 && text.size() != 8) {
        return std::nullopt;
    }
    // Alpha starts at 1, so six digits give an opaque colour; eight overwrite it.
    double parts[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < text.size() / 2; ++i) {
        int hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        // "80" becomes 8 * 16 + 0 = 128, then 128 / 255, about 0.502.
        parts[i] = (hi * 16 + lo) / 255.0;
    }
    return Color::sRGB(parts[0], parts[1], parts[2], parts[3]);
}

std::string Color::hexString() const {
    Color s = converted(ColorSpace::sRGB);
    auto byte = [](double v) {
        // Non-finite values become 0 before clamping, so positive infinity prints as 00, not FF;
        // 0.5 scales to 127.5 and rounds to 128, printed as 80.
        return int(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * 255));
    };
    // Exactly "#", six digits and the terminator; it fits because the clamp holds each component
    // to two digits.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", byte(s.red), byte(s.green), byte(s.blue));
    return buffer;
}

} // namespace platform::graphics
