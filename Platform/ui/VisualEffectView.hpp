#pragma once

#include "Platform/ui/Materials.hpp"
#include "Platform/ui/View.hpp"

#include <cstdint>
#include <optional>

namespace platform::ui {

/// A view that shows a material behind its subviews: the window's pixels beneath it blurred,
/// saturated and tinted for the appearance it is drawn in.
class VisualEffectView : public View {
public:
    /// The semantic materials by their raw values (25 and 26 have no name).
    enum class Material : std::int64_t {
        titlebar = 3,
        selection = 4,
        menu = 5,
        popover = 6,
        sidebar = 7,
        windowBackground = 12,
        hudWindow = 13,
        underWindowBackground = 21,
    };
    /// Behind-window blending has no desktop picture to read on X11: it blends within the window,
    /// over the window's background and content beneath.
    enum class BlendingMode : std::int64_t { behindWindow = 0, withinWindow = 1 };
    /// The offscreen platform never deactivates a window, so following the window's state shows
    /// the active look there.
    enum class State : std::int64_t { followsWindowActiveState = 0, active = 1, inactive = 2 };

    explicit VisualEffectView(graphics::Rect frame = {});

    /// The material of a raw value: a named one, or 25 and 26; none for any other value.
    static std::optional<MaterialKind> materialKind(std::int64_t raw);
    static constexpr std::int64_t material25 = 25;
    static constexpr std::int64_t material26 = 26;

    std::int64_t material() const { return material_; }
    void setMaterial(std::int64_t raw);
    void setMaterial(Material material) { setMaterial(static_cast<std::int64_t>(material)); }
    BlendingMode blendingMode() const { return blendingMode_; }
    void setBlendingMode(BlendingMode mode);
    State state() const { return state_; }
    void setState(State state);
    /// Emphasis draws the selection material in the accent's strength; other materials ignore it.
    bool isEmphasized() const { return emphasized_; }
    void setEmphasized(bool emphasized);
    /// The appearance the material is drawn for.
    bool isDark() const { return dark_; }
    void setDark(bool dark);
    /// With transparency reduced the material is its solid colour (`materialSolidColor`), as
    /// when inactive.
    bool reducesTransparency() const { return reducesTransparency_; }
    void setReducesTransparency(bool reduce);

private:
    void apply();
    std::int64_t material_ = static_cast<std::int64_t>(Material::windowBackground);
    BlendingMode blendingMode_ = BlendingMode::withinWindow;
    State state_ = State::followsWindowActiveState;
    bool emphasized_ = false;
    bool dark_ = false;
    bool reducesTransparency_ = false;
};

} // namespace platform::ui
