/*
 * Turns the view's material settings into a backdrop and background colour on its layer. Setters
 * store a value and call apply() only when it changed; apply() then works out the look afresh from
 * the stored settings, so the order of setter calls doesn't matter.
 */
#include "Platform/ui/VisualEffectView.hpp"

namespace platform::ui {

VisualEffectView::VisualEffectView(graphics::Rect frame) : View(frame) {
    apply();
}

std::optional<MaterialKind> VisualEffectView::materialKind(std::int64_t raw) {
    switch (raw) {
    case 3:
        return MaterialKind::titlebar;
    case 4:
        return MaterialKind::selection;
    case 5:
        return MaterialKind::menu;
    case 6:
        return MaterialKind::popover;
    case 7:
        return MaterialKind::sidebar;
    case 12:
        return MaterialKind::windowBackground;
    case 13:
        return MaterialKind::hudWindow;
    case 21:
        return MaterialKind::underWindowBackground;
    case 25:
        return MaterialKind::raw25;
    case 26:
        return MaterialKind::raw26;
    default:
        return std::nullopt;
    }
}

// Keeps the raw value even when it maps to no material: after 9, material() returns 9 while the
// window background's material is drawn.
void VisualEffectView::setMaterial(std::int64_t raw) {
    if (material_ != raw) {
        material_ = raw;
        apply();
    }
}
void VisualEffectView::setBlendingMode(BlendingMode mode) {
    if (blendingMode_ != mode) {
        blendingMode_ = mode;
        apply();
    }
}
void VisualEffectView::setState(State state) {
    if (state_ != state) {
        state_ = state;
        apply();
    }
}
void VisualEffectView::setEmphasized(bool emphasized) {
    if (emphasized_ != emphasized) {
        emphasized_ = emphasized;
        apply();
    }
}
void VisualEffectView::setDark(bool dark) {
    if (dark_ != dark) {
        dark_ = dark;
        apply();
    }
}

void VisualEffectView::setReducesTransparency(bool reduce) {
    if (reducesTransparency_ != reduce) {
        reducesTransparency_ = reduce;
        apply();
    }
}

void VisualEffectView::apply() {
    auto& l = *layer();
    // A value without a material draws the window background's.
    auto kind = materialKind(material_).value_or(MaterialKind::windowBackground);
    auto backdrop = materialBackdrop(kind, dark_);
    if (kind == MaterialKind::selection && emphasized_) {
        // Raises a local copy, so repeated calls don't add up; an alpha of 0.5 becomes 0.8, and
        // 0.8 stops at 1.
        backdrop.tint.alpha = std::min(1.0, backdrop.tint.alpha + 0.3);
    }
    if (state_ == State::inactive || reducesTransparency_) {
        // Inactive or with transparency reduced: the tint alone, solid, over nothing blurred.
        auto flat = backdrop.tint;
        // Overrides the emphasis above, so an emphasized selection looks the same as a plain one
        // here.
        flat.alpha = 1;
        l.setBackdrop(std::nullopt);
        l.setBackgroundColor(flat);
        return;
    }
    // Clears the solid colour a previous flat pass may have left. Both paths set both layer
    // properties, so neither look lingers after a switch.
    l.setBackgroundColor(graphics::Color::clear());
    l.setBackdrop(backdrop);
}

} // namespace platform::ui
