#include "Platform/ui/Materials.hpp"

#include <array>

namespace platform::ui {

namespace {

using graphics::Color;

constexpr Color white(double a) {
    return Color::sRGB(1, 1, 1, a);
}
constexpr Color grey(double v, double a) {
    return Color::sRGB(v, v, v, a);
}

struct Entry {
    MaterialKind kind;
    std::string_view name;
    MaterialLook look;
};

// Chosen once against light and dark reference pictures: thicker materials blur a little more
// and let less of the backdrop's colour through. Light tints are whites, dark ones greys.
const std::array<Entry, 16> table{{
    {MaterialKind::ultraThin, "ultraThin", {20, 1.6, white(0.30), grey(0.12, 0.40)}},
    {MaterialKind::thin, "thin", {24, 1.7, white(0.45), grey(0.14, 0.55)}},
    {MaterialKind::regular, "regular", {30, 1.8, white(0.60), grey(0.16, 0.65)}},
    {MaterialKind::thick, "thick", {34, 1.8, white(0.72), grey(0.17, 0.75)}},
    {MaterialKind::ultraThick, "ultraThick", {40, 1.8, white(0.84), grey(0.18, 0.85)}},
    {MaterialKind::bar, "bar", {30, 1.8, white(0.70), grey(0.15, 0.72)}},
    {MaterialKind::titlebar, "titlebar", {30, 1.8, grey(0.93, 0.80), grey(0.17, 0.80)}},
    {MaterialKind::sidebar, "sidebar", {40, 1.9, grey(0.92, 0.65), grey(0.13, 0.70)}},
    {MaterialKind::windowBackground, "windowBackground", {30, 1.2, grey(0.93, 0.96), grey(0.16, 0.96)}},
    {MaterialKind::underWindowBackground,
     "underWindowBackground",
     {50, 1.6, grey(0.90, 0.60), grey(0.10, 0.70)}},
    {MaterialKind::hudWindow, "hudWindow", {36, 1.4, grey(0.96, 0.62), grey(0.08, 0.68)}},
    {MaterialKind::popover, "popover", {30, 1.8, grey(0.96, 0.76), grey(0.17, 0.78)}},
    {MaterialKind::menu, "menu", {30, 1.8, grey(0.96, 0.80), grey(0.15, 0.80)}},
    {MaterialKind::selection,
     "selection",
     {20, 1.4, Color::sRGB(0.0, 0.40, 0.90, 0.60), Color::sRGB(0.0, 0.35, 0.80, 0.60)}},
    {MaterialKind::raw25, "material25", {28, 1.7, white(0.38), grey(0.10, 0.50)}},
    {MaterialKind::raw26, "material26", {28, 1.7, white(0.52), grey(0.12, 0.60)}},
}};

const Entry& entry(MaterialKind kind) {
    return table[static_cast<std::size_t>(kind)];
}

} // namespace

const MaterialLook& materialLook(MaterialKind kind) {
    return entry(kind).look;
}

std::string_view materialName(MaterialKind kind) {
    return entry(kind).name;
}

Backdrop materialBackdrop(MaterialKind kind, bool dark) {
    const auto& look = materialLook(kind);
    return Backdrop{look.blurRadius, look.saturation, dark ? look.darkTint : look.lightTint};
}

graphics::Color materialSolidColor(MaterialKind kind, bool dark) {
    auto color = materialBackdrop(kind, dark).tint;
    color.alpha = 1;
    return color;
}

} // namespace platform::ui
