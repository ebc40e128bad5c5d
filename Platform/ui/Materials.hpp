#pragma once

#include "Platform/graphics/Color.hpp"
#include "Platform/ui/Layer.hpp"

#include <optional>
#include <string_view>

namespace platform::ui {

/// Every material the system draws: the declarative framework's thickness materials and the
/// visual effect view's semantic ones (with the two raw values 25 and 26 that have no name).
enum class MaterialKind {
    ultraThin,
    thin,
    regular,
    thick,
    ultraThick,
    bar,
    titlebar,
    sidebar,
    windowBackground,
    underWindowBackground,
    hudWindow,
    popover,
    menu,
    selection,
    raw25,
    raw26,
};

/// How a material looks: what lies beneath blurred by `blurRadius` points, saturated by
/// `saturation`, and tinted with one colour per appearance. README.md tables the values.
struct MaterialLook {
    double blurRadius = 0;
    double saturation = 1;
    graphics::Color lightTint;
    graphics::Color darkTint;
};

const MaterialLook& materialLook(MaterialKind kind);
std::string_view materialName(MaterialKind kind);
/// The backdrop a layer shows for `kind` in the light or dark appearance.
Backdrop materialBackdrop(MaterialKind kind, bool dark);
/// What `kind` draws when transparency is reduced (and in an inactive visual effect view): its
/// tint for the appearance at full opacity, nothing of what lies beneath.
graphics::Color materialSolidColor(MaterialKind kind, bool dark);

} // namespace platform::ui
