/*
 * Turns colours into hexadecimal text and back. Output goes through hexColorString, which works on
 * bare components, while fromHex accepts loose text, reduces it to exactly eight digits and
 * unpacks those into bytes. Nothing here keeps state, and failure is reported as an empty
 * optional.
 */
#include "PelwarnFoundation/Formatters/HexColor.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

namespace pelwarn {

using platform::graphics::Color;
using platform::graphics::ColorSpace;

std::optional<std::string> hexColorString(std::span<const float> components) {
    if (components.size() < 3) {
        return std::nullopt;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < 3; ++i) {
        float component = components[i];
        // Clamped first, so every channel is two digits (NaN counts as 0).
        component = std::isnan(component) ? 0.0f : std::clamp(component, 0.0f, 1.0f);
        // 0.5 gives 127.5, which rounds to 128 and prints as "80".
        auto value = static_cast<unsigned>(std::round(component * 255.0f));
        text += kDigits[(value >> 4) & 0xF];
        text += kDigits[value & 0xF];
    }
    return text;
}

std::optional<Color> ColorHex::linearSRGBColor(const Color& color) {
    return color.converted(ColorSpace::linearSRGB);
}

std::optional<std::array<float, 4>> ColorHex::linearComponents(const Color& color) {
    auto linear = linearSRGBColor(color);
    if (!linear) {
        return std::nullopt;
    }
    return std::array<float, 4>{static_cast<float>(linear->red), static_cast<float>(linear->green),
                                static_cast<float>(linear->blue), static_cast<float>(linear->alpha)};
}

std::optional<std::string> ColorHex::hexString(const Color& color) {
    std::array<float, 4> components{static_cast<float>(color.red), static_cast<float>(color.green),
                                    static_cast<float>(color.blue), static_cast<float>(color.alpha)};
    return hexColorString(components);
}

std::optional<Color> ColorHex::fromHex(std::string_view text) {
    std::string kept;
    for (char c : text) {
        // toupper needs a value in the range of unsigned char; passing a negative char would be
        // undefined behaviour.
        char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F')) {
            kept += u;
        }
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    if (kept.size() != 8) {
        if (kept.size() < 6) {
            // Rounded up so that the copies reach six digits: four digits need (6 + 3) / 4 = 2
            // copies, which make eight and are cut to six below.
            size_t repeats = (6 + kept.size() - 1) / kept.size();
            std::string repeated;
            for (size_t i = 0; i < repeats; ++i) {
                repeated += kept;
            }
            kept = repeated;
        }
        // Seven digits, or nine and more, also come here and lose all but the first six.
        kept = kept.substr(0, 6) + "FF";
    }
    // Eight digits of four bits fill the 32 bits exactly, with the first pair, red, in the top
    // byte.
    std::uint32_t value = 0;
    for (char c : kept) {
        value = (value << 4) | static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    auto byte = [&](int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; };
    return Color{byte(24), byte(16), byte(8), byte(0), ColorSpace::sRGB};
}

} // namespace pelwarn
