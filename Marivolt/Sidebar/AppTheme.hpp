#pragma once

// The materials of the main window's three kinds of surface (the sidebar, the window background
// and the content area), published as one model. Nothing draws with them yet: the surfaces have
// their own looks, and `current` starts as the fixed default set below.

#include "Platform/graphics/Color.hpp"
#include "Platform/reactive/Published.hpp"

#include <optional>
#include <string>

namespace marivolt {

class AppTheme : public platform::reactive::ObservableObject {
public:
    // One surface's material. Equal when every field is: the numbers as exact floating-point
    // values (so a NaN is unequal even to itself, and 0.0 equals -0.0), the fill colour by its
    // colour space and components.
    struct MaterialModel {
        std::string id;
        double blurRadius = 0;
        double saturation = 1;
        double colorBrightness = 0;
        double adaptiveTintOpacity = 0;
        double fillOpacity = 0;
        platform::graphics::Color fillColor;
        bool darkFilter = false;
        bool operator==(const MaterialModel&) const = default;
    };

    struct Model {
        MaterialModel sidebarMaterial;
        MaterialModel backgroundMaterial;
        MaterialModel contentMaterial;
        bool operator==(const Model&) const = default;
        // The default set (the README lists its values).
        static Model standard();
    };

    AppTheme() = default;
    explicit AppTheme(Model model) { current.set(std::move(model)); }

    platform::reactive::Published<Model> current{*this, Model::standard()};
    // A subscription the theme keeps while it lives (none by default).
    std::optional<platform::reactive::AnyCancellable> observer;
};

} // namespace marivolt
